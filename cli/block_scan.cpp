#include "block_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "tool_fs.h"

namespace blockconv {
namespace layouts = convert::layouts;
namespace {

namespace BlockHeader = layouts::BlockHeader;
constexpr std::size_t kRecord = layouts::kRecordSize;

[[nodiscard]] std::size_t roundUp(std::size_t n) { return (n + kRecord - 1) / kRecord * kRecord; }

// The header of `name` at or after `from`: where the blocks laid out one after another put it,
// else the first occurrence of the name, as the library's search finds it.
std::optional<std::size_t> findHeader(std::string_view bytes, std::string_view name,
                                      std::size_t expected, std::size_t from) {
  if (expected + BlockHeader::blockName + name.size() <= bytes.size() &&
      bytes.substr(expected + BlockHeader::blockName, name.size()) == name)
    return expected;
  const std::size_t at = bytes.find(name, from + BlockHeader::blockName);
  if (at == std::string_view::npos || at < BlockHeader::blockName) return std::nullopt;
  return at - BlockHeader::blockName;
}

}  // namespace

std::string hexFormat(std::int32_t formatId) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(formatId));
  return text;
}

std::string describeKind(ScanKind kind) {
  switch (kind) {
    case ScanKind::unreadable:
      return "cannot be read";
    case ScanKind::notBlockFile:
      return "not a block file";
    case ScanKind::truncated:
      return "truncated";
    case ScanKind::blockFile:
      break;
  }
  return "a block file";
}

std::string describeLayout(const layouts::Layout& layout) {
  return std::string(layout.name) + " (format " + hexFormat(layout.formatId) + ")";
}

std::string layoutMismatch(const Scan& scan, const layouts::Layout& layout) {
  if (!scan.ok()) return scan.reason;
  if (scan.formatId != layout.formatId)
    return "format id " + hexFormat(scan.formatId) + " in bytes 54..55, " +
           std::string(layout.name) + " has " + hexFormat(layout.formatId);
  for (std::size_t i = 0; i < layouts::kBlockCount; ++i) {
    const FoundBlock& block = scan.blocks[i];
    const layouts::BlockRule& rule = layout.blocks[i];
    if (rule.accepts(block.length)) continue;
    std::string expected;
    if (rule.fixed) {
      expected = std::to_string(rule.length);
      if (rule.alternate != 0) expected += " or " + std::to_string(rule.alternate);
    } else {
      expected = "whole records of " + std::to_string(rule.unit) + " bytes, at most " +
                 std::to_string(rule.maxLength);
    }
    return std::string(block.name) + " at offset " + std::to_string(block.offset) + ": " +
           std::string(layout.name) + " has " + expected + " data bytes, found " +
           std::to_string(block.length);
  }
  return {};
}

// The file is opened without waiting (a FIFO in its place would keep the open waiting for a
// writer) and read only when what was opened is a regular file.
std::optional<std::vector<std::uint8_t>> readForScan(const std::filesystem::path& path,
                                                     Scan& scan) {
  const sys::Descriptor file{sys::openToRead(path)};
  sys::Look info;
  if (file.fd < 0 || !sys::lookAt(file.fd, info)) {
    scan.reason = sys::errorText(errno);
    return std::nullopt;
  }
  if (info.kind != sys::Kind::regular) {
    scan.reason = "not a regular file";
    return std::nullopt;
  }
  sys::makeBlocking(file.fd);
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(info.size, kLargestBlockFile) + 1);
  std::vector<std::uint8_t> bytes(want);
  const auto got = sys::readFull(file.fd, bytes.data(), want);
  if (got < 0) {
    scan.reason = "read error: " + sys::errorText(errno);
    return std::nullopt;
  }
  // A file that grew while it was read: what was read stands.
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

Scan scanFile(const std::filesystem::path& path) {
  Scan scan;
  const auto read = readForScan(path, scan);
  return read ? scanBytes(*read) : scan;
}

namespace {

[[nodiscard]] std::uint8_t byteAt(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint8_t>(bytes[offset]);
}

// The first header: the format id and the compression mark it holds when it names TMxlt1. False,
// with the kind and the reason, for a file that cannot be a block file.
bool readFirstHeader(std::string_view bytes, Scan& scan) {
  if (bytes.size() > kLargestBlockFile) {
    scan.kind = ScanKind::notBlockFile;
    scan.reason =
        "larger than any block file (more than " + std::to_string(kLargestBlockFile) + " bytes)";
    return false;
  }
  const std::string_view first = layouts::kBlockNames[0];
  const bool named = bytes.size() >= BlockHeader::blockName + first.size() &&
                     bytes.substr(BlockHeader::blockName, first.size()) == first;
  if (named && bytes.size() > BlockHeader::formatId + 1) {
    scan.formatId =
        byteAt(bytes, BlockHeader::formatId) << 4 | byteAt(bytes, BlockHeader::formatId + 1);
    scan.markOffset = static_cast<std::uint8_t>(layouts::markOffsetOf(scan.formatId));
    scan.mark = byteAt(bytes, scan.markOffset);
  }
  if (bytes.size() < kRecord) {
    scan.kind = named ? ScanKind::truncated : ScanKind::notBlockFile;
    scan.reason = std::string(named ? "ends inside the TMxlt1 header at offset 0 ("
                                    : "shorter than one block header (") +
                  std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  if (!named) {
    scan.kind = ScanKind::notBlockFile;
    scan.reason = "no TMxlt1 header at offset 0";
    return false;
  }
  return true;
}

// The eight blocks in order, each header where the one before it ends or else where its name is
// found next, with their data lengths. False, truncated with the reason, when the file ends first.
bool walkBlocks(std::string_view bytes, Scan& scan) {
  const std::uint32_t bias = layouts::atdBiasOf(scan.formatId);
  // Offsets within a file of at most kLargestBlockFile bytes.
  std::size_t expected = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < layouts::kBlockCount; ++i) {
    const std::string_view name = layouts::kBlockNames[i];
    const auto header = findHeader(bytes, name, expected, from);
    if (!header || *header + kRecord > bytes.size()) {
      scan.kind = ScanKind::truncated;
      scan.reason = header
                        ? "ends inside the " + std::string(name) + " header at offset " +
                              std::to_string(*header)
                        : "no " + std::string(name) + " block after offset " + std::to_string(from);
      return false;
    }
    FoundBlock block{name, *header, 0, 0};
    block.headerLength =
        static_cast<std::uint16_t>(byteAt(bytes, *header + BlockHeader::dataLength) << 8 |
                                   byteAt(bytes, *header + BlockHeader::dataLength + 1));
    block.length = block.headerLength + (i == layouts::kAtdbckup ? bias : 0);
    scan.blocks.push_back(block);
    expected = *header + kRecord + roundUp(block.length);
    from = *header + kRecord;
  }
  // Expanded data must be there in full, fill included; compressed data is shorter than its
  // length and cannot be measured without expanding it.
  if (!scan.compressed() && expected > bytes.size()) {
    const FoundBlock& last = scan.blocks.back();
    scan.kind = ScanKind::truncated;
    scan.reason = std::string(last.name) + " at offset " + std::to_string(last.offset) + " holds " +
                  std::to_string(last.length) + " data bytes and fill to offset " +
                  std::to_string(expected) + ", the file ends at " + std::to_string(bytes.size());
    return false;
  }
  return true;
}

// The first layout of the file's format id that its blocks keep; else why the first of them
// refuses it, or that no layout has the format id.
void matchLayout(Scan& scan) {
  for (const layouts::Layout& layout : layouts::kLayouts) {
    if (layout.formatId != scan.formatId) continue;
    std::string off = layoutMismatch(scan, layout);
    if (off.empty()) {
      scan.layout = &layout;
      scan.mismatch.clear();
      break;
    }
    if (scan.mismatch.empty()) scan.mismatch = std::move(off);
  }
  if (scan.layout == nullptr && scan.mismatch.empty())
    scan.mismatch = "no layout has format id " + hexFormat(scan.formatId);
}

}  // namespace

Scan scanBytes(std::span<const std::uint8_t> data) {
  Scan scan;
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  scan.size = bytes.size();
  if (!readFirstHeader(bytes, scan) || !walkBlocks(bytes, scan)) return scan;
  scan.kind = ScanKind::blockFile;
  matchLayout(scan);
  return scan;
}

}  // namespace blockconv
