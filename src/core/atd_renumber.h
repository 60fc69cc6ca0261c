// The end of an ATDbckup rebuilt by a remap and renumbered, as the conversions to formats 1.4 and
// 4.0 finish it: the remap's bytes are filled to a whole record, the conversion's own edits are
// written over them, the number table is grown, and the destination returns to the block's end.
#pragma once

#include <cstdint>
#include <optional>

#include "block_file.h"
#include "memory_file.h"
#include "number_table.h"
#include "result.h"

namespace convert {

// The destination stands `remapWritten` bytes after ATDbckup's first data byte. `edits` is called
// with the destination at that first byte and writes there at offsets (byte_patch.h); false stops
// the rebuild. Yields the number table's result, or nothing when an edit or a seek failed.
template <class Edits>
std::optional<Result> renumberAtdbckup(OutputFile& destination, std::uint32_t remapWritten,
                                       std::uint8_t fillByte, const NumberTablePass& table,
                                       Edits&& edits) {
  const std::uint32_t written = writeFill(destination, remapWritten, fillByte);
  if (!destination.seekBy(-static_cast<std::int64_t>(written)) || !edits(destination))
    return std::nullopt;
  const std::optional<Result> result = assignNewNumbers(destination, table);
  if (!result || !destination.seekBy(written)) return std::nullopt;
  return result;
}

}  // namespace convert
