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
// that follow before the span ends. (Short moves: a list of ATDbckup's size in 2.0x a plain copy,
// 3.1x with kShortMove 0; bench/remap_bench.cpp.)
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

}  // namespace

void RemapPlan::clear() {
  triples_.clear();
  progress_.clear();
  runs_.clear();
  end_ = start_;
}

void RemapPlan::make(std::span<const RemapTriple> list) {
  clear();
  for (const RemapTriple& triple : list) {
    if (triple.count == 0) break;
    add(triple);
  }
}

std::size_t RemapPlan::triplesWithin(std::optional<std::uint32_t> readLimit) const {
  if (!readLimit) return triples_.size();
  if (triples_.empty() || *readLimit <= start_.read) return 0;
  // The first triple starts at the start's bytes read, each further one where the one before
  // left off.
  const auto starts = std::span(progress_).first(progress_.size() - 1);
  const auto within = std::partition_point(starts.begin(), starts.end(),
                                           [&](const Progress& p) { return p.read < *readLimit; });
  return 1 + static_cast<std::size_t>(within - starts.begin());
}

RemapCursor RemapPlan::run(InputFile& input, OutputFile& output, std::size_t n) const {
  const RemapCursor end = cursorAfter(n);
  const std::optional<RemapSpans> spans =
      spansFor(input, output, end.read - start_.read, end.written - start_.written);
  if (!spans) {
    RemapCursor cursor = start_;
    for (std::size_t i = 0; i < n; ++i) applyTriple(input, output, triples_[i], cursor);
    return cursor;
  }
  // The runs that hold the first n triples; the last of them is cut where triple n - 1 ends,
  // which is where the bytes read and written end.
  const auto runs = std::span(runs_).first(static_cast<std::size_t>(
      std::partition_point(runs_.begin(), runs_.end(),
                           [&](const RemapRun& r) { return r.firstTriple < n; }) -
      runs_.begin()));
  std::size_t to = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const RemapRun& run = runs[r];
    const std::uint32_t count =
        r + 1 == runs.size() ? end.written - start_.written - run.to : run.count;
    if (run.to != to) zeroForward(spans->destination, to, run.to - to);
    copyForward(spans->source, run.from, spans->destination, run.to, count);
    to = run.to + count;
  }
  input.advance(spans->source.size());
  return end;
}

void runRemap(InputFile& input, OutputFile& output, const RemapPlan& plan, RemapCursor& cursor) {
  if (cursor == plan.start()) {
    cursor = plan.run(input, output, plan.size());
    return;
  }
  for (const RemapTriple& triple : plan.triples()) applyTriple(input, output, triple, cursor);
}

}  // namespace convert
