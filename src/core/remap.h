// Moving a block's data to new offsets by a list of triples, the way the table-driven converters
// lay ATDbckup (and other blocks) out anew.
//
// A RemapTriple copies `count` bytes from `source` to `destination`, both offsets counted from
// the first data byte of the block, in the input and in the output. A list ends with a triple
// whose count is 0. Between copies the remap writes zero bytes over the destination's gaps and
// reads and drops the source's gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "constant_list.h"
#include "memory_file.h"

namespace convert {

struct RemapTriple {
  std::uint32_t source;
  std::uint32_t destination;
  std::uint32_t count;  // 0 ends a list
};

// The rows of a remap list as the layouts give them: the destination first, then the source.
class RemapListBuilder : public ListBuilder<RemapTriple> {
 public:
  using ListBuilder::ListBuilder;

  constexpr RemapListBuilder& copy(std::uint32_t destination, std::uint32_t source,
                                   std::uint32_t count) {
    push({source, destination, count});
    return *this;
  }
  // n copies of `count` bytes, both offsets advancing by `stride` from one to the next.
  constexpr RemapListBuilder& copies(std::uint32_t destination, std::uint32_t source,
                                     std::uint32_t n, std::uint32_t count, std::uint32_t stride) {
    return copies(destination, source, n, count, stride, stride);
  }
  // The same with a stride of its own for each side.
  constexpr RemapListBuilder& copies(std::uint32_t destination, std::uint32_t source,
                                     std::uint32_t n, std::uint32_t count,
                                     std::uint32_t destinationStride, std::uint32_t sourceStride) {
    for (std::uint32_t i = 0; i < n; ++i)
      copy(destination + i * destinationStride, source + i * sourceStride, count);
    return *this;
  }
  constexpr void endList() { push({0, 0, 0}); }
};

template <void (*describe)(RemapListBuilder&)>
constexpr void describeWithEnd(RemapListBuilder& builder) {
  describe(builder);
  builder.endList();
}

// The list that `describe` gives, followed by its end marker.
template <void (*describe)(RemapListBuilder&)>
constexpr auto makeRemapList() {
  return makeList<RemapListBuilder, &describeWithEnd<describe>>();
}

// ---- Facts about a list, for static_assert.

// True when every triple but the end marker copies something, the triples rise in both offsets
// without overlapping, and the list ends with its marker.
constexpr bool remapListRises(std::span<const RemapTriple> list) {
  if (list.empty() || list.back().count != 0) return false;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i].count == 0) return false;
    if (i == 0) continue;
    const RemapTriple& before = list[i - 1];
    if (list[i].source < before.source + before.count) return false;
    if (list[i].destination < before.destination + before.count) return false;
  }
  return true;
}

// Where the last copy of a rising list ends: the bytes it writes, and the bytes it reads.
constexpr std::uint32_t remapBytesWritten(std::span<const RemapTriple> list) {
  const RemapTriple& last = list[list.size() - 2];
  return last.destination + last.count;
}
constexpr std::uint32_t remapBytesRead(std::span<const RemapTriple> list) {
  const RemapTriple& last = list[list.size() - 2];
  return last.source + last.count;
}

// ---- The remap, one triple at a time.

// How far a remap has got. Lists that run one after another share one cursor, so that a tail
// list carries on from the end of the main list.
struct RemapCursor {
  bool started = false;         // a triple has been applied
  std::uint32_t sourceEnd = 0;  // end offsets of the previous triple's copy
  std::uint32_t destinationEnd = 0;
  std::uint32_t read = 0;  // bytes read and written so far
  std::uint32_t written = 0;

  friend constexpr bool operator==(const RemapCursor&, const RemapCursor&) = default;
};

// The gaps that a triple fills after the cursor: zeros written, and source bytes dropped. There
// is none before the first triple, nor where the triple lies behind the previous end.
struct RemapGaps {
  std::uint32_t written;
  std::uint32_t dropped;
};
constexpr RemapGaps gapsBefore(const RemapTriple& triple, const RemapCursor& cursor) {
  if (!cursor.started) return {0, 0};
  return {
      cursor.destinationEnd < triple.destination ? triple.destination - cursor.destinationEnd : 0,
      cursor.sourceEnd < triple.source ? triple.source - cursor.sourceEnd : 0};
}

// Moves `cursor` over `triple` as applyTriple would, without reading or writing.
constexpr void passTriple(const RemapTriple& triple, RemapCursor& cursor) {
  const RemapGaps gaps = gapsBefore(triple, cursor);
  cursor.read += gaps.dropped + triple.count;
  cursor.written += gaps.written + triple.count;
  cursor.sourceEnd = triple.source + triple.count;
  cursor.destinationEnd = triple.destination + triple.count;
  cursor.started = true;
}

// Fills the gaps before `triple` and copies its bytes. A byte read past the end of the input is
// copied as 0xFF.
void applyTriple(InputFile& input, OutputFile& output, const RemapTriple& triple,
                 RemapCursor& cursor);

// The cursor that the triples of `list` up to its end marker (or its end) leave after `start`.
constexpr RemapCursor remapCursorAfter(std::span<const RemapTriple> list,
                                       const RemapCursor& start = {}) {
  RemapCursor cursor = start;
  for (const RemapTriple& triple : list) {
    if (triple.count == 0) break;
    passTriple(triple, cursor);
  }
  return cursor;
}

// ---- The remap of a list, worked out once.

// The copies of a list as a remap makes them between the bytes it reads and the bytes it writes:
// `count` bytes from offset `from` of the bytes read to offset `to` of the bytes written (both
// counted from the plan's start), with zeros written between the run before and `to`. A run is
// one triple, or several that follow on from one another (no zeros and no dropped bytes between
// them, which also holds for a triple whose offsets lie behind the copy before): each then copies
// from where the one before stopped on both sides, so one copy of their summed count moves the
// same bytes.
struct RemapRun {
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t count;
  std::uint32_t firstTriple;  // the list's index of the run's first triple
};

// A list (without its end marker) applied from a start cursor, worked out once: the cursor after
// each of its triples and its runs. A remap then takes the triples as far as a read limit lets it
// and copies the runs from one span into another. The buffers are kept when a plan is made
// again, so a plan that serves every call allocates only on the first.
class RemapPlan {
 public:
  RemapPlan() = default;
  // The plan of `list` from a new cursor, or from `start`, the cursor of a list before it that
  // this one carries on.
  explicit RemapPlan(std::span<const RemapTriple> list, const RemapCursor& start = {})
      : start_(start), end_(start) {
    make(list);
  }

  // The plan of the triples of `list` up to its end marker (or its end).
  void make(std::span<const RemapTriple> list);
  void clear();
  // Adds a triple at the list's end. (The triple comes by value: copied from fields that were
  // just stored one by one, it would wait on those stores.)
  void add(RemapTriple triple) {
    const RemapGaps gaps = gapsBefore(triple, end_);
    if (!runs_.empty() && gaps.written == 0 && gaps.dropped == 0)
      runs_.back().count += triple.count;
    else
      runs_.push_back({end_.read - start_.read + gaps.dropped,
                       end_.written - start_.written + gaps.written, triple.count,
                       static_cast<std::uint32_t>(triples_.size())});
    end_ = {true, triple.source + triple.count, triple.destination + triple.count,
            end_.read + gaps.dropped + triple.count, end_.written + gaps.written + triple.count};
    triples_.push_back(triple);
    progress_.push_back({end_.read, end_.written});
  }

  [[nodiscard]] std::size_t size() const { return triples_.size(); }
  [[nodiscard]] std::span<const RemapTriple> triples() const { return triples_; }
  // The cursor that the first `n` triples leave, the one that the plan starts from, and the one
  // that all of its triples leave.
  [[nodiscard]] RemapCursor cursorAfter(std::size_t n) const {
    if (n == 0) return start_;
    const RemapTriple& last = triples_[n - 1];
    return {true, last.source + last.count, last.destination + last.count, progress_[n - 1].read,
            progress_[n - 1].written};
  }
  [[nodiscard]] const RemapCursor& start() const { return start_; }
  [[nodiscard]] const RemapCursor& end() const { return end_; }

  // How many triples a remap applies whose passes stop once the cursor has read `readLimit`
  // bytes: those that start before the limit (the bytes read only grow from one triple to the
  // next).
  [[nodiscard]] std::size_t triplesWithin(std::optional<std::uint32_t> readLimit) const;

  // Applies the first `n` triples from the start cursor, as applyTriple would one by one, and
  // returns the cursor they leave. When every source byte that they read is in memory, the runs
  // are copied from one span into another. (The runs: 2.3x a plain copy in memory for a list of
  // ATDbckup's size, 9.4x triple by triple; bench/remap_bench.cpp.)
  RemapCursor run(InputFile& input, OutputFile& output, std::size_t n) const;

 private:
  // The bytes read and written once a triple is applied.
  struct Progress {
    std::uint32_t read;
    std::uint32_t written;
  };

  std::vector<RemapTriple> triples_;
  std::vector<Progress> progress_;  // progress_[i]: after triples 0..i
  std::vector<RemapRun> runs_;
  RemapCursor start_;
  RemapCursor end_;
};

// Applies every triple of `plan` and moves `cursor` on. The cursor is the plan's start whenever
// a converter runs its lists in order; from any other cursor the triples are applied one by one.
void runRemap(InputFile& input, OutputFile& output, const RemapPlan& plan, RemapCursor& cursor);

// The plan of a constant list, made on its first use and kept for every call after it.
template <const auto& list>
const RemapPlan& constantPlan() {
  static const RemapPlan plan(list);
  return plan;
}
// The same for a tail list that carries on from the cursor that the list `main` leaves.
template <const auto& tail, const auto& main>
const RemapPlan& constantPlan() {
  static const RemapPlan plan(tail, remapCursorAfter(main));
  return plan;
}

}  // namespace convert
