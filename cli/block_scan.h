// What a file holds, read by the tool itself: the blocks found (by their names, in order, as the
// library's search finds them), their lengths, the compression mark, and the layout of the
// registry that the file has. The library's identification checks answer single questions;
// this answers "which layout is it" and, when it is none, says exactly what is off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layouts.h"

namespace blockconv {

struct FoundBlock {
  std::string_view name;
  std::uint64_t offset = 0;        // of its header
  std::uint16_t headerLength = 0;  // header bytes 4..5
  std::uint32_t length = 0;        // data bytes (ATDbckup's with its bias)
};

enum class ScanKind {
  unreadable,    // could not be opened or read
  notBlockFile,  // no file header of a block file
  truncated,     // a block file that stops before its end
  blockFile,
};

struct Scan {
  ScanKind kind = ScanKind::unreadable;
  std::string reason;  // why it is not (a readable) block file
  std::uint64_t size = 0;
  std::int32_t formatId = -1;
  std::uint8_t markOffset = convert::layouts::kEarlyMark;
  std::uint8_t mark = 0;  // the compression mark at markOffset
  std::vector<FoundBlock> blocks;
  const convert::layouts::Layout* layout = nullptr;  // the layout it has, if any
  std::string mismatch;  // with layout == nullptr: how it differs from its format's layouts

  [[nodiscard]] bool compressed() const { return mark != 0; }
  [[nodiscard]] bool ok() const { return kind == ScanKind::blockFile; }
};

// Larger files are no block file of any layout; the scan reads no more than one byte beyond.
inline constexpr std::uint64_t kLargestBlockFile = 8u << 20;

// Describes the bytes of a file in memory. Never throws for what they hold.
Scan scanBytes(std::span<const std::uint8_t> bytes);
// Reads and describes the file at `path` (at most one byte more than kLargestBlockFile).
Scan scanFile(const std::filesystem::path& path);
// The bytes of the file at `path` as scanFile reads them; nothing, with the reason in `scan`, when
// the file cannot be read.
std::optional<std::vector<std::uint8_t>> readForScan(const std::filesystem::path& path, Scan& scan);

// Empty when `scan` is a block file of `layout`; otherwise what is off: the block, the expected
// and the found length and the offset, or the format id, or a missing block.
std::string layoutMismatch(const Scan& scan, const convert::layouts::Layout& layout);

// "cannot be read", "not a block file", "truncated", "a block file"
std::string describeKind(ScanKind kind);
// "9.2 (format 0x92)"
std::string describeLayout(const convert::layouts::Layout& layout);
std::string hexFormat(std::int32_t formatId);

}  // namespace blockconv
