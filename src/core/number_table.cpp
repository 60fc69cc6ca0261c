#include "number_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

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

// The value of a table entry from its two bytes, each byte's two digit positions looked up at
// once: the same value as DigitWord::value(), without its four divisions by ten, for each of the
// 541 or 542 entries the pass reads.
constexpr std::array<std::uint8_t, 256> kDigitPairValue = [] {
  std::array<std::uint8_t, 256> values{};
  for (std::uint16_t byte = 0; byte < 256; ++byte)
    values[byte] = static_cast<std::uint8_t>(DigitWord{byte}.value());
  return values;
}();

constexpr std::uint16_t entryValue(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(kDigitPairValue[high] * 100 + kDigitPairValue[low]);
}

// Checked over all 65,536 words, a high byte at a time, so that no one check runs past the
// compilers' limits on the steps of a constant evaluation.
constexpr bool entryValueIsDigitWordValue(std::uint32_t firstHigh, std::uint32_t lastHigh) {
  for (std::uint32_t bits = firstHigh << 8; bits <= (lastHigh << 8 | 0xFF); ++bits)
    if (entryValue(static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xFF)) !=
        DigitWord{static_cast<std::uint16_t>(bits)}.value())
      return false;
  return true;
}
static_assert(entryValueIsDigitWordValue(0x00, 0x3F));
static_assert(entryValueIsDigitWordValue(0x40, 0x7F));
static_assert(entryValueIsDigitWordValue(0x80, 0xBF));
static_assert(entryValueIsDigitWordValue(0xC0, 0xFF));

// Where the pass writes: the stream itself, or the table's bytes held in memory when every byte
// of the table was written. Offsets count from the stream's position, the table's data start.
class StreamWords {
 public:
  explicit StreamWords(OutputFile& stream) : stream_(stream) {}
  bool seekBy(std::int64_t delta) { return stream_.seekBy(delta); }
  void put(DigitWord word) {
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(word.bits >> 8),
                                            static_cast<std::uint8_t>(word.bits & 0xFF)};
    stream_.putBytes(bytes);
  }

 private:
  OutputFile& stream_;
};

class HeldWords {
 public:
  // `data` holds the bytes from the stream's position to the end of the table.
  explicit HeldWords(std::span<std::uint8_t> data) : data_(data) {}
  bool seekBy(std::int64_t delta) {
    at_ = static_cast<std::size_t>(static_cast<std::int64_t>(at_) + delta);
    return true;
  }
  void put(DigitWord word) {
    data_[at_++] = static_cast<std::uint8_t>(word.bits >> 8);
    data_[at_++] = static_cast<std::uint8_t>(word.bits & 0xFF);
  }

 private:
  std::span<std::uint8_t> data_;
  std::size_t at_ = 0;
};

// Fills one group with the smallest free values from `next` on; yields the value after the last
// one taken. Taken values are not marked: they rise strictly and all have four digits.
template <class Words>
std::uint32_t writeGroup(Words& words, const ConflictSet& conflicts, std::uint32_t next) {
  for (std::uint32_t i = 0; i < kGroupEntries; ++i) {
    while (next < ConflictSet::kValueCount && !conflicts.isFree(next)) ++next;
    // chooseStart admitted the start only with enough free values ahead of it, so `next` stays
    // below 10000; the bound only keeps the loop finite.
    next = std::min<std::uint32_t>(next, ConflictSet::kValueCount - 1);
    words.put(DigitWord::of(static_cast<std::uint16_t>(next)));
    ++next;
  }
  return next;
}

template <class Words>
bool writeNewNumbers(Words& words, const NumberTablePass& pass, const ConflictSet& conflicts,
                     std::uint16_t start) {
  const std::int64_t first = pass.tableOffset + kFirstGroupEntry * kEntrySize;
  const std::int64_t between = (kSecondGroupEntry - kFirstGroupEntry - kGroupEntries) * kEntrySize;
  if (!words.seekBy(first)) return false;
  std::uint32_t next = writeGroup(words, conflicts, start);
  if (!words.seekBy(between)) return false;
  if (start == kPreferredFirst) next = kPreferredSecond;
  writeGroup(words, conflicts, next);
  const std::int64_t end = first + 2 * kGroupEntries * kEntrySize + between;
  return words.seekBy(-end);
}

template <class Words>
bool writeDefaultTable(Words& words, const NumberTablePass& pass) {
  const std::size_t count = std::min<std::size_t>(pass.entryCount, pass.defaultTable.size());
  if (!words.seekBy(pass.tableOffset)) return false;
  for (std::size_t i = 0; i < count; ++i) words.put(pass.defaultTable[i]);
  return words.seekBy(-static_cast<std::int64_t>(pass.tableOffset + count * kEntrySize));
}

template <class Words>
std::optional<Result> writeNumbers(Words& words, const NumberTablePass& pass,
                                   const ConflictSet& conflicts) {
  if (const std::uint16_t start = chooseStart(conflicts); start != 0) {
    if (!writeNewNumbers(words, pass, conflicts, start)) return std::nullopt;
    return Result::newNumbers;
  }
  if (!writeDefaultTable(words, pass)) return std::nullopt;
  return pass.defaultResult;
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
  // Every byte the pass reads and writes lies in the table; when all of them were written, the
  // pass runs on them in memory.
  const std::uint32_t tableBytes = pass.entryCount * kEntrySize;
  const std::uint32_t written = (kSecondGroupEntry + kGroupEntries) * kEntrySize;
  const std::span<std::uint8_t> held =
      stream.heldBytes(stream.position(), pass.tableOffset + tableBytes);
  if (held.size() == pass.tableOffset + tableBytes && tableBytes >= written) {
    const std::span<const std::uint8_t> table = held.subspan(pass.tableOffset);
    for (std::uint32_t i = 0; i < pass.entryCount; ++i)
      conflicts.markNumber(entryValue(table[2 * i], table[2 * i + 1]));
    HeldWords words(held);
    return writeNumbers(words, pass, conflicts);
  }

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
    conflicts.markNumber(
        entryValue(static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low)));
  }
  if (!stream.seekBy(-(pass.tableOffset + moved))) return std::nullopt;
  StreamWords words(stream);
  return writeNumbers(words, pass, conflicts);
}

}  // namespace convert
