#include "block_file.h"

#include <algorithm>
#include <cstring>

namespace convert {

constinit ConverterState converterState{};

namespace {

// Reads until `name` has been matched in full, handing every byte read to `onBytes` in spans.
// A byte that breaks a partial match is not tried again as the first letter of a new one, so
// "TTMxlt1" does not match "TMxlt1". The search runs over the bytes in memory a span at a time.
template <class OnBytes>
bool matchName(InputFile& input, std::string_view name, OnBytes&& onBytes) {
  const auto first = static_cast<std::uint8_t>(name[0]);
  std::size_t matched = 0;
  while (true) {
    const std::span<const std::uint8_t> bytes = input.peek(kInputWindowSize);
    if (bytes.empty()) {
      input.drop(1);  // meets the end
      return false;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (matched == 0) {
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(bytes.data() + i, first, bytes.size() - i));
        if (found == nullptr) {
          i = bytes.size();
          break;
        }
        i = static_cast<std::size_t>(found - bytes.data()) + 1;
        matched = 1;
      } else {
        matched = static_cast<std::uint8_t>(name[matched]) == bytes[i] ? matched + 1 : 0;
        ++i;
      }
      if (matched == name.size()) break;
    }
    onBytes(bytes.first(i));
    input.advance(i);
    if (matched == name.size()) return true;
  }
}

}  // namespace

bool findBlock(InputFile& input, BlockIndex block) {
  return findBlock(input, block, blockNameOf(block).backStep());
}

bool findBlock(InputFile& input, BlockIndex block, std::uint32_t backStep) {
  if (!matchName(input, blockNameOf(block).name, [](std::span<const std::uint8_t>) {}))
    return false;
  return input.seekBy(-static_cast<std::int64_t>(backStep));
}

bool findBlock(InputFile& input, OutputFile& output, BlockIndex block) {
  const BlockName& name = blockNameOf(block);
  if (!matchName(input, name.name,
                 [&](std::span<const std::uint8_t> bytes) { output.putBytes(bytes); }))
    return false;
  const auto back = -static_cast<std::int64_t>(name.backStep());
  return input.seekBy(back) && output.seekBy(back);
}

bool readHeader(InputFile& input, HeaderBytes& header) {
  const std::span<const std::uint8_t> bytes = input.peek(header.size());
  if (bytes.size() == header.size()) {
    std::copy(bytes.begin(), bytes.end(), header.begin());
    input.advance(header.size());
    return true;
  }
  // Across the end of a window, or at the end of the input.
  for (auto& byte : header) {
    const int value = input.get();
    if (value == kEndOfInput) return false;
    byte = static_cast<std::uint8_t>(value);
  }
  return true;
}

void writeHeader(OutputFile& output, HeaderBytes header, const HeaderStamp& stamp) {
  if (stamp.zeroLeadByte) header[BlockHeader::leadByte] = 0;
  for (std::size_t i = 0; i < stamp.tag.size(); ++i)
    header[BlockHeader::blockTag + i] = stamp.tag[i];
  if (stamp.length) {
    header[BlockHeader::dataLength] = (*stamp.length)[0];
    header[BlockHeader::dataLength + 1] = (*stamp.length)[1];
  }
  if (stamp.formatId) {
    header[BlockHeader::formatId] = (*stamp.formatId)[0];
    header[BlockHeader::formatId + 1] = (*stamp.formatId)[1];
  }
  if (stamp.clearVersionText) {
    // The version text and the byte after it.
    for (std::size_t i = BlockHeader::versionText; i <= BlockHeader::versionText + 11; ++i)
      header[i] = 0;
  }
  output.putBytes(header);
}

std::optional<std::uint16_t> rewriteHeader(InputFile& input, OutputFile& output,
                                           const HeaderStamp& stamp) {
  HeaderBytes header;
  if (!readHeader(input, header)) return std::nullopt;
  writeHeader(output, header, stamp);
  return dataLengthOf(header);
}

bool writeLengthBehind(OutputFile& output, std::uint32_t written,
                       std::array<std::uint8_t, 2> length) {
  // Header bytes 4..5 stand `written` data bytes and the header's bytes 4..127 behind.
  constexpr std::int64_t kFromLength = kRecordSize - BlockHeader::dataLength;
  const std::int64_t here = output.position();
  if (!output.seekTo(here - (static_cast<std::int64_t>(written) + kFromLength))) return false;
  output.putBytes(length);
  return output.seekTo(here);
}

std::uint32_t writeFill(OutputFile& output, std::uint32_t written, std::uint8_t fillByte) {
  const std::uint32_t fill = (kRecordSize - written % kRecordSize) % kRecordSize;
  output.putRun(fillByte, fill);
  return written + fill;
}

void copyBytes(InputFile& input, OutputFile& output, std::uint32_t count) {
  while (count > 0) {
    const std::span<const std::uint8_t> bytes = input.peek(count);
    if (bytes.empty()) {
      // Past the end every byte reads as 0xFF.
      input.drop(count);
      output.putRun(0xFF, count);
      return;
    }
    output.putBytes(bytes);
    input.advance(bytes.size());
    count -= static_cast<std::uint32_t>(bytes.size());
  }
}

void copyWithFill(InputFile& input, OutputFile& output, std::uint32_t length,
                  std::uint8_t fillByte) {
  copyBytes(input, output, length);
  writeFill(output, length, fillByte);
}

std::uint32_t copyLengthened(InputFile& input, OutputFile& output, std::uint32_t length,
                             std::uint32_t lengthenedTo, std::uint8_t fillByte) {
  copyBytes(input, output, length);
  std::uint32_t written = length;
  if (written < lengthenedTo) {
    output.putRun(0, lengthenedTo - written);
    written = lengthenedTo;
  }
  return writeFill(output, written, fillByte);
}

bool copyToEnd(InputFile& input, OutputFile& output) {
  for (auto bytes = input.peek(kInputWindowSize); !bytes.empty();
       bytes = input.peek(kInputWindowSize)) {
    output.putBytes(bytes);
    input.advance(bytes.size());
  }
  input.drop(1);  // meets the end
  return !input.failed();
}

std::int32_t removeFile(const char* path) { return io::remove(path); }

}  // namespace convert
