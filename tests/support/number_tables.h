// Number tables for the tests, written from the number table's rules with an encoder of their
// own: numbers as decimal text, each digit a 4-bit code, the digit 0 as 10.
#pragma once

#include <cstdint>
#include <vector>

#include "block_file_builder.h"

namespace convert::test {

// The word of `number` (0 to 9999), right-aligned: 7250 is 0x725A, 70 is 0x007A, 0 is 0x000A.
std::uint16_t wordOf(int number);
std::vector<std::uint16_t> wordsOf(const std::vector<int>& numbers);

// The default table of 542 numbers; without the number 0 (entry 461) it has 541.
std::vector<int> defaultNumbers(bool withZero = true);

// The words big-endian, as the file holds them.
Bytes wordBytes(const std::vector<std::uint16_t>& words);

// The default numbers without entries 144..199 and 344..399: a 430-entry table of groups of 144,
// 144 and 142 entries (429 and 141 without the number 0), whose missing entries are exactly the
// preferred new numbers.
std::vector<int> numbersWithoutNewEntries(bool withZero = true);

}  // namespace convert::test
