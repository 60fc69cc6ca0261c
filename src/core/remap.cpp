#include "remap.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "block_file.h"

namespace convert {

namespace {

// Most triples of the record layouts copy a few bytes after a gap of a few, and a call of memcpy
// or memset costs more than such a copy. The destination span is written front to back without a
// hole, so a short copy or fill may move a whole block of kShortMove bytes when both spans have
// room for it: the bytes past its count are written again, correctly, by the gaps and copies
// that follow before the span ends.
constexpr std::size_t kShortMove = 16;

void copyForward(std::span<const std::uint8_t> source, std::size_t from,
                 std::span<std::uint8_t> destination, std::size_t to, std::size_t count) {
  if (count <= kShortMove && from + kShortMove <= source.size() &&
      to + kShortMove <= destination.size())
    std::memcpy(destination.data() + to, source.data() + from, kShortMove);
  else
    std::memcpy(destination.data() + to, source.data() + from, count);
}

void zeroForward(std::span<std::uint8_t> destination, std::size_t to, std::size_t count) {
  if (count <= kShortMove && to + kShortMove <= destination.size())
    std::memset(destination.data() + to, 0, kShortMove);
  else
    std::memset(destination.data() + to, 0, count);
}

}  // namespace

void applyTriple(InputFile& input, OutputFile& output, const RemapTriple& triple,
                 RemapCursor& cursor) {
  const RemapGaps gaps = gapsBefore(triple, cursor);
  output.putRun(0, gaps.written);
  input.drop(gaps.dropped);
  copyBytes(input, output, triple.count);
  passTriple(triple, cursor);
}

namespace {

// The `read` source bytes from the input's position and the `written` destination bytes from the
// output's, when the list can run in memory: all of them held, the output taking the write.
struct RemapSpans {
  std::span<const std::uint8_t> source;
  std::span<std::uint8_t> destination;
};
std::optional<RemapSpans> spansFor(InputFile& input, OutputFile& output, std::uint32_t read,
                                   std::uint32_t written) {
  const std::span<const std::uint8_t> source = input.peek(read);
  if (source.size() != read) return std::nullopt;
  const std::span<std::uint8_t> destination = output.writeSpan(written);
  if (destination.size() != written) return std::nullopt;
  return RemapSpans{source, destination};
}

// The zeros and the copy of one triple, from `from` in the source and `to` in the destination.
void applyStep(const RemapSpans& spans, std::size_t& from, std::size_t& to,
               const RemapGaps& gaps, std::uint32_t count) {
  // A triple that follows on from the one before has no gap to fill.
  if (gaps.written != 0) zeroForward(spans.destination, to, gaps.written);
  to += gaps.written;
  from += gaps.dropped;
  copyForward(spans.source, from, spans.destination, to, count);
  from += count;
  to += count;
}

}  // namespace

void runRemap(InputFile& input, OutputFile& output, std::span<const RemapTriple> list,
              RemapCursor& cursor) {
  // What the list reads and writes from here on.
  RemapCursor after = cursor;
  std::size_t triples = 0;
  for (; triples < list.size() && list[triples].count != 0; ++triples)
    passTriple(list[triples], after);
  const std::optional<RemapSpans> spans =
      spansFor(input, output, after.read - cursor.read, after.written - cursor.written);
  if (!spans) {
    for (std::size_t i = 0; i < triples; ++i) applyTriple(input, output, list[i], cursor);
    return;
  }
  // The cursor moves in a local: a byte stored into the spans could otherwise alias it, and every
  // triple would reload and store it again.
  RemapCursor at = cursor;
  std::size_t from = 0;
  std::size_t to = 0;
  for (std::size_t i = 0; i < triples; ++i) {
    applyStep(*spans, from, to, gapsBefore(list[i], at), list[i].count);
    passTriple(list[i], at);
  }
  cursor = at;
  input.advance(spans->source.size());
}

void runCompiledRemap(InputFile& input, OutputFile& output, std::span<const RemapTriple> list,
                      std::span<const RemapStep> steps, const RemapCursor& start,
                      const RemapCursor& end, RemapCursor& cursor) {
  if (!(cursor == start)) {
    runRemap(input, output, list, cursor);
    return;
  }
  const std::optional<RemapSpans> spans =
      spansFor(input, output, end.read - start.read, end.written - start.written);
  if (!spans) {
    for (std::size_t i = 0; i < steps.size(); ++i) applyTriple(input, output, list[i], cursor);
    return;
  }
  std::size_t from = 0;
  std::size_t to = 0;
  for (const RemapStep& step : steps)
    applyStep(*spans, from, to, {step.zeros, step.dropped}, step.count);
  cursor = end;
  input.advance(spans->source.size());
}

}  // namespace convert
