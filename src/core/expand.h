// Expansion of a block file whose block data is stored in the zero-run code into the plain work
// file "decomp.0". `decomp` and `dec2` are this one operation with different layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "block_file.h"
#include "conversion_frame.h"

namespace convert {

// Where the layouts of the two expanders differ.
struct ExpandLayout {
  std::size_t markOffset;  // compressionMark in every header: byte 52 or 53
  std::uint32_t atdBias;   // added to ATDbckup's dataLength
  std::uint8_t fillByte;   // after each block's data
};

// The layout `decomp` uses for the file's format id.
[[nodiscard]] constexpr ExpandLayout decompLayout(std::int32_t variantCode) {
  return {layouts::markOffsetOf(variantCode), layouts::atdBiasOf(variantCode), 0};
}

inline constexpr ExpandLayout kDec2Layout{BlockHeader::compressionMark, layouts::kEarlyBias, 0xBB};

// The expansion of the file at `path` into "decomp.0".
void expandFile(const char* path, const ExpandLayout& layout, ConverterState& state);

// The expansion of bytes in memory; complete when the expansion went to the end of the file.
StepOutcome expandInMemory(ConverterContext& context, std::span<const std::uint8_t> input,
                           const ExpandLayout& layout);

}  // namespace convert
