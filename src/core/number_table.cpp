#include "number_table.h"

#include <algorithm>
#include <bit>

namespace convert {
namespace {

// The new entries: two groups of 56, at entries 144 and 344.
constexpr std::uint32_t kGroupEntries = 56;
constexpr std::uint32_t kFirstGroupEntry = 144;
constexpr std::uint32_t kSecondGroupEntry = 344;
constexpr std::uint32_t kEntrySize = 2;
constexpr std::uint32_t kNewNumberCount = 2 * kGroupEntries;

// The preferred new numbers, one run for each group.
constexpr std::uint16_t kPreferredFirst = 7244;
constexpr std::uint16_t kPreferredSecond = 7444;

void putWord(OutputFile& stream, DigitWord word) {
  stream.put(static_cast<std::uint8_t>(word.bits >> 8));
  stream.put(static_cast<std::uint8_t>(word.bits & 0xFF));
}

// Fills one group with the smallest free values from `next` on; yields the value after the last
// one taken. Taken values are not marked: they rise strictly and all have four digits.
std::uint32_t writeGroup(OutputFile& stream, const ConflictSet& conflicts, std::uint32_t next) {
  for (std::uint32_t i = 0; i < kGroupEntries; ++i) {
    while (next < ConflictSet::kValueCount && !conflicts.isFree(next)) ++next;
    // chooseStart admitted the start only with enough free values ahead of it, so `next` stays
    // below 10000; the bound only keeps the loop finite.
    next = std::min<std::uint32_t>(next, ConflictSet::kValueCount - 1);
    putWord(stream, DigitWord::of(static_cast<std::uint16_t>(next)));
    ++next;
  }
  return next;
}

bool writeNewNumbers(OutputFile& stream, const NumberTablePass& pass, const ConflictSet& conflicts,
                     std::uint16_t start) {
  const std::int64_t first = pass.tableOffset + kFirstGroupEntry * kEntrySize;
  const std::int64_t between = (kSecondGroupEntry - kFirstGroupEntry - kGroupEntries) * kEntrySize;
  if (!stream.seekBy(first)) return false;
  std::uint32_t next = writeGroup(stream, conflicts, start);
  if (!stream.seekBy(between)) return false;
  if (start == kPreferredFirst) next = kPreferredSecond;
  writeGroup(stream, conflicts, next);
  const std::int64_t end = first + 2 * kGroupEntries * kEntrySize + between;
  return stream.seekBy(-end);
}

bool writeDefaultTable(OutputFile& stream, const NumberTablePass& pass) {
  const std::size_t count = std::min<std::size_t>(pass.entryCount, pass.defaultTable.size());
  if (!stream.seekBy(pass.tableOffset)) return false;
  for (std::size_t i = 0; i < count; ++i) putWord(stream, pass.defaultTable[i]);
  return stream.seekBy(-static_cast<std::int64_t>(pass.tableOffset + count * kEntrySize));
}

}  // namespace

void ConflictSet::markNumber(std::uint16_t value) {
  mark(value);
  if (value == 0) return;
  if (value < 10) {
    markRange(10u * value, 10);
    markRange(100u * value, 100);
    markRange(1000u * value, 1000);
  } else if (value < 100) {
    mark(value / 10u);
    markRange(10u * value, 10);
    markRange(100u * value, 100);
  } else if (value < 1000) {
    mark(value / 10u);
    mark(value / 100u);
    markRange(10u * value, 10);
  } else {
    mark(value / 10u);
    mark(value / 100u);
    mark(value / 1000u);
  }
}

std::uint32_t ConflictSet::countFree(std::uint32_t first, std::uint32_t last) const {
  // Whole bytes of flags at once between the single flags at either end.
  std::uint32_t count = 0;
  std::uint32_t v = first;
  for (; v <= last && v % 8 != 0; ++v) count += isFree(v) ? 1u : 0u;
  for (; v + 7 <= last && v + 7 < kValueCount; v += 8)
    count += 8 - static_cast<std::uint32_t>(std::popcount(bits_[v / 8]));
  for (; v <= last; ++v) count += isFree(v) ? 1u : 0u;
  return count;
}

std::uint16_t chooseStart(const ConflictSet& conflicts) {
  const std::uint32_t preferred =
      conflicts.countFree(kPreferredFirst, kPreferredFirst + kGroupEntries - 1) +
      conflicts.countFree(kPreferredSecond, kPreferredSecond + kGroupEntries - 1);
  if (preferred == kNewNumberCount) return kPreferredFirst;
  // 7000 to 9999 are never tried alone.
  for (std::uint16_t thousand = 6; thousand >= 1; --thousand) {
    const auto first = static_cast<std::uint16_t>(1000 * thousand);
    if (conflicts.countFree(first, first + 999u) >= kNewNumberCount) return first;
  }
  if (conflicts.countFree(1000, 9999) >= kNewNumberCount) return 1000;
  return 0;
}

std::optional<Result> assignNewNumbers(OutputFile& stream, const NumberTablePass& pass) {
  ConflictSet conflicts;
  if (!stream.seekBy(pass.tableOffset)) return std::nullopt;
  // Only the bytes actually read move the stream; a missing byte reads as 0xFF.
  std::int64_t moved = 0;
  const auto next = [&] {
    const int byte = stream.get();
    if (byte == kEndOfInput) return 0xFF;
    ++moved;
    return byte;
  };
  for (std::uint32_t i = 0; i < pass.entryCount; ++i) {
    const int high = next();
    const int low = next();
    conflicts.markNumber(DigitWord{static_cast<std::uint16_t>(high << 8 | low)}.value());
  }
  if (!stream.seekBy(-(pass.tableOffset + moved))) return std::nullopt;

  if (const std::uint16_t start = chooseStart(conflicts); start != 0) {
    if (!writeNewNumbers(stream, pass, conflicts, start)) return std::nullopt;
    return Result::newNumbers;
  }
  if (!writeDefaultTable(stream, pass)) return std::nullopt;
  return pass.defaultResult;
}

}  // namespace convert
