#include "block_file_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace convert::test {

Block::Block(std::string name) : name_(std::move(name)) {
  std::copy_n(name_.begin(), std::min<std::size_t>(name_.size(), 8), header_.begin() + 8);
}

Block& Block::lead(std::uint8_t value) { return headerByte(0, value); }

Block& Block::tag(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  header_[1] = a;
  header_[2] = b;
  header_[3] = c;
  return *this;
}

Block& Block::length(std::uint16_t value) {
  length_ = value;
  return *this;
}

Block& Block::data(Bytes bytes) {
  data_ = std::move(bytes);
  return *this;
}

Block& Block::fill(std::uint8_t value) {
  fill_ = value;
  filled_ = true;
  return *this;
}

Block& Block::noFill() {
  filled_ = false;
  return *this;
}

Block& Block::headerByte(std::size_t offset, std::uint8_t value) {
  header_.at(offset) = value;
  return *this;
}

Block& Block::falseStart() { return headerByte(7, static_cast<std::uint8_t>(name_.at(0))); }

Block& Block::junkAfter(Bytes bytes) {
  junk_ = std::move(bytes);
  return *this;
}

std::array<std::uint8_t, 128> Block::header() const {
  auto header = header_;
  const auto length = length_.value_or(static_cast<std::uint16_t>(data_.size() & 0xFFFF));
  header[4] = static_cast<std::uint8_t>(length >> 8);
  header[5] = static_cast<std::uint8_t>(length & 0xFF);
  return header;
}

void Block::appendTo(Bytes& out) const {
  const auto h = header();
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), data_.begin(), data_.end());
  if (filled_) {
    for (std::size_t n = data_.size(); n % 128 != 0; ++n) out.push_back(fill_);
  }
  out.insert(out.end(), junk_.begin(), junk_.end());
}

BlockFile BlockFile::standard(std::uint32_t atdLength) {
  BlockFile file;
  const std::pair<const char*, std::size_t> blocks[] = {
      {"TMxlt1", 300},  {"TMxlt2", 256},         {"TMxlt3", 129},   {"TMxlt4", 1},
      {"TMbckup", 500}, {"ATDbckup", atdLength}, {"TMMbckup", 257}, {"ATDfrigi", 40},
  };
  std::uint8_t seed = 1;
  for (const auto& [name, size] : blocks) file.add(Block(name).data(patternData(size, seed++)));
  return file;
}

BlockFile& BlockFile::add(Block block) {
  blocks_.push_back(std::move(block));
  return *this;
}

Block& BlockFile::block(const std::string& name) {
  const auto it = std::find_if(blocks_.begin(), blocks_.end(),
                               [&](const Block& b) { return b.name() == name; });
  if (it == blocks_.end()) throw std::out_of_range("no block " + name);
  return *it;
}

Block& BlockFile::fileHeader() { return blocks_.at(0); }

BlockFile& BlockFile::without(const std::string& name) {
  std::erase_if(blocks_, [&](const Block& b) { return b.name() == name; });
  return *this;
}

BlockFile& BlockFile::formatId(std::uint8_t byte54, std::uint8_t byte55) {
  fileHeader().headerByte(54, byte54).headerByte(55, byte55);
  return *this;
}

BlockFile& BlockFile::versionText(const std::string& text) {
  for (std::size_t i = 0; i < 11; ++i)
    fileHeader().headerByte(56 + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  return *this;
}

BlockFile& BlockFile::compressionMark(std::size_t offset, std::uint8_t value) {
  fileHeader().headerByte(offset, value);
  return *this;
}

BlockFile& BlockFile::leading(Bytes bytes) {
  leading_ = std::move(bytes);
  return *this;
}

BlockFile& BlockFile::truncate(std::size_t size) {
  truncate_ = size;
  return *this;
}

Bytes BlockFile::bytes() const {
  Bytes out = leading_;
  for (const auto& block : blocks_) block.appendTo(out);
  if (truncate_ && *truncate_ < out.size()) out.resize(*truncate_);
  return out;
}

void BlockFile::writeTo(const std::filesystem::path& path) const { writeFile(path, bytes()); }

Bytes patternData(std::size_t size, std::uint8_t seed) {
  // Values 0x80..0xFE and 0: never an ASCII letter, so no block name can appear by chance, and
  // zeros at irregular places for the zero-run code.
  Bytes data(size);
  std::uint32_t state = 0x9E3779B9u * seed + 1;
  for (auto& byte : data) {
    state = state * 1664525u + 1013904223u;
    const auto value = static_cast<std::uint8_t>(state >> 24);
    byte = value < 32 ? 0 : static_cast<std::uint8_t>(0x80 | (value % 0x7F));
  }
  return data;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Bytes bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
    throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace convert::test
