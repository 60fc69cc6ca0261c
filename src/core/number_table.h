// The number table of ATDbckup and the pass that grows it by 112 entries.
//
// The table holds numbers of one to four decimal digits, each as a 16-bit DigitWord, big-endian
// in the file. Two conversions add 112 entries to it (entries 144 to 199 and 344 to 399); the new
// entries receive numbers in no prefix conflict with a number already present: no new number
// begins with an existing one, and none equals one. When no 112 such numbers are left, the whole
// table is overwritten with a default table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "memory_file.h"
#include "result.h"

namespace convert {

// Four 4-bit codes, most significant first, for the digit positions of a right-aligned number:
// 0 no digit, 1 to 9 the digits 1 to 9, 10 the digit 0. So 0x71AA is 7100 and 0x007A is 70.
struct DigitWord {
  std::uint16_t bits = 0;

  // The four codes, each modulo 10, read as a decimal number: "no digit" and "digit 0" both count
  // as 0, and the codes 11 to 15 count as 1 to 5.
  [[nodiscard]] constexpr std::uint16_t value() const {
    std::uint16_t value = 0;
    for (int shift = 12; shift >= 0; shift -= 4)
      value = static_cast<std::uint16_t>(value * 10 + ((bits >> shift) & 0xF) % 10);
    return value;
  }

  // The word of `number` (0 to 9999): its digits right-aligned, the digit 0 as 10, and leading
  // positions 0. So 7250 is 0x725A, 800 is 0x08AA and 0 is 0x000A.
  [[nodiscard]] static constexpr DigitWord of(std::uint16_t number) {
    std::uint16_t bits = 0;
    int shift = 0;
    do {
      const auto digit = static_cast<std::uint16_t>(number % 10);
      bits = static_cast<std::uint16_t>(bits | (digit == 0 ? 10 : digit) << shift);
      number = static_cast<std::uint16_t>(number / 10);
      shift += 4;
    } while (number != 0);
    return DigitWord{bits};
  }

  friend constexpr bool operator==(DigitWord, DigitWord) = default;
};

// One flag for each value 0 to 9999: set when the value conflicts with a number in the table.
class ConflictSet {
 public:
  static constexpr std::uint32_t kValueCount = 10000;

  // Sets the flag of `value` and of every value in prefix conflict with it: the longer numbers
  // that begin with it and the shorter numbers it begins with.
  void markNumber(std::uint16_t value);

  [[nodiscard]] bool isFree(std::uint32_t value) const {
    return value < kValueCount && (bits_[value / 8] & (1u << (value % 8))) == 0;
  }
  // Free values among first to last, both included.
  [[nodiscard]] std::uint32_t countFree(std::uint32_t first, std::uint32_t last) const;

 private:
  void mark(std::uint32_t value) {
    bits_[value / 8] |= static_cast<std::uint8_t>(1u << (value % 8));
  }
  // Whole bytes of flags at once between the single flags at either end.
  void markRange(std::uint32_t first, std::uint32_t count) {
    const std::uint32_t end = first + count;
    std::uint32_t v = first;
    for (; v < end && v % 8 != 0; ++v) mark(v);
    for (; v + 8 <= end; v += 8) bits_[v / 8] = 0xFF;
    for (; v < end; ++v) mark(v);
  }

  std::array<std::uint8_t, kValueCount / 8> bits_{};
};
static_assert(sizeof(ConflictSet) == 1250);

// The first candidate for the new numbers: 7244 when all of 7244..7299 and 7444..7499 are free,
// else the first thousand 6000, 5000, ..., 1000 with 112 free values, else 1000 when 1000..9999
// holds 112 free values; 0 when there is none.
std::uint16_t chooseStart(const ConflictSet& conflicts);

// The table of one conversion. The default table has entryCount entries.
struct NumberTablePass {
  std::uint32_t tableOffset;  // from the first data byte of ATDbckup
  std::uint32_t entryCount;
  std::span<const DigitWord> defaultTable;
  Result defaultResult;  // the result when the default table is written
};

// Reads the table, then fills the new entries or writes the default table. `stream` is open for
// reading and writing and stands at the first data byte of ATDbckup; it is left there again.
// Yields Result::newNumbers or pass.defaultResult; nothing when the stream refused a seek. An
// entry past the end of the file reads as 0xFFFF.
std::optional<Result> assignNewNumbers(OutputFile& stream, const NumberTablePass& pass);

// ---- The default tables.

struct NumberRun {
  std::uint16_t first;
  std::uint16_t last;  // included
};

template <std::size_t N>
constexpr std::size_t numberCount(const NumberRun (&runs)[N]) {
  std::size_t count = 0;
  for (const NumberRun& run : runs) count += run.last - run.first + 1u;
  return count;
}

// The table of 542 entries that replaces a full table in the conversion to format 1.4.
inline constexpr NumberRun kCnvrt14DefaultNumbers[] = {
    {7100, 7499},  // entries 0 to 399
    {70, 70},      // 400
    {890, 899},    // 401 to 410
    {770, 791},    // 411 to 432
    {7920, 7929},  // 433 to 442
    {793, 799},    // 443 to 449
    {881, 889},    // 450 to 458
    {800, 800},    // 459
    {9, 9},        // 460
    {0, 0},        // 461
    {801, 880},    // 462 to 541
};
inline constexpr std::size_t kCnvrt14NumberOfZero = 461;

template <std::size_t Size, std::size_t N>
constexpr std::array<DigitWord, Size> makeNumberTable(const NumberRun (&runs)[N]) {
  std::array<DigitWord, Size> table{};
  std::size_t entry = 0;
  for (const NumberRun& run : runs)
    for (std::uint32_t number = run.first; number <= run.last; ++number)
      table[entry++] = DigitWord::of(static_cast<std::uint16_t>(number));
  return table;
}

inline constexpr auto kCnvrt14DefaultTable =
    makeNumberTable<numberCount(kCnvrt14DefaultNumbers)>(kCnvrt14DefaultNumbers);
static_assert(kCnvrt14DefaultTable.size() == 542);
static_assert(kCnvrt14DefaultTable[kCnvrt14NumberOfZero] == DigitWord{0x000A});

// The conversion to format 4.0 uses the same table without its entry for the number 0: 541.
inline constexpr auto kCnvrt4DefaultTable = [] {
  std::array<DigitWord, kCnvrt14DefaultTable.size() - 1> table{};
  for (std::size_t from = 0, to = 0; from < kCnvrt14DefaultTable.size(); ++from)
    if (from != kCnvrt14NumberOfZero) table[to++] = kCnvrt14DefaultTable[from];
  return table;
}();
static_assert(kCnvrt4DefaultTable.size() == 541);

inline constexpr NumberTablePass kCnvrt14NumberTable{
    27036, static_cast<std::uint32_t>(kCnvrt14DefaultTable.size()), kCnvrt14DefaultTable,
    Result::defaultNumbers14};
inline constexpr NumberTablePass kCnvrt4NumberTable{
    27066, static_cast<std::uint32_t>(kCnvrt4DefaultTable.size()), kCnvrt4DefaultTable,
    Result::defaultNumbers40};

}  // namespace convert
