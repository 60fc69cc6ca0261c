// The walk of the eight blocks that the two-path conversions share: format 1.2 or 1.3 to 1.4,
// 3.0 to 4.0 and on to 6.1, and 7.0 to 8.0 and on to 9.2. Each block is found in file order, its
// header restamped, and its data written by one of a closed set of data steps:
//
//   copy            the data copied and filled to a whole record, lengthened when the step says
//                   so (zero bytes after it or up to a fixed length) and then patched by its
//                   entry run and tail runs;
//   renumberCodes   the TMxlt records of format 7.0 copied with their codes 61..64 raised by 10;
//   oneByte         the first data byte kept, the header saying 1 (ATDfrigi);
//   rebuild         the data laid out anew by a function of the conversion's own.
//
// A conversion is one BlockWalk of constant tables, run in the conversion frame by runBlockWalk.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "block_file.h"
#include "conversion_frame.h"
#include "memory_file.h"
#include "result.h"

namespace convert {

// ---- Lengthening: one table shape for every layout that lengthens a block.

// `pattern` written `repeat` times from `offset`, counted from the block's first data byte in the
// destination, over the data once it is complete.
struct TailRun {
  std::uint32_t offset;
  std::uint32_t repeat;
  std::span<const std::uint8_t> pattern;

  [[nodiscard]] constexpr std::uint32_t size() const {
    return repeat * static_cast<std::uint32_t>(pattern.size());
  }
};

// A one-byte pattern: TailRun{offset, count, kByteOf<0xFF>} writes `count` bytes of 0xFF.
template <std::uint8_t value>
inline constexpr std::uint8_t kByteOf[] = {value};

// Entries of `entrySize` bytes from `offset`: entry k holds the two source bytes at sourceOffset
// + 2k and sourceOffset + 2k + 1 (counted from the source block's first data byte), then zero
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

// The copy of a block's data: `copyLength` bytes (or the block's own data length), then
// `zerosAfter` zero bytes, and zero bytes while the data is shorter than `extendTo`; the fill to a
// whole record; then the entry run and the tail runs, in that order, written over the data.
struct Lengthening {
  std::optional<std::uint32_t> copyLength{};
  std::uint32_t zerosAfter = 0;
  std::uint32_t extendTo = 0;
  std::optional<SourceEntryRun> entryRun{};
  std::span<const TailRun> tail{};

  // Data bytes written, before the fill, for a copy of `copied` bytes.
  [[nodiscard]] constexpr std::uint32_t written(std::uint32_t copied) const {
    return std::max(copied + zerosAfter, extendTo);
  }
  [[nodiscard]] constexpr bool plain() const {
    return !copyLength && zerosAfter == 0 && extendTo == 0 && !entryRun && tail.empty();
  }
  // Bytes the entry run and the tail runs write.
  [[nodiscard]] constexpr std::uint32_t tailBytes() const {
    std::uint32_t total = entryRun ? entryRun->size() : 0;
    for (const TailRun& run : tail) total += run.size();
    return total;
  }
  // The entry run and the tail runs follow one another from `from` on, each writing something,
  // and end inside the data that the step always writes (extendTo), so a patch never reaches
  // past it.
  [[nodiscard]] constexpr bool tailFits(std::uint32_t from) const {
    std::uint32_t end = from;
    if (entryRun) {
      if (entryRun->offset < end || entryRun->entries > SourceEntryRun::kMaxEntries ||
          entryRun->entrySize < SourceEntryRun::kCopiedPerEntry)
        return false;
      end = entryRun->offset + entryRun->size();
    }
    for (const TailRun& run : tail) {
      if (run.offset < end || run.size() == 0) return false;
      end = run.offset + run.size();
    }
    return end <= extendTo || (tail.empty() && !entryRun);
  }
};

// Header bytes 4..5 read as a length.
[[nodiscard]] constexpr std::uint32_t lengthOf(std::array<std::uint8_t, 2> bytes) {
  return static_cast<std::uint32_t>(bytes[0] << 8 | bytes[1]);
}

// ---- Data steps.

// What a rebuild is told: the source header's dataLength, byte 52 of the source's fileHeader (its
// compression mark), and the caller's typeCode.
struct StepContext {
  std::uint16_t dataLength;
  std::uint8_t compressionMark;
  std::int32_t typeCode;
};

// Writes a block's data and its fill from the source's first data byte on, leaving the
// destination after the fill. Yields what the conversion reports (Result::done when the rebuild
// has nothing to say), or nothing to stop the walk.
using Rebuild = std::optional<Result> (*)(InputFile& source, OutputFile& destination,
                                          const StepContext& context);

enum class DataKind : std::uint8_t { copy, renumberCodes, oneByte, rebuild };

struct DataStep {
  DataKind kind = DataKind::copy;
  Lengthening lengthening{};  // copy
  Rebuild rebuild = nullptr;  // rebuild
};

[[nodiscard]] constexpr DataStep lengthened(const Lengthening& lengthening) {
  return {.kind = DataKind::copy, .lengthening = lengthening};
}
inline constexpr DataStep kRenumberCodes{.kind = DataKind::renumberCodes};
[[nodiscard]] constexpr DataStep rebuiltBy(Rebuild rebuild) {
  return {.kind = DataKind::rebuild, .rebuild = rebuild};
}

struct WalkBlock {
  std::array<std::uint8_t, 3> tag{};
  std::optional<std::array<std::uint8_t, 2>> lengthBytes{};  // written over header bytes 4..5
  DataStep data{};
};

// ATDfrigi keeps its first data byte: the header says 1, and the fill completes the record.
[[nodiscard]] constexpr WalkBlock firstByteOnly(std::array<std::uint8_t, 3> tag) {
  return {.tag = tag, .lengthBytes = lengthBytes(1), .data = {.kind = DataKind::oneByte}};
}

// How a copy reads ATDbckup's length from its header, which holds only the part above a bias.
enum class AtdLength : std::uint8_t {
  biasUnlessMarked,  // plus 0x10000 when byte 52 of the fileHeader (the mark) is 0
  lateBias,          // plus 0x20000, the bias of the late-mark formats
};

// What the conversion returns once it is complete: the result of deleting the source, or what
// its rebuild reported, whether or not the source could then be deleted.
enum class Reports : std::uint8_t { deletion, rebuild };

struct BlockWalk {
  std::array<std::uint8_t, 2> formatId{};  // the fileHeader's bytes 54..55
  bool clearVersionText = false;           // the fileHeader's bytes 56..67 become 0
  bool zeroLeadByte = false;               // byte 0 of every header written as 0
  std::uint8_t fillByte = 0;               // after the data of a copy
  std::uint8_t oneByteFill = 0;            // after ATDfrigi's one byte
  AtdLength atdLength = AtdLength::lateBias;
  Reports reports = Reports::deletion;
  std::array<WalkBlock, kBlockCount> blocks{};  // in blockOrder

  [[nodiscard]] constexpr const WalkBlock& block(BlockIndex index) const {
    return blocks[static_cast<std::size_t>(index)];
  }
};

// Converts `srcPath` into `dstPath` by `walk`. Result::failed when the paths name one file
// (nothing is touched), when a file cannot be opened, when the source ends before a block's name
// or inside a header, when a rebuild stops, or when the destination could not be written in full
// (the source stays); otherwise what the walk reports.
Result runBlockWalk(const char* srcPath, const char* dstPath, const BlockWalk& walk,
                    std::int32_t typeCode);

// The walk on two open files: false where the conversion stops; `reported` receives what a
// rebuild reports.
bool walkBlocks(InputFile& source, OutputFile& destination, const BlockWalk& walk,
                std::int32_t typeCode, Result& reported);

// The same conversion of bytes in memory: the outcome's result is what runBlockWalk returns when
// the source is deleted.
StepOutcome walkInMemory(ConverterContext& context, std::span<const std::uint8_t> source,
                         const BlockWalk& walk, std::int32_t typeCode);

// ---- The walks from format 4.0 to 4.1, 5.0, 6.0 and 6.1.

// Every header restamped; six blocks keep their data, filled with 0; ATDfrigi keeps its first
// data byte; ATDbckup, its source length L being the header's dataLength plus the early bias
// (0x10000) when byte 52 of the fileHeader is 0, is copied whole and lengthened with zeros to the
// fixed length T that `atdLengthBytes` announce above that bias, and the tail is written into the
// new part.
[[nodiscard]] constexpr BlockWalk extensionWalk(
    const std::array<std::array<std::uint8_t, 3>, kBlockCount>& tags,
    std::array<std::uint8_t, 2> formatId, std::array<std::uint8_t, 2> atdLengthBytes,
    std::optional<SourceEntryRun> entryRun, std::span<const TailRun> tail) {
  BlockWalk walk{
      .formatId = formatId, .clearVersionText = true, .atdLength = AtdLength::biasUnlessMarked};
  for (std::size_t i = 0; i < kBlockCount; ++i) walk.blocks[i].tag = tags[i];
  WalkBlock& atd = walk.blocks[static_cast<std::size_t>(BlockIndex::atdbckup)];
  atd.lengthBytes = atdLengthBytes;
  atd.data = lengthened({.extendTo = layouts::kEarlyBias + lengthOf(atdLengthBytes),
                         .entryRun = entryRun,
                         .tail = tail});
  walk.blocks[static_cast<std::size_t>(BlockIndex::atdfrigi)] = firstByteOnly(tags.back());
  return walk;
}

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

// ---- Facts about a walk, for static_assert.

[[nodiscard]] constexpr std::uint32_t recordsFor(std::uint32_t dataBytes) {
  return (dataBytes + kRecordSize - 1) / kRecordSize;
}

// The ATDbckup data length that the walk's ATDbckup header announces, above `bias`.
[[nodiscard]] constexpr std::uint32_t announcedAtdLength(const BlockWalk& walk,
                                                         std::uint32_t bias = layouts::kLateBias) {
  const auto& bytes = walk.block(BlockIndex::atdbckup).lengthBytes;
  return bytes ? bias + lengthOf(*bytes) : 0;
}

// Read as 24-bit numbers, the ATDfrigi tag is the ATDbckup tag plus ATDbckup's new data length
// plus 2, in every step from format 7.0 on.
[[nodiscard]] constexpr bool frigiTagFollowsAtd(const BlockWalk& walk,
                                                std::uint32_t atdDataLength) {
  const auto number = [](std::array<std::uint8_t, 3> tag) {
    return static_cast<std::uint32_t>(tag[0] << 16 | tag[1] << 8 | tag[2]);
  };
  return number(walk.block(BlockIndex::atdfrigi).tag) ==
         number(walk.block(BlockIndex::atdbckup).tag) + atdDataLength + 2;
}

// The rules that the walk relies on: ATDfrigi is cut to one byte and nothing else is; only the
// TMxlt blocks are renumbered; a rebuild has its function; every tail fits.
[[nodiscard]] constexpr bool isWellFormed(const BlockWalk& walk) {
  const WalkBlock& frigi = walk.block(BlockIndex::atdfrigi);
  if (frigi.data.kind != DataKind::oneByte || frigi.lengthBytes != lengthBytes(1)) return false;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const DataStep& data = walk.blocks[i].data;
    if (data.kind == DataKind::oneByte && i != static_cast<std::size_t>(BlockIndex::atdfrigi))
      return false;
    if (data.kind == DataKind::renumberCodes && i > static_cast<std::size_t>(BlockIndex::tmxlt4))
      return false;
    if ((data.kind == DataKind::rebuild) != (data.rebuild != nullptr)) return false;
    if (data.kind != DataKind::copy && !data.lengthening.plain()) return false;
    const Lengthening& l = data.lengthening;
    if (!l.tail.empty() || l.entryRun) {
      const std::uint32_t first = l.entryRun ? l.entryRun->offset : l.tail.front().offset;
      if (!l.tailFits(first)) return false;
    }
  }
  return true;
}

// An extension walk from layout `from` to `to`: well formed, ATDbckup lengthened to `to`'s fixed
// length, and its tail inside the new part of a source of `from`'s.
[[nodiscard]] constexpr bool extendsLayout(const BlockWalk& walk, layouts::LayoutId from,
                                           layouts::LayoutId to) {
  const Lengthening& atd = walk.block(BlockIndex::atdbckup).data.lengthening;
  return isWellFormed(walk) && atd.extendTo == layouts::fixedLength(to, layouts::kAtdbckup) &&
         atd.tailFits(layouts::fixedLength(from, layouts::kAtdbckup));
}

}  // namespace convert
