#include "remap.h"

#include <algorithm>
#include <cstring>

#include "block_file.h"

namespace convert {

namespace {

// The gaps that applyTriple fills before `triple`: zeros written, and source bytes dropped.
struct Gaps {
  std::uint32_t written;
  std::uint32_t dropped;
};
Gaps gapsBefore(const RemapTriple& triple, const RemapCursor& cursor) {
  if (!cursor.started) return {0, 0};
  return {cursor.destinationEnd < triple.destination ? triple.destination - cursor.destinationEnd
                                                     : 0,
          cursor.sourceEnd < triple.source ? triple.source - cursor.sourceEnd : 0};
}

void advance(RemapCursor& cursor, const RemapTriple& triple, const Gaps& gaps) {
  cursor.read += gaps.dropped + triple.count;
  cursor.written += gaps.written + triple.count;
  cursor.sourceEnd = triple.source + triple.count;
  cursor.destinationEnd = triple.destination + triple.count;
  cursor.started = true;
}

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

void passTriple(const RemapTriple& triple, RemapCursor& cursor) {
  advance(cursor, triple, gapsBefore(triple, cursor));
}

void applyTriple(InputFile& input, OutputFile& output, const RemapTriple& triple,
                 RemapCursor& cursor) {
  const Gaps gaps = gapsBefore(triple, cursor);
  output.putRun(0, gaps.written);
  input.drop(gaps.dropped);
  copyBytes(input, output, triple.count);
  advance(cursor, triple, gaps);
}

void runRemap(InputFile& input, OutputFile& output, std::span<const RemapTriple> list,
              RemapCursor& cursor) {
  // What the list reads and writes from here on.
  RemapCursor after = cursor;
  std::size_t triples = 0;
  for (; triples < list.size() && list[triples].count != 0; ++triples)
    advance(after, list[triples], gapsBefore(list[triples], after));
  const std::uint32_t read = after.read - cursor.read;
  const std::uint32_t written = after.written - cursor.written;

  const std::span<const std::uint8_t> source = input.peek(read);
  const std::span<std::uint8_t> destination =
      source.size() == read ? output.writeSpan(written) : std::span<std::uint8_t>{};
  if (source.size() != read || destination.size() != written) {
    for (std::size_t i = 0; i < triples; ++i) applyTriple(input, output, list[i], cursor);
    return;
  }
  // The cursor moves in a local: a byte stored into the spans could otherwise alias it, and every
  // triple would reload and store it again.
  RemapCursor at = cursor;
  std::size_t from = 0;
  std::size_t to = 0;
  for (std::size_t i = 0; i < triples; ++i) {
    const RemapTriple& triple = list[i];
    const Gaps gaps = gapsBefore(triple, at);
    // A triple that follows on from the one before has no gap to fill.
    if (gaps.written != 0) zeroForward(destination, to, gaps.written);
    to += gaps.written;
    from += gaps.dropped;
    copyForward(source, from, destination, to, triple.count);
    from += triple.count;
    to += triple.count;
    advance(at, triple, gaps);
  }
  cursor = at;
  input.advance(read);
}

}  // namespace convert
