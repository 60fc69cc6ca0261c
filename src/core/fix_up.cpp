#include "fix_up.h"

#include <array>
#include <bit>
#include <cstring>

#include "byte_patch.h"

namespace convert {
namespace {

// Bytes read and written back at once; a TMxlt record's identifiers (bytes 134..347) fit in one.
constexpr std::uint32_t kWindowSize = 1024;

void applyTo(std::uint8_t* bytes, const FixUp& fixUp) {
  if (fixUp.rule == FixUpRule::setByte) {
    bytes[0] = fixUp.value;
    return;
  }
  const auto word = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
  const std::uint16_t changed =
      fixUp.rule == FixUpRule::shiftIfNonzero ? shiftIfNonzero(word) : shiftIfInRange(word);
  bytes[0] = static_cast<std::uint8_t>(changed >> 8);
  bytes[1] = static_cast<std::uint8_t>(changed & 0xFF);
}

// The two bytes of a word swapped; compilers make this one rotate.
constexpr std::uint16_t swapBytes(std::uint16_t word) {
  return static_cast<std::uint16_t>(word << 8 | word >> 8);
}

// The big-endian word at `at`, read and written as one 16-bit access.
std::uint16_t loadWord(const std::uint8_t* at) {
  std::uint16_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = swapBytes(word);
  return word;
}
void storeWord(std::uint8_t* at, std::uint16_t word) {
  if constexpr (std::endian::native == std::endian::little) word = swapBytes(word);
  std::memcpy(at, &word, sizeof word);
}

// Whether each rule changes a word, without a branch on the word: the words are data, and a
// branch on each would be mispredicted wherever words that change and words that stay alternate.
// A word the rule changes gets kIdentifierShift added.
struct ChangesIfNonzero {
  constexpr bool operator()(std::uint16_t word) const { return word != 0; }
};
// The range test as one signed comparison, which every vector unit has (an unsigned one takes
// two or three steps there): moved down by 301 and up by 0x8000, the words 301..555 and no
// others read as the signed values -32768..-32514.
struct ChangesIfInRange {
  static constexpr std::uint16_t kBias = 0x8000 - kShiftedRangeFirst;
  static constexpr std::int16_t kBelow = -0x8000 + (kShiftedRangeLast - kShiftedRangeFirst + 1);
  constexpr bool operator()(std::uint16_t word) const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word + kBias)) < kBelow;
  }
};

template <class Changes>
constexpr std::uint16_t shifted(std::uint16_t word, std::uint16_t shift, Changes changes) {
  return static_cast<std::uint16_t>(word + static_cast<std::uint16_t>(changes(word)) * shift);
}
static_assert(shifted(0, kIdentifierShift, ChangesIfNonzero{}) == shiftIfNonzero(0) &&
              shifted(1, kIdentifierShift, ChangesIfNonzero{}) == shiftIfNonzero(1) &&
              shifted(65000, kIdentifierShift, ChangesIfNonzero{}) == shiftIfNonzero(65000));
static_assert(shifted(300, kIdentifierShift, ChangesIfInRange{}) == shiftIfInRange(300) &&
              shifted(301, kIdentifierShift, ChangesIfInRange{}) == shiftIfInRange(301) &&
              shifted(555, kIdentifierShift, ChangesIfInRange{}) == shiftIfInRange(555) &&
              shifted(556, kIdentifierShift, ChangesIfInRange{}) == shiftIfInRange(556) &&
              shifted(0, kIdentifierShift, ChangesIfInRange{}) == shiftIfInRange(0) &&
              shifted(65535, kIdentifierShift, ChangesIfInRange{}) == shiftIfInRange(65535));

// Both rules, for every word.
constexpr bool shiftsAsTheRules(std::uint32_t first, std::uint32_t end) {
  for (std::uint32_t value = first; value < end; ++value) {
    const auto word = static_cast<std::uint16_t>(value);
    if (shifted(word, kIdentifierShift, ChangesIfNonzero{}) != shiftIfNonzero(word) ||
        shifted(word, kIdentifierShift, ChangesIfInRange{}) != shiftIfInRange(word) ||
        shifted(word, 0, ChangesIfInRange{}) != word)
      return false;
  }
  return true;
}
static_assert(shiftsAsTheRules(0, 0x4000) && shiftsAsTheRules(0x4000, 0x8000));
static_assert(shiftsAsTheRules(0x8000, 0xC000) && shiftsAsTheRules(0xC000, 0x10000));

// ---- Lanes. The bytes of a dense run, from its first word to the end of its last, are taken as
// 16-bit lanes; the lanes that hold a word of the run get the shift, the others a shift of 0,
// which writes them back as they were, so the bytes are those of the run's words changed one by
// one and nothing outside the run's span is written. Consecutive lanes with no branch let the
// compiler change several words at once, where words at a stride would each be picked out and
// put back alone. In a run whose groups of PerGroup words start Period lanes apart the shifts
// repeat every Period lanes: one table of kLaneChunk lanes, a multiple of each Period, serves the
// whole run. (Lanes: a list of ATDbckup's shape in 2.3x a plain copy, 3.6x with every run word by
// word; bench/fix_up_bench.cpp.)
constexpr std::uint32_t kLaneChunk = 24;

template <std::uint32_t Period, std::uint32_t PerGroup>
constexpr std::array<std::uint16_t, kLaneChunk> laneShifts() {
  static_assert(kLaneChunk % Period == 0 && PerGroup <= Period);
  std::array<std::uint16_t, kLaneChunk> shifts{};
  for (std::uint32_t lane = 0; lane < kLaneChunk; ++lane)
    shifts[lane] = lane % Period < PerGroup ? kIdentifierShift : 0;
  return shifts;
}
template <std::uint32_t Period, std::uint32_t PerGroup>
inline constexpr std::array<std::uint16_t, kLaneChunk> kLaneShifts = laneShifts<Period, PerGroup>();

static_assert(kLaneShifts<3, 1>[0] == kIdentifierShift && kLaneShifts<3, 1>[1] == 0 &&
              kLaneShifts<3, 1>[2] == 0 && kLaneShifts<3, 1>[3] == kIdentifierShift);
static_assert(kLaneShifts<3, 2>[1] == kIdentifierShift && kLaneShifts<3, 2>[2] == 0);

template <std::uint32_t Period, std::uint32_t PerGroup, class Changes>
void changeLanes(std::uint8_t* at, std::uint32_t lanes, Changes changes) {
  const std::array<std::uint16_t, kLaneChunk>& shifts = kLaneShifts<Period, PerGroup>;
  std::uint32_t lane = 0;
  for (; lane + kLaneChunk <= lanes; lane += kLaneChunk, at += 2 * kLaneChunk)
    for (std::uint32_t i = 0; i < kLaneChunk; ++i)
      storeWord(at + 2 * i, shifted(loadWord(at + 2 * i), shifts[i], changes));
  for (std::uint32_t i = 0; lane < lanes; ++lane, ++i)
    storeWord(at + 2 * i, shifted(loadWord(at + 2 * i), shifts[i], changes));
}

// The word runs of the known lists are consecutive words (a single group), every third word
// (the entries of a TMxlt record) or two words in every three (ATDbckup's 400 pairs), all taken
// as lanes; the runs of words further apart change word by word.
template <class Changes>
void changeWord(std::uint8_t* at, Changes changes) {
  storeWord(at, shifted(loadWord(at), kIdentifierShift, changes));
}

template <class Changes>
void changeWords(std::uint8_t* at, const FixUpRun& run, Changes changes) {
  const std::uint32_t lanes = run.span() / 2;
  if (lanes == 1) return changeWord(at, changes);
  if (run.count == 1) return changeLanes<1, 1>(at, lanes, changes);
  if (run.stride == 6 && run.perGroup == 1) return changeLanes<3, 1>(at, lanes, changes);
  if (run.stride == 6 && run.perGroup == 2) return changeLanes<3, 2>(at, lanes, changes);
  // The run's fields are taken into locals: a byte store may alias them.
  const std::uint32_t count = run.count;
  const std::uint32_t stride = run.stride;
  const std::uint32_t perGroup = run.perGroup;
  const auto change = [&](std::uint8_t* word) { changeWord(word, changes); };
  if (perGroup == 1) {
    // Four words a step: the loop's own count and pointer cost about as much as a word's change.
    // (A list of ATDbckup's shape in 2.4x a plain copy, 3.3x a word a step;
    // bench/fix_up_bench.cpp.)
    std::uint32_t group = 0;
    for (; group + 4 <= count; group += 4, at += 4 * stride) {
      change(at);
      change(at + stride);
      change(at + 2 * stride);
      change(at + 3 * stride);
    }
    for (; group < count; ++group, at += stride) change(at);
    return;
  }
  for (std::uint32_t group = 0; group < count; ++group, at += stride)
    for (std::uint32_t word = 0; word < perGroup; ++word) change(at + 2 * word);
}

void applyRun(std::uint8_t* data, const FixUpRun& run, std::span<const std::uint8_t> values) {
  std::uint8_t* at = data + run.offset;
  switch (run.rule) {
    case FixUpRule::setByte:
      std::memcpy(at, values.data() + run.values, run.count);
      return;
    case FixUpRule::shiftIfNonzero:
      changeWords(at, run, ChangesIfNonzero{});
      return;
    case FixUpRule::shiftIfInRange:
      changeWords(at, run, ChangesIfInRange{});
      return;
  }
}

}  // namespace

bool applyFixUps(OutputFile& stream, std::span<const FixUp> list, std::span<const FixUpRun> runs,
                 std::span<const std::uint8_t> values, std::uint32_t extent) {
  const std::span<std::uint8_t> held = stream.heldBytes(stream.position(), extent);
  if (held.size() != extent) return applyFixUps(stream, list);
  for (const FixUpRun& run : runs) applyRun(held.data(), run, values);
  return true;
}

bool applyFixUpsToRecords(OutputFile& stream, std::span<const FixUp> list,
                          std::span<const FixUpRun> runs, std::span<const std::uint8_t> values,
                          std::uint32_t extent, std::uint32_t recordSize, std::uint32_t records) {
  if (records == 0) return true;
  const std::size_t reach = std::size_t{records - 1} * recordSize + extent;
  const std::span<std::uint8_t> held = stream.heldBytes(stream.position(), reach);
  if (held.size() == reach) {
    for (std::uint32_t r = 0; r < records; ++r)
      for (const FixUpRun& run : runs)
        applyRun(held.data() + std::size_t{r} * recordSize, run, values);
    return true;
  }
  for (std::uint32_t r = 0; r < records; ++r)
    if (!applyFixUps(stream, list, runs, values, extent) || !stream.seekBy(recordSize))
      return false;
  return stream.seekBy(-static_cast<std::int64_t>(std::size_t{records} * recordSize));
}

bool applyFixUps(OutputFile& stream, std::span<const FixUp> list) {
  // Every byte the list touches is written and held: the fix-ups are made in place.
  const std::uint32_t reach = fixUpExtent(list);
  const std::span<std::uint8_t> held = stream.heldBytes(stream.position(), reach);
  if (held.size() == reach) {
    for (const FixUp& fixUp : list) applyTo(held.data() + fixUp.offset, fixUp);
    return true;
  }
  std::array<std::uint8_t, kWindowSize> window;
  std::size_t next = 0;
  while (next < list.size()) {
    // The fix-ups from `next` on that lie wholly inside the window opened at the first of them.
    const std::uint32_t start = list[next].offset;
    std::size_t last = next;
    std::uint32_t extent = 0;
    for (; last < list.size(); ++last) {
      const FixUp& fixUp = list[last];
      if (fixUp.offset < start || fixUp.end() - start > kWindowSize) break;
      if (fixUp.end() - start > extent) extent = fixUp.end() - start;
    }
    const std::span<std::uint8_t> bytes = std::span(window).first(extent);
    if (!readBytesAt(stream, start, bytes)) return false;
    for (std::size_t i = next; i < last; ++i)
      applyTo(bytes.data() + (list[i].offset - start), list[i]);
    if (!writeBytesAt(stream, start, bytes)) return false;
    next = last;
  }
  return true;
}

}  // namespace convert
