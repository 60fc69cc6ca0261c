// The frame that the five conversions from format 7.0 to formats 8.0, 8.5, 9.0, 9.1 and 9.2
// share: the walk of the eight blocks in file order, each header restamped, each block's data
// copied, renumbered, lengthened or rebuilt and then filled with zeros to a whole record,
// ATDfrigi cut to its first byte, and the source deleted once the destination is complete.
//
// A conversion is one XSeriesStep of constant tables; runXSeriesStep applies it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "block_file.h"
#include "memory_file.h"

namespace convert {

// Every block of these layouts is filled with zero bytes, and ATDbckup's length lies 0x20000
// above its header's bytes 4..5, in source and destination alike.
inline constexpr std::uint8_t kXSeriesFillByte = 0;
inline constexpr std::uint32_t kXSeriesAtdBias = atdLengthBiasLate;

// TMxlt data of format 7.0: records of 354 bytes, each with 34 six-byte entries from record
// offset 145 on; the first byte of an entry is a code, and the codes 61..64 become 71..74.
inline constexpr std::uint32_t kTmxltRecordSize = 354;
inline constexpr std::uint32_t kTmxltFirstEntry = 145;
inline constexpr std::uint32_t kTmxltEntrySize = 6;
inline constexpr std::uint32_t kTmxltEntryCount = 34;
static_assert(kTmxltFirstEntry + (kTmxltEntryCount - 1) * kTmxltEntrySize == 343);
static_assert(kTmxltFirstEntry + kTmxltEntryCount * kTmxltEntrySize <= kTmxltRecordSize);

[[nodiscard]] constexpr bool isCodeOffset(std::uint32_t recordOffset) {
  return recordOffset >= kTmxltFirstEntry &&
         recordOffset < kTmxltFirstEntry + kTmxltEntryCount * kTmxltEntrySize &&
         (recordOffset - kTmxltFirstEntry) % kTmxltEntrySize == 0;
}
[[nodiscard]] constexpr std::uint8_t renumberedCode(std::uint8_t code) {
  return code >= 61 && code <= 64 ? static_cast<std::uint8_t>(code + 10) : code;
}

// `count` bytes of `value` from `offset`, counted from the block's first data byte, written over
// the data once it is complete.
struct ByteRun {
  std::uint32_t offset;
  std::uint32_t count;
  std::uint8_t value;
};

// Writes a block's data from the source's first data byte on, and yields the count of data
// bytes written (without fill), or nothing when a stream refused a seek.
using DataRebuild = std::optional<std::uint32_t> (*)(InputFile& source, OutputFile& destination);

// The data step of one block. Unless `rebuild` takes its place, the step copies `copyLength`
// bytes (or, without it, the block's data length: the header's bytes 4..5, plus kXSeriesAtdBias
// for ATDbckup), renumbering TMxlt codes when `codePass` is set; writes `zerosAfter` zero bytes,
// and more zero bytes while the data is shorter than `extendTo`; fills to a whole record; and
// then writes the `tail` runs over the data in place.
struct XBlockData {
  std::optional<std::uint32_t> copyLength{};
  bool codePass = false;
  std::uint32_t zerosAfter = 0;
  std::uint32_t extendTo = 0;
  std::span<const ByteRun> tail{};
  DataRebuild rebuild = nullptr;
};

struct XBlock {
  std::array<std::uint8_t, 3> tag{};
  std::optional<std::array<std::uint8_t, 2>> lengthBytes{};  // written over bytes 4..5
  XBlockData data{};
};

struct XSeriesStep {
  std::array<std::uint8_t, 2> formatId{};    // the fileHeader's bytes 54..55
  bool zeroLeadByte = false;                 // byte 0 of every header written as 0
  std::array<XBlock, kBlockCount> blocks{};  // in blockOrder

  [[nodiscard]] constexpr const XBlock& block(BlockIndex index) const {
    return blocks[static_cast<std::size_t>(index)];
  }
};

// ATDfrigi keeps its first data byte: the header says 1, and 127 zero bytes complete the record.
[[nodiscard]] constexpr XBlock firstByteOnly(std::array<std::uint8_t, 3> tag) {
  return {.tag = tag, .lengthBytes = lengthBytes(1), .data = {.copyLength = 1}};
}

// Converts `srcPath` into `dstPath` by `step`. 0 when the paths name one file (nothing is
// touched), when a file cannot be opened, when the source ends before a block's name or inside a
// header, or when the destination could not be written in full (the source stays); otherwise the
// result of deleting the source, 0 or -1.
std::int32_t runXSeriesStep(const char* srcPath, const char* dstPath, const XSeriesStep& step);

// ---- Facts about a step, for static_assert.

[[nodiscard]] constexpr std::uint32_t lengthOf(std::array<std::uint8_t, 2> bytes) {
  return static_cast<std::uint32_t>(bytes[0] << 8 | bytes[1]);
}

// The ATDbckup data length that the step's ATDbckup header announces.
[[nodiscard]] constexpr std::uint32_t announcedAtdLength(const XSeriesStep& step) {
  const auto& bytes = step.block(BlockIndex::atdbckup).lengthBytes;
  return bytes ? kXSeriesAtdBias + lengthOf(*bytes) : 0;
}

// Data bytes written, before the fill, for a copy of `copied` bytes.
[[nodiscard]] constexpr std::uint32_t dataWritten(const XBlockData& data, std::uint32_t copied) {
  return std::max(copied + data.zerosAfter, data.extendTo);
}

[[nodiscard]] constexpr std::uint32_t recordsFor(std::uint32_t dataBytes) {
  return (dataBytes + kRecordSize - 1) / kRecordSize;
}

// Read as 24-bit numbers, the ATDfrigi tag is the ATDbckup tag plus ATDbckup's new data length
// plus 2, in every step of the series.
[[nodiscard]] constexpr bool frigiTagFollowsAtd(const XSeriesStep& step,
                                                std::uint32_t atdDataLength) {
  const auto number = [](std::array<std::uint8_t, 3> tag) {
    return static_cast<std::uint32_t>(tag[0] << 16 | tag[1] << 8 | tag[2]);
  };
  return number(step.block(BlockIndex::atdfrigi).tag) ==
         number(step.block(BlockIndex::atdbckup).tag) + atdDataLength + 2;
}

// The rules that the frame relies on: ATDfrigi is cut to one byte; a rebuild or a code pass is
// the whole data step, and only the TMxlt blocks are renumbered; every tail run lies inside the
// data that the step always writes, so a patch never reaches past it.
[[nodiscard]] constexpr bool isWellFormed(const XSeriesStep& step) {
  const XBlock& frigi = step.block(BlockIndex::atdfrigi);
  if (frigi.lengthBytes != lengthBytes(1) || frigi.data.copyLength != 1u || frigi.data.codePass ||
      frigi.data.zerosAfter != 0 || frigi.data.extendTo != 0 || !frigi.data.tail.empty() ||
      frigi.data.rebuild != nullptr)
    return false;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const XBlockData& data = step.blocks[i].data;
    const bool plain =
        !data.copyLength && data.zerosAfter == 0 && data.extendTo == 0 && data.tail.empty();
    if (data.rebuild != nullptr && (data.codePass || !plain)) return false;
    if (data.codePass && (!plain || i > static_cast<std::size_t>(BlockIndex::tmxlt4))) return false;
    for (const ByteRun& run : data.tail)
      if (run.count == 0 || run.offset + run.count > data.extendTo) return false;
  }
  return true;
}

}  // namespace convert
