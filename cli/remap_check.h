// What a remap file carries, worked out before any step runs: the file is read by the library's
// own reader (one grammar, the same end of the list and the same read limits as cnvrt3), and the
// list is walked over the TMxlt blocks of the file that cnvrt3 will read, the way cnvrt3's remap
// loop walks it (zeros over the destination's gaps, the source's gaps dropped, the copies, the
// result cut to whole TMxlt records). A source byte that no copy takes into the kept part of the
// block is lost.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "block_scan.h"
#include "layouts.h"
#include "remap_file.h"

namespace blockconv {

inline constexpr std::size_t kTmxltBlocks = 4;

// The four TMxlt blocks of the file that cnvrt3 reads: their data lengths, and whether its
// compression mark is 0 (then cnvrt3 stops each remap at the block's read limit).
struct TmxltSource {
  std::array<std::uint32_t, kTmxltBlocks> lengths{};
  bool readLimits = true;
};

// The TMxlt blocks of `scan`, as the file itself holds them.
TmxltSource tmxltOf(const Scan& scan);
// The TMxlt records of a file, a short last one counted.
std::uint32_t tmxltRecords(const Scan& scan);

// The TMxlt blocks of the file that cnvrt3 reads on a route from IN: the expansion and the steps
// before cnvrt3 (the restore conversions) copy each TMxlt block's data as it stands, and the
// expansion clears the compression mark.
TmxltSource tmxltBeforeCnvrt3(const Scan& in);

// One TMxlt block under the list.
struct TmxltCarry {
  std::uint32_t length = 0;       // the source's data bytes
  std::uint32_t carried = 0;      // of them, those that reach the kept part of the result
  std::uint32_t records = 0;      // the source's records (a short last one counts)
  std::uint32_t recordsKept = 0;  // records whose every byte is carried
  std::uint32_t written = 0;      // the result's data bytes, whole records
};

// The remap file as the tool checks it, and the list that every converter context is given.
class RemapCheck {
 public:
  // Reads the file; `name` is how the user wrote it, for messages.
  RemapCheck(const std::filesystem::path& path, std::string name);

  // Empty when the file could be read; else why not ("e.c: not a regular file").
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::size_t triples() const { return list_.triples().size(); }
  [[nodiscard]] const convert::RemapFileList& list() const { return list_; }

  // What the list carries of each TMxlt block of `source`.
  [[nodiscard]] std::array<TmxltCarry, kTmxltBlocks> carry(const TmxltSource& source) const;

  // Empty when the list may be used on `source`: it holds a triple, the kept TMxlt records fit
  // the 3.0 layout, and (unless `allowLoss`) it carries every byte of the source's TMxlt data.
  // Otherwise the refusal: the blocks, the bytes and records dropped, and where the list ended.
  [[nodiscard]] std::string refusal(const TmxltSource& source, bool allowLoss) const;

  // "tm_data.c: 185 triples; carries 134 of 134 records"
  [[nodiscard]] std::string summary(const TmxltSource& source) const;
  // For -v: where the list ends, and how much of the file was read and makes the list.
  [[nodiscard]] std::string details() const;
  // Where the list ended and why, in words: "the list ends at line 2: no triple ...".
  [[nodiscard]] std::string ending() const;

 private:
  std::string name_;
  std::string error_;
  std::uint64_t fileSize_ = 0;
  convert::RemapFileList list_;
};

// The example remap file as this installation has it: beside the installed tool in the
// documentation's examples directory, else in the source tree of a build, else where the
// installation would put it.
std::string exampleRemapPath();

// 134 -> "134", 22656 -> "22,656".
std::string grouped(std::uint64_t value);

}  // namespace blockconv
