#include "block_file.h"

#include <filesystem>
#include <system_error>

namespace convert {

constinit ConverterState converterState{};

namespace {

// Reads until `name` has been matched in full. A byte that breaks a partial match is not tried
// again as the first letter of a new one, so "TTMxlt1" does not match "TMxlt1".
template <class OnByte>
bool matchName(ByteStream& input, std::string_view name, OnByte&& onByte) {
  std::size_t matched = 0;
  while (matched < name.size()) {
    const int byte = input.get();
    if (byte == kEndOfInput) return false;
    onByte(static_cast<std::uint8_t>(byte));
    matched = static_cast<unsigned char>(name[matched]) == byte ? matched + 1 : 0;
  }
  return true;
}

}  // namespace

bool findBlock(ByteStream& input, BlockIndex block) {
  return findBlock(input, block, blockNameOf(block).backStep());
}

bool findBlock(ByteStream& input, BlockIndex block, std::uint32_t backStep) {
  if (!matchName(input, blockNameOf(block).name, [](std::uint8_t) {})) return false;
  return input.seekBy(-static_cast<std::int64_t>(backStep));
}

bool findBlock(ByteStream& input, ByteStream& output, BlockIndex block) {
  const BlockName& name = blockNameOf(block);
  if (!matchName(input, name.name, [&](std::uint8_t byte) { output.put(byte); })) return false;
  const auto back = -static_cast<std::int64_t>(name.backStep());
  return input.seekBy(back) && output.seekBy(back);
}

bool readHeader(ByteStream& input, HeaderBytes& header) {
  for (auto& byte : header) {
    const int value = input.get();
    if (value == kEndOfInput) return false;
    byte = static_cast<std::uint8_t>(value);
  }
  return true;
}

void writeHeader(ByteStream& output, HeaderBytes header, const HeaderStamp& stamp) {
  if (stamp.zeroLeadByte) header[BlockHeader::leadByte] = 0;
  for (std::size_t i = 0; i < stamp.tag.size(); ++i) header[BlockHeader::blockTag + i] = stamp.tag[i];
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

std::optional<std::uint16_t> rewriteHeader(ByteStream& input, ByteStream& output,
                                           const HeaderStamp& stamp) {
  HeaderBytes header;
  if (!readHeader(input, header)) return std::nullopt;
  writeHeader(output, header, stamp);
  return dataLengthOf(header);
}

bool writeLengthBehind(ByteStream& output, std::uint32_t written,
                       std::array<std::uint8_t, 2> length) {
  // Back over the data and the header's bytes 4..127, forward again over bytes 6..127 and the data.
  constexpr std::int64_t kAfterLength = kRecordSize - (BlockHeader::dataLength + 2);
  if (!output.seekBy(-(static_cast<std::int64_t>(written) + kAfterLength + 2))) return false;
  output.put(length[0]);
  output.put(length[1]);
  return output.seekBy(static_cast<std::int64_t>(written) + kAfterLength);
}

std::uint32_t writeFill(ByteStream& output, std::uint32_t written, std::uint8_t fillByte) {
  while (written % kRecordSize != 0) {
    output.put(fillByte);
    ++written;
  }
  return written;
}

void copyBytes(ByteStream& input, ByteStream& output, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) output.put(input.readByte());
}

void copyWithFill(ByteStream& input, ByteStream& output, std::uint32_t length,
                  std::uint8_t fillByte) {
  copyBytes(input, output, length);
  writeFill(output, length, fillByte);
}

bool copyToEnd(ByteStream& input, ByteStream& output) {
  for (int byte = input.get(); byte != kEndOfInput; byte = input.get())
    output.put(static_cast<std::uint8_t>(byte));
  return !input.failed();
}

bool sameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::int32_t removeFile(const char* path) { return io::remove(path); }

}  // namespace convert
