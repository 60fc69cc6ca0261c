// Block files in the layouts of the x-series (formats 7.0, 8.0, 8.5, 9.0 and 9.1), shaped as the
// step before each conversion leaves them, with the details a conversion must carry over or
// drop: lead bytes, marks and format bytes in later headers, non-zero fill, bytes between blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_file_builder.h"

namespace convert::test {

// ATDbckup data lengths of the layouts.
inline constexpr std::uint32_t kFormat70AtdLength = 136952;
inline constexpr std::uint32_t kFormat80AtdLength = 137027;
inline constexpr std::uint32_t kFormat85AtdLength = 142424;
inline constexpr std::uint32_t kFormat90AtdLength = 142776;  // and format 9.1
inline constexpr std::uint32_t kFormat90TmbckupLength = 19457;
inline constexpr std::uint32_t kFormat91TmbckupLength = 0x4C14;  // 19 bytes more
static_assert(kFormat91TmbckupLength == kFormat90TmbckupLength + 19);

// TMxlt data: `records` records of 354 bytes, then `partial` bytes of one more. The byte at each
// entry offset (145 + 6k) is a code cycling through 60..65 and two other values; the values
// 61..64 also stand at offsets that are no entry's (0, 144, 146, 150, 344).
Bytes tmxltData(std::size_t records, std::size_t partial, std::uint8_t seed);

// A file whose fileHeader says format byte54.byte55, with ATDbckup `atdLength` bytes long and
// TMbckup `tmbckupLength` bytes.
BlockFile xseriesFile(std::uint8_t byte54, std::uint8_t byte55, std::uint32_t atdLength,
                      std::uint32_t tmbckupLength = kFormat90TmbckupLength);

}  // namespace convert::test
