// The conversions from format 4.0 to 4.1, 5.0, 6.0 and 6.1: one run with the values of each.
//
// Every header is restamped, six blocks keep their data (filled with 0), ATDfrigi keeps its first
// data byte, and ATDbckup is lengthened: its source data is copied whole, zero bytes follow up to
// the new fixed length T, zero fill completes the last record, and the tail patch is written into
// the new part. The result is that of deleting the source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "block_file.h"

namespace convert {

// A run of a tail patch: `pattern` written `repeat` times from `offset` on (offsets count from
// the first data byte of the destination's ATDbckup block).
struct TailRun {
  std::uint32_t offset;
  std::uint32_t repeat;
  std::span<const std::uint8_t> pattern;

  [[nodiscard]] constexpr std::uint32_t size() const {
    return repeat * static_cast<std::uint32_t>(pattern.size());
  }
};

// Entries of `entrySize` bytes from `offset`: entry k holds the two source bytes at sourceOffset
// + 2k and sourceOffset + 2k + 1 (counted from the source's first ATDbckup data byte), then zero
// bytes written out in full.
struct SourceEntryRun {
  static constexpr std::uint32_t kCopiedPerEntry = 2;
  static constexpr std::uint32_t kMaxEntries = 32;

  std::uint32_t offset;
  std::uint32_t sourceOffset;
  std::uint32_t entries;  // at most kMaxEntries
  std::uint32_t entrySize;

  [[nodiscard]] constexpr std::uint32_t size() const { return entries * entrySize; }
};

struct ExtensionLayout {
  std::array<std::array<std::uint8_t, 3>, kBlockCount> tags;  // in blockOrder
  std::array<std::uint8_t, 2> formatId;                       // fileHeader bytes 54, 55
  std::array<std::uint8_t, 2> atdLengthBytes;                 // T above atdLengthBias
  std::optional<SourceEntryRun> entryRun;  // written first, when there is one
  std::span<const TailRun> tailRuns;       // then these, in order

  [[nodiscard]] constexpr std::uint32_t extendedLength() const {
    return atdLengthBias + static_cast<std::uint32_t>(atdLengthBytes[0] << 8 | atdLengthBytes[1]);
  }
  // Records after the ATDbckup header, and the zero fill after T.
  [[nodiscard]] constexpr std::uint32_t atdRecords() const {
    return (extendedLength() + kRecordSize - 1) / kRecordSize;
  }
  [[nodiscard]] constexpr std::uint32_t atdFill() const {
    return atdRecords() * kRecordSize - extendedLength();
  }
  // Bytes the tail patch writes.
  [[nodiscard]] constexpr std::uint32_t tailBytes() const {
    std::uint32_t total = entryRun ? entryRun->size() : 0;
    for (const TailRun& run : tailRuns) total += run.size();
    return total;
  }
  // The tail patch lies in the new part of the block: its pieces follow one another, from the
  // end of the data that the step before wrote (`sourceLength`) to T at the most.
  [[nodiscard]] constexpr bool tailFits(std::uint32_t sourceLength) const {
    std::uint32_t end = sourceLength;
    if (entryRun) {
      if (entryRun->offset < end || entryRun->entries > SourceEntryRun::kMaxEntries ||
          entryRun->entrySize < SourceEntryRun::kCopiedPerEntry)
        return false;
      end = entryRun->offset + entryRun->size();
    }
    for (const TailRun& run : tailRuns) {
      if (run.offset < end || run.size() == 0) return false;
      end = run.offset + run.size();
    }
    return end <= extendedLength();
  }
};

// The tags of formats 4.1 and 5.0, which are the same.
inline constexpr std::array<std::array<std::uint8_t, 3>, kBlockCount> kFormat41And50Tags{{
    {0x93, 0x81, 0x70},  // TMxlt1
    {0x93, 0xD9, 0xF0},  // TMxlt2
    {0x92, 0x7C, 0x28},  // TMxlt3
    {0x92, 0xD4, 0xA8},  // TMxlt4
    {0x92, 0x30, 0x20},  // TMbckup
    {0x90, 0x20, 0x50},  // ATDbckup
    {0x94, 0x34, 0xC8},  // TMMbckup
    {0x92, 0x01, 0x92},  // ATDfrigi
}};

// Converts srcPath to dstPath in `layout`. The ATDbckup source length L is the source header's
// dataLength plus atdLengthBias when byte 52 of the source's fileHeader is 0, and the dataLength
// alone otherwise. Yields the result of deleting the source after a complete run (0 deleted, -1
// not); 0 when both paths name one file, a file does not open, a block name is missing, the
// source ends inside a header, or the destination was not written in full; the source then
// stays.
std::int32_t runExtensionConversion(const char* srcPath, const char* dstPath,
                                    const ExtensionLayout& layout);

}  // namespace convert
