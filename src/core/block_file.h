// The operations that every converter runs on a block file: finding a block by its name,
// restamping its header, copying and filling its data. The offsets and names they use are the
// layout registry's (block_format.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "layouts.h"
#include "memory_file.h"

namespace convert {

// The frame names the registry's facts of the block file as its own.
using layouts::kRecordSize;
namespace BlockHeader = layouts::BlockHeader;
using layouts::isLateMarkFormat;

// The eight blocks in file order.
enum class BlockIndex : std::uint8_t {
  tmxlt1,
  tmxlt2,
  tmxlt3,
  tmxlt4,
  tmbckup,
  atdbckup,
  tmmbckup,
  atdfrigi,
};
using layouts::kBlockCount;

struct BlockName {
  std::string_view name;
  // How far findBlock steps back after matching the name: the name and the 8 header bytes
  // before it, landing on byte 0 of the header.
  [[nodiscard]] constexpr std::uint32_t backStep() const {
    return static_cast<std::uint32_t>(name.size() + BlockHeader::blockName);
  }
};

// The names as the layout registry lists them, which the blockconv tool shares.
inline constexpr std::array<BlockName, kBlockCount> blockOrder = [] {
  std::array<BlockName, kBlockCount> order{};
  for (std::size_t i = 0; i < kBlockCount; ++i) order[i] = {layouts::kBlockNames[i]};
  return order;
}();
static_assert(blockOrder[0].backStep() == 14 && blockOrder[4].backStep() == 15 &&
              blockOrder[5].backStep() == 16);

// One record of the four TMxlt blocks.
inline constexpr std::uint32_t kTmxltRecordSize =
    static_cast<std::uint32_t>(layouts::kTmxltRecordSize);

[[nodiscard]] constexpr const BlockName& blockNameOf(BlockIndex block) {
  return blockOrder[static_cast<std::size_t>(block)];
}

// ---- Library state, zero when the library is loaded.

struct ConverterState {
  // Set by the expanders when the file they copied was stored uncompressed; read by the first
  // restore conversion, which then creates a TMMbckup block of its own.
  std::int16_t storedUncompressed;
};

extern constinit ConverterState converterState;

// ---- Operations on block files.

// Moves `input` forward to byte 0 of the header of `block`, the first occurrence of its name
// after the current position. False at end of input.
bool findBlock(InputFile& input, BlockIndex block);

// The same search, stepping back `backStep` bytes after the name in place of the block's own
// back step, for work files whose header holds the name elsewhere than at byte 8.
bool findBlock(InputFile& input, BlockIndex block, std::uint32_t backStep);

// The same search, writing every byte read to `output`; on success both streams move back
// together, so the header is written again over its own copy.
bool findBlock(InputFile& input, OutputFile& output, BlockIndex block);

// What rewriteHeader writes in place of the input's bytes.
struct HeaderStamp {
  std::array<std::uint8_t, 3> tag{};
  std::optional<std::array<std::uint8_t, 2>> length;    // replacement for bytes 4..5
  std::optional<std::array<std::uint8_t, 2>> formatId;  // bytes 54..55 of the fileHeader
  bool clearVersionText = false;                        // bytes 56..67 of the fileHeader become 0
  bool zeroLeadByte = false;                            // byte 0 becomes 0
};

using HeaderBytes = std::array<std::uint8_t, kRecordSize>;

// Reads one 128-byte header at the input's position; false when the input ends inside it.
bool readHeader(InputFile& input, HeaderBytes& header);

// Header bytes 4..5 for a length: its low 16 bits, high byte first.
[[nodiscard]] constexpr std::array<std::uint8_t, 2> lengthBytes(std::uint32_t length) {
  return {static_cast<std::uint8_t>(length >> 8 & 0xFF), static_cast<std::uint8_t>(length & 0xFF)};
}

// Header bytes 4..5, high byte first.
[[nodiscard]] constexpr std::uint16_t dataLengthOf(const HeaderBytes& header) {
  return static_cast<std::uint16_t>(header[BlockHeader::dataLength] << 8 |
                                    header[BlockHeader::dataLength + 1]);
}

// Writes `header` with the stamp's bytes in place of its own.
void writeHeader(OutputFile& output, HeaderBytes header, const HeaderStamp& stamp);

// Reads one 128-byte header at the input's position and writes it restamped. Yields the input's
// dataLength, or nothing (and writes nothing) when the input ended inside the header.
std::optional<std::uint16_t> rewriteHeader(InputFile& input, OutputFile& output,
                                           const HeaderStamp& stamp);

// The output stands `written` data bytes after the end of a header it wrote: steps back to that
// header's bytes 4..5, writes `length` there and returns. False when the output refused a seek.
bool writeLengthBehind(OutputFile& output, std::uint32_t written,
                       std::array<std::uint8_t, 2> length);

// Writes `fillByte` until `written` is a multiple of kRecordSize; returns the new count.
std::uint32_t writeFill(OutputFile& output, std::uint32_t written, std::uint8_t fillByte);

// Copies `count` bytes. A byte past the end of the input is copied as 0xFF; the caller asks
// input.atEnd() when that matters.
void copyBytes(InputFile& input, OutputFile& output, std::uint32_t count);

// Copies `length` data bytes and fills to a whole record. A byte past the end of the input is
// copied as 0xFF; the caller asks input.atEnd() when that matters.
void copyWithFill(InputFile& input, OutputFile& output, std::uint32_t length,
                  std::uint8_t fillByte);

// Copies `length` data bytes, writes 0 until `lengthenedTo` bytes are written (nothing when the
// copy is already as long), then fills to a whole record; returns the count written, fill
// included. A byte past the end of the input is copied as 0xFF; the caller asks input.atEnd()
// when that matters.
std::uint32_t copyLengthened(InputFile& input, OutputFile& output, std::uint32_t length,
                             std::uint32_t lengthenedTo, std::uint8_t fillByte);

// Copies every remaining input byte. False when the copy stopped at a read error rather than at
// the end of the input.
bool copyToEnd(InputFile& input, OutputFile& output);

// ---- Files.

// The runtime's file removal, as the converters report it: 0 removed, -1 not removed.
std::int32_t removeFile(const char* path);

}  // namespace convert
