// Single bytes and byte runs written at fixed offsets into a block's data after it has been
// written: the stream stands at the block's first data byte, and every offset counts from it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "constant_list.h"
#include "memory_file.h"

namespace convert {

struct BytePatch {
  std::uint32_t offset;  // from the first data byte of the block
  std::uint8_t value;
};

// The rows of a patch list as the layouts give them.
class PatchListBuilder : public ListBuilder<BytePatch> {
 public:
  using ListBuilder::ListBuilder;

  constexpr PatchListBuilder& set(std::uint32_t offset, std::uint8_t value) {
    push({offset, value});
    return *this;
  }
  // `values` at offset, offset + stride, offset + 2 stride, ...
  constexpr PatchListBuilder& spaced(std::uint32_t offset, std::uint32_t stride,
                                     std::initializer_list<std::uint8_t> values) {
    for (const std::uint8_t value : values) {
      set(offset, value);
      offset += stride;
    }
    return *this;
  }
  // `values` at consecutive offsets.
  constexpr PatchListBuilder& bytes(std::uint32_t offset,
                                    std::initializer_list<std::uint8_t> values) {
    return spaced(offset, 1, values);
  }
  constexpr PatchListBuilder& fill(std::uint32_t offset, std::uint32_t count, std::uint8_t value) {
    for (std::uint32_t i = 0; i < count; ++i) set(offset + i, value);
    return *this;
  }
  // n groups of the same consecutive `values`, their starts `stride` apart.
  constexpr PatchListBuilder& repeat(std::uint32_t offset, std::uint32_t n, std::uint32_t stride,
                                     std::initializer_list<std::uint8_t> values) {
    for (std::uint32_t i = 0; i < n; ++i) bytes(offset + i * stride, values);
    return *this;
  }
  // A record of `size` bytes written whole: `leading`, then zeros.
  constexpr PatchListBuilder& record(std::uint32_t offset, std::uint32_t size,
                                     std::initializer_list<std::uint8_t> leading) {
    bytes(offset, leading);
    const auto rest = static_cast<std::uint32_t>(leading.size());
    return fill(offset + rest, size - rest, 0);
  }
};

template <void (*describe)(PatchListBuilder&)>
constexpr auto makePatchList() {
  return makeList<PatchListBuilder, describe>();
}

// True when every patch lands inside a block's `dataLength` data bytes.
constexpr bool patchesInsideData(std::span<const BytePatch> patches, std::uint32_t dataLength) {
  for (const BytePatch& patch : patches)
    if (patch.offset >= dataLength) return false;
  return true;
}

// Each write below lands at `offset` from the stream's position, which does not move; they are
// changes made in memory. False when the offset lies before the start of the file.
bool applyPatches(OutputFile& stream, std::span<const BytePatch> patches);
bool writeRunAt(OutputFile& stream, std::uint32_t offset, std::uint8_t value, std::uint32_t count);
bool writeBytesAt(OutputFile& stream, std::uint32_t offset, std::span<const std::uint8_t> bytes);
// Reads `bytes.size()` bytes at `offset`; a byte past the end of the file reads as 0xFF.
bool readBytesAt(OutputFile& stream, std::uint32_t offset, std::span<std::uint8_t> bytes);
bool readBytesAt(InputFile& stream, std::uint32_t offset, std::span<std::uint8_t> bytes);

}  // namespace convert
