// The lengthening of ATDbckup that the later conversions share: the source's data is copied
// whole, zero bytes follow up to the new fixed length, and zero fill completes the last record.
// The converters then write their fixed tail bytes into the new part (see byte_patch.h).
#pragma once

#include <cstdint>

#include "memory_file.h"

namespace convert {

// Copies `sourceLength` bytes from the input's position, writes 0 until `extendedLength` bytes
// are written (nothing when the copy is already as long), then `fillByte` up to a whole record.
// Returns the count of bytes written, fill included. A byte past the end of the input is copied
// as 0xFF; the caller asks input.atEnd() when that matters.
std::uint32_t extendAtdbckup(InputFile& input, OutputFile& output, std::uint32_t sourceLength,
                             std::uint32_t extendedLength, std::uint8_t fillByte = 0);

}  // namespace convert
