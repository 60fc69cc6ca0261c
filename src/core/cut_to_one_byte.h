// Cutting a block down to its first data byte, as several conversions do with ATDfrigi.
#pragma once

#include <array>
#include <cstdint>

#include "memory_file.h"

namespace convert {

// The output stands just after the block's rewritten header, the input at its first data byte.
// Copies that one byte, steps back over it and the header's last 122 bytes to write `length`
// into header bytes 4 and 5, steps forward again and fills the record with 127 `fillByte`s.
// False when the output refused a seek.
bool cutToOneByte(InputFile& input, OutputFile& output, std::array<std::uint8_t, 2> length,
                  std::uint8_t fillByte);

}  // namespace convert
