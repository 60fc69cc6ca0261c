// The block file as every layout shares it: a file header followed by eight named blocks, each a
// 128-byte header and its data, filled out to a whole record. The offsets inside a header, the
// block names and ATDbckup's length bias are stated here once; the library's frame and the
// blockconv tool read them here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace convert::layouts {

inline constexpr std::uint32_t kRecordSize = 128;  // one header, and the unit of the fill

// Byte offsets inside a 128-byte block header.
namespace BlockHeader {
inline constexpr std::size_t leadByte = 0;
inline constexpr std::size_t blockTag = 1;      // 3 bytes, stamped per block and target layout
inline constexpr std::size_t dataLength = 4;    // 2 bytes, big-endian
inline constexpr std::size_t blockName = 8;     // 8 bytes, the name from its first byte on
inline constexpr std::size_t idScanFirst = 16;  // fileHeader: bytes 16..32 scanned for 4, 5, 7
inline constexpr std::size_t idScanLast = 32;
inline constexpr std::size_t compressionMark = 52;      // most layouts
inline constexpr std::size_t compressionMarkLate = 53;  // the late-mark formats (layouts.h)
inline constexpr std::size_t formatId = 54;     // fileHeader: 2 bytes, (byte 54 << 4) | byte 55
inline constexpr std::size_t versionText = 56;  // fileHeader: 11 ASCII characters
inline constexpr std::size_t versionTextSize = 11;
}  // namespace BlockHeader

inline constexpr std::size_t kBlockCount = 8;
inline constexpr std::array<std::string_view, kBlockCount> kBlockNames{
    "TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4", "TMbckup", "ATDbckup", "TMMbckup", "ATDfrigi"};
inline constexpr std::size_t kTmbckup = 4;
inline constexpr std::size_t kAtdbckup = 5;
inline constexpr std::size_t kTmmbckup = 6;
inline constexpr std::size_t kAtdfrigi = 7;

inline constexpr std::size_t kTmxltRecordSize = 354;      // one TMxlt record
inline constexpr std::uint32_t kMaxBlockLength = 0xFFFF;  // a 16-bit header length

// ATDbckup is always longer than 65535 bytes: its header holds only the part of its length above
// this bias, 0x20000 in the late-mark formats.
inline constexpr std::uint32_t kEarlyBias = 0x10000;
inline constexpr std::uint32_t kLateBias = 0x20000;

}  // namespace convert::layouts
