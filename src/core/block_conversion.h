// The run that the table-driven two-path conversions to formats 1.4 and 4.0 to 6.1 share: the eight blocks in
// blockOrder, each header restamped, six blocks' data copied and filled, ATDbckup handed to the
// conversion's own step, ATDfrigi cut to its first data byte. The source is deleted only after
// the destination was written and closed without error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "block_file.h"
#include "memory_file.h"
#include "cut_to_one_byte.h"

namespace convert {

// The constant part of one conversion.
struct BlockConversion {
  std::array<std::array<std::uint8_t, 3>, kBlockCount> tags;  // blockTag bytes, in blockOrder
  std::array<std::uint8_t, 2> formatId;        // fileHeader bytes 54, 55
  std::array<std::uint8_t, 2> atdLengthBytes;  // ATDbckup header bytes 4, 5
  std::uint8_t fillByte;                       // after the data of the six copied blocks
  std::uint8_t oneByteFill = 0;                // after ATDfrigi's one data byte
};

// What the ATDbckup step is told: the source header's dataLength and byte 52 of the source's
// fileHeader (its compression mark).
struct AtdSource {
  std::uint16_t dataLength;
  std::uint8_t compressionMark;
};

// A complete run: the ATDbckup step's result, and the result of deleting the source (0 deleted,
// -1 not).
struct ConversionOutcome {
  std::int32_t atdResult;
  std::int32_t removal;
};

// ATDfrigi keeps one data byte and its length becomes 1.
inline constexpr std::array<std::uint8_t, 2> kOneByteLength{0, 1};

// `rebuildAtd(source, destination, AtdSource)` runs with the source at ATDbckup's first data byte
// and the destination just after the new header; it leaves the destination at the place of the
// next header and yields its result, or nothing to stop the run. Nothing is yielded when both
// paths name one file (then nothing is touched), a file does not open, a block name is missing,
// the source ends inside a header, or the destination was not written in full.
template <class RebuildAtd>
std::optional<ConversionOutcome> convertBlocks(const char* srcPath, const char* dstPath,
                                               const BlockConversion& conversion,
                                               RebuildAtd&& rebuildAtd) {
  if (sameFile(srcPath, dstPath)) return std::nullopt;
  InputFile source(srcPath);
  if (!source) return std::nullopt;
  OutputFile destination(dstPath);
  if (!destination) return std::nullopt;

  std::uint8_t compressionMark = 0;
  std::int32_t atdResult = 0;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const auto block = static_cast<BlockIndex>(i);
    if (!findBlock(source, block)) return std::nullopt;
    HeaderBytes header;
    if (!readHeader(source, header)) return std::nullopt;
    HeaderStamp stamp;
    stamp.tag = conversion.tags[i];
    if (block == BlockIndex::tmxlt1) {
      compressionMark = header[BlockHeader::compressionMark];
      stamp.formatId = conversion.formatId;
      stamp.clearVersionText = true;
    } else if (block == BlockIndex::atdbckup) {
      stamp.length = conversion.atdLengthBytes;
    }
    writeHeader(destination, header, stamp);

    if (block == BlockIndex::atdbckup) {
      const std::optional<std::int32_t> result =
          rebuildAtd(source, destination, AtdSource{dataLengthOf(header), compressionMark});
      if (!result) return std::nullopt;
      atdResult = *result;
    } else if (block == BlockIndex::atdfrigi) {
      if (!cutToOneByte(source, destination, kOneByteLength, conversion.oneByteFill)) return std::nullopt;
    } else {
      copyWithFill(source, destination, dataLengthOf(header), conversion.fillByte);
    }
  }
  // The input closes clean only when every read succeeded (not merely met the end), the
  // output only when every write did.
  if (!source.close() || !destination.close()) return std::nullopt;
  return ConversionOutcome{atdResult, removeFile(srcPath)};
}

}  // namespace convert
