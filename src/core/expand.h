// Expansion of a block file whose block data is stored in the zero-run code into the plain work
// file "decomp.0". `decomp` and `dec2` are this one operation with different layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_file.h"

namespace convert {

// Where the layouts of the two expanders differ.
struct ExpandLayout {
  std::size_t markOffset;      // compressionMark in every header: byte 52 or 53
  std::uint32_t atdBias;       // added to ATDbckup's dataLength
  std::uint8_t fillByte;       // after each block's data
};

// The layout `decomp` uses for the file's format id.
[[nodiscard]] constexpr ExpandLayout decompLayout(std::int32_t variantCode) {
  const bool late = isLateMarkFormat(variantCode);
  return {late ? BlockHeader::compressionMarkLate : BlockHeader::compressionMark,
          late ? atdLengthBiasLate : atdLengthBias, 0};
}

inline constexpr ExpandLayout kDec2Layout{BlockHeader::compressionMark, atdLengthBias, 0xBB};

// Expands the file at `path` into "decomp.0", or copies it there unchanged from its first header
// on when the file header's mark says it is stored uncompressed. Sets
// converterState.storedUncompressed to what the file header's mark says. Stops, keeping what it
// wrote, at a block that is not found and at an input that ends inside a header or inside a
// block's code.
void expandFile(const char* path, const ExpandLayout& layout);

}  // namespace convert
