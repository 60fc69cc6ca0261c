// The rebuild of ATDbckup for format 7.0: the data of format 6.1 is copied field by field, each
// field widened with zero bytes to its new size, a zero tail follows, and a fix-up list then
// renumbers identifiers and presets bytes in the rebuilt data.
#pragma once

#include <array>
#include <cstdint>

#include "block_file.h"
#include "memory_file.h"

namespace convert {

// What the rebuild reads: the 127219 data bytes of format 6.1 and the first byte of their fill.
inline constexpr std::uint32_t kAtd70BytesRead = 127220;
// What it writes: the widened fields, a zero tail, and zero fill to 1070 whole records.
inline constexpr std::uint32_t kAtd70FieldBytes = 136404;
inline constexpr std::uint32_t kAtd70ZeroTail = 548;
inline constexpr std::uint32_t kAtd70RebuiltLength = kAtd70FieldBytes + kAtd70ZeroTail;
inline constexpr std::uint32_t kAtd70BlockSize = 1070 * kRecordSize;
static_assert(kAtd70RebuiltLength == 136952 && kAtd70BlockSize - kAtd70RebuiltLength == 8);

// The header's length bytes: 0x16F6 above the bias of the late-mark formats, 136950 bytes. The
// rebuilt data runs 2 zero bytes further, inside the same last record.
inline constexpr std::array<std::uint8_t, 2> kAtd70LengthBytes{0x16, 0xF6};
inline constexpr std::uint32_t kAtd70DeclaredLength =
    layouts::kLateBias + (kAtd70LengthBytes[0] << 8 | kAtd70LengthBytes[1]);
static_assert(kAtd70DeclaredLength == 136950 && kAtd70DeclaredLength <= kAtd70RebuiltLength);
static_assert((kAtd70DeclaredLength + kRecordSize - 1) / kRecordSize * kRecordSize ==
              kAtd70BlockSize);

// The input stands at the source's first ATDbckup data byte, the output just after the new
// ATDbckup header. Reads kAtd70BytesRead bytes (a byte past the end
// of the input as 0xFF), writes kAtd70BlockSize bytes and makes the fix-ups; the output is left
// after the fill, the input after the last byte read. False when the output refused a seek.
bool rebuildAtdbckup70(InputFile& input, OutputFile& output);

}  // namespace convert
