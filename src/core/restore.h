// The restore conversions: two passes from the expanded work file "decomp.0" through
// "restore.0" to the caller's path.
//
// The first pass copies the eight blocks, stamping each header and inserting fixed byte strings
// into a block's data at fixed output counts. The second pass copies "restore.0" to the path
// and, counting from byte 0 of the ATDbckup header, writes fixed values over fixed stretches.
// Each target layout is a RestoreLayout of constant tables; the passes are shared.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "block_file.h"
#include "conversion_frame.h"

namespace convert {

// ---- Constant tables.

// Bytes written into a block's data when its output count reaches `atCount` right after a
// copied byte. A block's insertions are tested in table order after every copied byte, so an
// insertion whose count the one before it ends on follows it at once.
struct Insertion {
  std::uint32_t atCount;
  std::span<const std::uint8_t> bytes;
  bool onlyStoredUncompressed = false;  // made only when the source was stored uncompressed
};

// How the first pass writes one block.
struct RestoreBlock {
  std::array<std::uint8_t, 3> tag{};
  std::optional<std::array<std::uint8_t, 2>> lengthBytes{};  // written over bytes 4..5
  std::optional<std::array<std::uint8_t, 2>> formatId{};     // the fileHeader's bytes 54..55
  // Added to the input's dataLength to give the block's data length (ATDbckup's bias).
  std::uint32_t lengthBias = 0;
  // Added to the data length to give the bound of the copy loop.
  std::uint32_t extraLength = 0;
  std::span<const Insertion> insertions{};
  // When the source was stored uncompressed, the block is not searched for but created: a
  // header with these length bytes, then that many zero data bytes.
  std::optional<std::array<std::uint8_t, 2>> createdLength{};

  [[nodiscard]] constexpr HeaderStamp stamp() const {
    return {.tag = tag, .length = lengthBytes, .formatId = formatId};
  }
};

// A stretch of the second pass: `length` bytes from `offset`, counted from byte 0 of the
// ATDbckup header, each read and replaced by `value`.
struct Overwrite {
  std::uint32_t offset;
  std::uint32_t length;
  std::uint8_t value;
};

struct RestoreLayout {
  std::array<RestoreBlock, kBlockCount> blocks;  // in blockOrder
  std::span<const Overwrite> overwrites;         // in file order

  [[nodiscard]] constexpr const RestoreBlock& block(BlockIndex index) const {
    return blocks[static_cast<std::size_t>(index)];
  }
};

// What the copy loop of one block does: input bytes read and data bytes written.
struct CopyPlan {
  std::uint32_t read = 0;
  std::uint32_t written = 0;
  friend constexpr bool operator==(const CopyPlan&, const CopyPlan&) = default;
};

// Follows the copy loop's counts for a loop bound of `bound` without copying: copies run while
// the count is below the bound, and each insertion is made when a copy brings the count to it.
[[nodiscard]] constexpr CopyPlan planCopy(std::span<const Insertion> insertions,
                                          std::uint32_t bound, bool storedUncompressed) {
  CopyPlan plan;
  for (const Insertion& insertion : insertions) {
    if (insertion.onlyStoredUncompressed && !storedUncompressed) continue;
    if (plan.written > insertion.atCount) continue;  // passed over by an insertion before it
    if (plan.written < insertion.atCount) {
      if (bound < insertion.atCount) break;  // the loop ends before reaching it
      plan.read += insertion.atCount - plan.written;
      plan.written = insertion.atCount;
    }
    plan.written += static_cast<std::uint32_t>(insertion.bytes.size());
  }
  if (plan.written < bound) {
    plan.read += bound - plan.written;
    plan.written = bound;
  }
  return plan;
}

// The data length that the block's written header announces, for an input dataLength.
[[nodiscard]] constexpr std::uint32_t announcedLength(const RestoreBlock& block,
                                                      std::uint16_t dataLength) {
  const std::uint32_t stated =
      block.lengthBytes
          ? static_cast<std::uint32_t>((*block.lengthBytes)[0] << 8 | (*block.lengthBytes)[1])
          : dataLength;
  return block.lengthBias + stated;
}

[[nodiscard]] constexpr CopyPlan planBlock(const RestoreBlock& block, std::uint16_t dataLength,
                                           bool storedUncompressed) {
  return planCopy(block.insertions, block.lengthBias + dataLength + block.extraLength,
                  storedUncompressed);
}

// A block of the layout this conversion serves: its copy reads only the block's own data and
// writes exactly the length that its new header announces. Other lengths are refused.
[[nodiscard]] constexpr bool acceptsLength(const RestoreBlock& block, std::uint16_t dataLength,
                                           bool storedUncompressed) {
  const CopyPlan plan = planBlock(block, dataLength, storedUncompressed);
  return plan.read <= block.lengthBias + dataLength &&
         plan.written == announcedLength(block, dataLength);
}

// The most bytes that the first pass writes: for every block a header and whole records of
// data, as many as the longest data that its header can announce (every accepted block writes
// exactly its announced length), or the created block's.
[[nodiscard]] constexpr std::uint64_t largestFirstPass(const RestoreLayout& layout) {
  std::uint64_t total = 0;
  for (const RestoreBlock& block : layout.blocks) {
    std::uint64_t data = announcedLength(block, UINT16_MAX);
    if (block.createdLength)
      data = std::max<std::uint64_t>(
          data,
          static_cast<std::uint64_t>((*block.createdLength)[0] << 8 | (*block.createdLength)[1]));
    total += kRecordSize + (data + kRecordSize - 1) / kRecordSize * kRecordSize;
  }
  return total;
}

// Insertions are tested in order after each copied byte; a later one must come at a higher
// count, or the plan above and the copy loop would part ways.
[[nodiscard]] constexpr bool insertionsAscend(std::span<const Insertion> insertions) {
  for (std::size_t i = 1; i < insertions.size(); ++i)
    if (insertions[i].atCount <= insertions[i - 1].atCount) return false;
  return insertions.empty() || insertions[0].atCount >= 1;
}

// Every stretch starts at least `gap` bytes after the end of the one before, and after the first
// byte read. A stretch is begun only right after a copied byte; with gap 0 a stretch may also
// follow on at once from the one before.
[[nodiscard]] constexpr bool stretchesAscend(std::span<const Overwrite> overwrites,
                                             std::uint32_t gap) {
  std::uint32_t end = 1;
  for (const Overwrite& stretch : overwrites) {
    if (stretch.offset < end || stretch.length == 0) return false;
    end = stretch.offset + stretch.length + gap;
  }
  return true;
}

[[nodiscard]] constexpr std::uint32_t overwrittenBytes(std::span<const Overwrite> overwrites) {
  std::uint32_t total = 0;
  for (const Overwrite& stretch : overwrites) total += stretch.length;
  return total;
}

// Copies `bound` bytes and fills with zeros to a whole record, making each insertion when the
// count of bytes written reaches its count right after a copied byte, or right after the
// insertion before it in the table (`storedUncompressed` selects the insertions made only for
// such a source). The copy runs in slices from one insertion to the next. A byte past the end of
// the input is copied as 0xFF.
void copyWithInsertions(InputFile& input, OutputFile& output, std::uint32_t bound,
                        std::span<const Insertion> insertions, bool storedUncompressed);

// ---- The conversions.

// The second pass: "restore.0" to `path`. True when `path` was written in full and closed
// without error. `written` holds the bytes of "restore.0" when the first pass kept them.
bool restoreSecondPass(const char* path, std::span<const Overwrite> overwrites,
                       std::optional<ByteBuffer> written);

// Both passes; `storedUncompressed` selects the insertions and created blocks made only for a
// source stored uncompressed. Returns 0 in every case.
std::int32_t restoreConversion(const char* path, const RestoreLayout& layout,
                               bool storedUncompressed);

// Both passes on the bytes of "decomp.0" in memory, "restore.0" kept in memory between them; no
// output when the first pass stops.
StepOutcome restoreInMemory(ConverterContext& context, std::span<const std::uint8_t> decomp,
                            const RestoreLayout& layout, bool storedUncompressed);

}  // namespace convert
