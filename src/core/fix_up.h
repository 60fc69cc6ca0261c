// Fix-ups made in place in a block's data after it has been written: 16-bit identifiers
// renumbered by one of two rules, and bytes set to fixed values. The conversion to format 7.0
// renumbers the identifiers of its TMxlt records and of ATDbckup this way.
//
// Identifiers are big-endian 16-bit words at fixed offsets from the block's first data byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "constant_list.h"
#include "memory_file.h"

namespace convert {

// Format 7.0 moves the identifiers 301..555 (and, in some places, every identifier but 0) up by
// this much, past the numbers the older layouts used.
inline constexpr std::uint16_t kIdentifierShift = 2700;
inline constexpr std::uint16_t kShiftedRangeFirst = 301;
inline constexpr std::uint16_t kShiftedRangeLast = 555;

// A value other than 0 gets the shift added, modulo 65536; 0 stays 0.
[[nodiscard]] constexpr std::uint16_t shiftIfNonzero(std::uint16_t value) {
  return value == 0 ? value : static_cast<std::uint16_t>(value + kIdentifierShift);
}

// A value from 301 to 555 gets the shift added (it becomes 3001 to 3255); any other value stays.
// A shifted value lies outside the range, so a second application changes nothing.
[[nodiscard]] constexpr std::uint16_t shiftIfInRange(std::uint16_t value) {
  return value >= kShiftedRangeFirst && value <= kShiftedRangeLast
             ? static_cast<std::uint16_t>(value + kIdentifierShift)
             : value;
}

static_assert(shiftIfNonzero(0) == 0 && shiftIfNonzero(1) == 2701 && shiftIfNonzero(65000) == 2164);
static_assert(shiftIfInRange(300) == 300 && shiftIfInRange(301) == 3001 &&
              shiftIfInRange(555) == 3255 && shiftIfInRange(556) == 556);
static_assert(shiftIfInRange(shiftIfInRange(kShiftedRangeFirst)) == 3001);

enum class FixUpRule : std::uint8_t {
  shiftIfNonzero,  // the word at the offset
  shiftIfInRange,  // the word at the offset
  setByte,         // the byte at the offset becomes `value`
};

struct FixUp {
  std::uint32_t offset;  // from the first data byte of the block
  FixUpRule rule;
  std::uint8_t value;  // setByte only

  // The bytes the fix-up reads and writes.
  [[nodiscard]] constexpr std::uint32_t width() const { return rule == FixUpRule::setByte ? 1 : 2; }
  [[nodiscard]] constexpr std::uint32_t end() const { return offset + width(); }
};

// The rows of a fix-up list as the layouts give them.
class FixUpListBuilder : public ListBuilder<FixUp> {
 public:
  using ListBuilder::ListBuilder;

  // n words, their offsets `stride` apart (consecutive words by default).
  constexpr FixUpListBuilder& words(FixUpRule rule, std::uint32_t offset, std::uint32_t n,
                                    std::uint32_t stride = 2) {
    for (std::uint32_t i = 0; i < n; ++i) push({offset + i * stride, rule, 0});
    return *this;
  }
  // n groups of `perGroup` consecutive words, the groups' first words `stride` apart.
  constexpr FixUpListBuilder& wordGroups(FixUpRule rule, std::uint32_t offset, std::uint32_t n,
                                         std::uint32_t perGroup, std::uint32_t stride) {
    for (std::uint32_t i = 0; i < n; ++i) words(rule, offset + i * stride, perGroup);
    return *this;
  }
  // n consecutive groups of `size` bytes, each `leading` followed by zeros.
  constexpr FixUpListBuilder& byteGroups(std::uint32_t offset, std::uint32_t n, std::uint32_t size,
                                         std::initializer_list<std::uint8_t> leading) {
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t at = offset + i * size;
      for (const std::uint8_t value : leading) push({at++, FixUpRule::setByte, value});
      while (at < offset + (i + 1) * size) push({at++, FixUpRule::setByte, 0});
    }
    return *this;
  }
  // n consecutive bytes of `value`.
  constexpr FixUpListBuilder& bytes(std::uint32_t offset, std::uint32_t n, std::uint8_t value) {
    return byteGroups(offset, n, 1, {value});
  }
};

template <void (*describe)(FixUpListBuilder&)>
constexpr auto makeFixUpList() {
  return makeList<FixUpListBuilder, describe>();
}

// ---- Facts about a list, for static_assert.

constexpr std::uint32_t countRule(std::span<const FixUp> list, FixUpRule rule) {
  std::uint32_t count = 0;
  for (const FixUp& fixUp : list) count += fixUp.rule == rule ? 1 : 0;
  return count;
}

// The end of the furthest byte the list touches.
constexpr std::uint32_t fixUpExtent(std::span<const FixUp> list) {
  std::uint32_t extent = 0;
  for (const FixUp& fixUp : list) extent = fixUp.end() > extent ? fixUp.end() : extent;
  return extent;
}

// ---- Runs: the same list as runs made at compile time, so that a list is applied run by run.
// A group is consecutive words of one rule; a word run is groups of one rule and one size whose
// first words step by one stride (400 pairs of words six bytes apart are one run). A byte run is
// setByte fix-ups of consecutive bytes, whatever their values, which are kept in order in one
// table of the list's set bytes. Each run is consecutive fix-ups of the list and touches every
// byte at most once, so making a run's fix-ups in any order gives the bytes of list order.

struct FixUpRun {
  std::uint32_t offset;    // of the first fix-up
  std::uint32_t count;     // groups in a word run, bytes in a byte run
  std::uint32_t stride;    // from one group's first word to the next one's; 1 in a byte run
  std::uint32_t perGroup;  // words in each group; 1 in a byte run
  FixUpRule rule;
  std::uint32_t values;  // setByte only: where the run's bytes start in the table of set bytes

  // The bytes from the first fix-up to the end of the last.
  [[nodiscard]] constexpr std::uint32_t span() const {
    if (rule == FixUpRule::setByte) return count;
    return (count - 1) * stride + perGroup * 2;
  }
};

// The group that starts at list[first]: consecutive words of one rule, or consecutive set bytes.
struct FixUpGroup {
  std::uint32_t offset;
  std::uint32_t size;  // words or bytes
  FixUpRule rule;
  std::size_t next;  // the list index after the group
};

constexpr FixUpGroup groupAt(std::span<const FixUp> list, std::size_t first) {
  const FixUp& start = list[first];
  const std::uint32_t width = start.width();
  std::size_t next = first + 1;
  for (std::uint32_t at = start.offset + width;
       next < list.size() && list[next].offset == at && list[next].rule == start.rule; at += width)
    ++next;
  return {start.offset, static_cast<std::uint32_t>(next - first), start.rule, next};
}

// Whether `group` carries on the word run `run`, as its next group one stride on: the same rule
// and size, starting after the run's last group ends (a run's second group sets the stride).
constexpr bool carriesOn(const FixUpRun& run, const FixUpGroup& group) {
  if (group.rule != run.rule || group.size != run.perGroup) return false;
  const std::uint32_t last = run.offset + (run.count - 1) * run.stride;
  if (group.offset < last + group.size * 2) return false;
  return run.count == 1 || group.offset - last == run.stride;
}

// The runs of a list in order. A run of one group takes a second only where a third group carries
// on the stride they set, so that the last group of one step of a layout's list is not drawn into
// the step after it.
template <class Emit>
constexpr void forEachRun(std::span<const FixUp> list, Emit&& emit) {
  std::uint32_t values = 0;
  std::size_t i = 0;
  while (i < list.size()) {
    const FixUpGroup first = groupAt(list, i);
    i = first.next;
    if (first.rule == FixUpRule::setByte) {
      emit(FixUpRun{first.offset, first.size, 1, 1, first.rule, values});
      values += first.size;
      continue;
    }
    FixUpRun run{first.offset, 1, first.size * 2, first.size, first.rule, 0};
    while (i < list.size()) {
      const FixUpGroup next = groupAt(list, i);
      if (!carriesOn(run, next)) break;
      FixUpRun longer = run;
      ++longer.count;
      if (run.count == 1) {
        longer.stride = next.offset - run.offset;
        if (next.next >= list.size() || !carriesOn(longer, groupAt(list, next.next))) break;
      }
      run = longer;
      i = next.next;
    }
    emit(run);
  }
}

constexpr std::size_t runCount(std::span<const FixUp> list) {
  std::size_t count = 0;
  forEachRun(list, [&](const FixUpRun&) { ++count; });
  return count;
}

template <std::size_t Count>
constexpr std::array<FixUpRun, Count> fixUpRuns(std::span<const FixUp> list) {
  std::array<FixUpRun, Count> runs{};
  std::size_t n = 0;
  forEachRun(list, [&](const FixUpRun& run) { runs[n++] = run; });
  return runs;
}

constexpr std::size_t runsOfRule(std::span<const FixUpRun> runs, FixUpRule rule) {
  std::size_t count = 0;
  for (const FixUpRun& run : runs) count += run.rule == rule ? 1 : 0;
  return count;
}

// The values of the list's setByte fix-ups in list order.
template <std::size_t Count>
constexpr std::array<std::uint8_t, Count> setByteValues(std::span<const FixUp> list) {
  std::array<std::uint8_t, Count> values{};
  std::size_t n = 0;
  for (const FixUp& fixUp : list)
    if (fixUp.rule == FixUpRule::setByte) values[n++] = fixUp.value;
  return values;
}

// A list with its runs, its set bytes and its extent, made at compile time:
//   constexpr auto kFixUps = compileFixUps<describe>();
template <std::size_t Entries, std::size_t Runs, std::size_t Values>
struct CompiledFixUps {
  std::array<FixUp, Entries> list;
  std::array<FixUpRun, Runs> runs;
  std::array<std::uint8_t, Values> values;
  std::uint32_t extent;
};

// The parts of a compiled list, each a constant of its own: each is worked out within the
// compiler's limit on the steps of one constant evaluation, which a list of thousands of fix-ups
// would pass if the parts were worked out in one.
template <void (*describe)(FixUpListBuilder&)>
inline constexpr auto kFixUpList = makeFixUpList<describe>();
template <void (*describe)(FixUpListBuilder&)>
inline constexpr std::size_t kRunCount = runCount(kFixUpList<describe>);
template <void (*describe)(FixUpListBuilder&)>
inline constexpr std::size_t kSetByteCount = countRule(kFixUpList<describe>, FixUpRule::setByte);
template <void (*describe)(FixUpListBuilder&)>
inline constexpr auto kFixUpRuns = fixUpRuns<kRunCount<describe>>(kFixUpList<describe>);
template <void (*describe)(FixUpListBuilder&)>
inline constexpr auto kSetByteValues = setByteValues<kSetByteCount<describe>>(kFixUpList<describe>);
template <void (*describe)(FixUpListBuilder&)>
inline constexpr std::uint32_t kFixUpExtent = fixUpExtent(kFixUpList<describe>);

template <void (*describe)(FixUpListBuilder&)>
constexpr auto compileFixUps() {
  return CompiledFixUps<kFixUpList<describe>.size(), kRunCount<describe>, kSetByteCount<describe>>{
      kFixUpList<describe>, kFixUpRuns<describe>, kSetByteValues<describe>, kFixUpExtent<describe>};
}

// ---- Applying a list.

// Applies the fix-ups in list order. `stream` is open for reading and writing and stands at the
// block's first data byte; it is left there. Runs of fix-ups that lie close together are read,
// changed and written back together, which gives the bytes that one fix-up at a time gives.
// False when the stream refused a seek. A byte past the end of the file reads as 0xFF.
bool applyFixUps(OutputFile& stream, std::span<const FixUp> list);

// The same as applyFixUps(stream, list), made run by run in place when every byte the list
// touches is held, which is the case whenever the data was written in full. (Run by run: 2.3x a
// plain copy of the block for a list of ATDbckup's shape, 6.1x fix-up by fix-up;
// bench/fix_up_bench.cpp.)
bool applyFixUps(OutputFile& stream, std::span<const FixUp> list, std::span<const FixUpRun> runs,
                 std::span<const std::uint8_t> values, std::uint32_t extent);

template <std::size_t Entries, std::size_t Runs, std::size_t Values>
bool applyFixUps(OutputFile& stream, const CompiledFixUps<Entries, Runs, Values>& fixUps) {
  return applyFixUps(stream, fixUps.list, fixUps.runs, fixUps.values, fixUps.extent);
}

// The same list made in each of `records` records of `recordSize` bytes (at least its extent)
// from the stream's position on, record by record; the stream is left where it stood. When every
// byte of the records is held, the runs are made in place without moving the stream at all.
bool applyFixUpsToRecords(OutputFile& stream, std::span<const FixUp> list,
                          std::span<const FixUpRun> runs, std::span<const std::uint8_t> values,
                          std::uint32_t extent, std::uint32_t recordSize, std::uint32_t records);

template <std::size_t Entries, std::size_t Runs, std::size_t Values>
bool applyFixUpsToRecords(OutputFile& stream, const CompiledFixUps<Entries, Runs, Values>& fixUps,
                          std::uint32_t recordSize, std::uint32_t records) {
  return applyFixUpsToRecords(stream, fixUps.list, fixUps.runs, fixUps.values, fixUps.extent,
                              recordSize, records);
}

}  // namespace convert
