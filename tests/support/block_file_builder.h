// Builds block files field by field for the tests: named headers, named lengths, data, fill, and
// the malformations the readers must survive (junk between blocks, false starts of a name,
// truncation). Nothing here is copied from a real file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace convert::test {

using Bytes = std::vector<std::uint8_t>;

// One block: its 128-byte header, its data and the fill after it.
class Block {
 public:
  explicit Block(std::string name);

  Block& lead(std::uint8_t value);
  Block& tag(std::uint8_t a, std::uint8_t b, std::uint8_t c);
  // Header bytes 4..5. Without it they hold the low 16 bits of the data size, which for ATDbckup
  // is its length above the bias.
  Block& length(std::uint16_t value);
  Block& data(Bytes bytes);
  Block& fill(std::uint8_t value);  // the fill byte up to a whole record (default 0)
  Block& noFill();
  Block& headerByte(std::size_t offset, std::uint8_t value);
  // A false start of the name: header byte 7 holds the name's first letter, so a search that
  // reaches this header misses it.
  Block& falseStart();
  Block& junkAfter(Bytes bytes);  // bytes between this block's fill and the next header

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const Bytes& dataBytes() const { return data_; }
  [[nodiscard]] std::array<std::uint8_t, 128> header() const;
  void appendTo(Bytes& out) const;

 private:
  std::string name_;
  std::array<std::uint8_t, 128> header_{};
  std::optional<std::uint16_t> length_;
  Bytes data_;
  std::uint8_t fill_ = 0;
  bool filled_ = true;
  Bytes junk_;
};

// A whole file: blocks in the order added; the first block's header is the file header.
class BlockFile {
 public:
  BlockFile() = default;

  // Eight blocks in file order with small distinct data (ATDbckup of `atdLength` bytes).
  static BlockFile standard(std::uint32_t atdLength = 65536 + 300);

  BlockFile& add(Block block);
  Block& block(const std::string& name);  // the block added under `name`
  Block& fileHeader();                    // the first block
  [[nodiscard]] std::vector<Block>& blocks() { return blocks_; }
  [[nodiscard]] const std::vector<Block>& blocks() const { return blocks_; }
  BlockFile& without(const std::string& name);

  BlockFile& formatId(std::uint8_t byte54, std::uint8_t byte55);
  BlockFile& versionText(const std::string& text);  // bytes 56..66, NUL padded
  BlockFile& compressionMark(std::size_t offset, std::uint8_t value);
  BlockFile& leading(Bytes bytes);  // bytes before the first header
  BlockFile& truncate(std::size_t size);

  [[nodiscard]] Bytes bytes() const;
  void writeTo(const std::filesystem::path& path) const;

 private:
  Bytes leading_;
  std::vector<Block> blocks_;
  std::optional<std::size_t> truncate_;
};

// Data bytes of a recognisable pattern that never spell a block name.
Bytes patternData(std::size_t size, std::uint8_t seed = 1);

// Files.
Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace convert::test
