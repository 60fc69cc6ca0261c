// The ATDbckup data of format 7.0 as the layout describes it, built for the tests without the
// library's tables: the field list parsed from its text, the dropped bytes, the zero tail and the
// fix-ups applied step by step to a byte vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_file_builder.h"

namespace convert::test {

inline constexpr std::size_t kAtd61Length = 127219;  // ATDbckup data of format 6.1
inline constexpr std::size_t kAtd70Read = 127220;    // what the rebuild reads
inline constexpr std::size_t kAtd70Length = 136952;  // the rebuilt data, before its fill
inline constexpr std::uint16_t kAtd70HeaderLength = 0x16F6;

// The identifier rules, each on one big-endian word of `bytes` at `offset`.
void shiftWordIfNonzero(Bytes& bytes, std::size_t offset);
void shiftWordIfInRange(Bytes& bytes, std::size_t offset);

// The rebuilt data from the source's ATDbckup data; a byte the source lacks reads as 0xFF.
Bytes expectedAtdbckup70(const Bytes& source);

// Bytes that often form the words the rules treat apart (0, 1, 300, 301, 555, 556, 65000) and
// never spell a block name.
Bytes identifierData(std::size_t size, std::uint8_t seed = 1);

}  // namespace convert::test
