// The remap list of the TMxlt blocks, read from the text file "tm_data.c" in the remap-file
// directory. The file lies outside the library, so it is read as untrusted input: one triple
// per line, each checked before it is used, with bounded work per line and per list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "byte_stream.h"
#include "remap.h"

namespace convert {

// The remap of a TMxlt block makes at most this many passes, one line of the file each.
inline constexpr std::uint32_t kRemapFilePasses = 2369;

// A TMxlt block has at most 65535 data bytes, in the source and in "cnvrt3.0" alike (its length
// is 16 bits): no triple of the list may reach beyond them.
inline constexpr std::uint32_t kRemapFileBlockEnd = 0xFFFF;

// The most bytes that one line may take, blank lines before it included. A well-formed line
// needs about 30.
inline constexpr std::uint32_t kRemapFileLineLimit = 256;

// "<directory>/tm_data.c", the directory taken from converterState.remapDirectory up to its
// first NUL or its full size; "/tm_data.c" while the directory is empty.
std::string remapFilePath();

// Reads the triples of one remap file from its first line on. Each line holds a source offset
// and a destination offset in hexadecimal, each written with a leading "0x", and a decimal byte
// count, separated by blanks: "0x1a0 0x1c4 354". Blank lines are passed over; a line may end in
// "\r\n".
//
// The list ends at the end of the file and at the first line that is not such a triple or whose
// triple lies outside the format: a count of 0 (a list's end marker) or above 65535, a triple
// that reaches beyond kRemapFileBlockEnd on either side, or one that would make the block's
// remap write more than kRemapFileBlockEnd bytes. A triple whose offset lies behind the end of
// the copy before it is part of the list: the remap then writes and drops nothing before it and
// copies its count from where the input stands. Nothing after the end is read, so a bad line
// never repeats or distorts the triples before it.
class RemapFileReader {
 public:
  // Opens `path` if it names a regular file: a device or a pipe is no remap file, and opening
  // one could wait for ever.
  explicit RemapFileReader(const std::string& path);

  [[nodiscard]] bool isOpen() const { return file_.isOpen(); }

  // True when the file is there but did not open: a list that cannot be read, unlike a file
  // that does not exist.
  [[nodiscard]] bool unreadable() const { return unreadable_; }

  // Closes the file; true when every read and the close succeeded, so that the triples read
  // were the file's own and not a list cut short by a read error.
  bool close() { return file_.close(); }

  // The next triple, or nothing once the list has ended.
  std::optional<RemapTriple> next();

 private:
  std::optional<RemapTriple> readLine();

  ByteStream file_;
  bool unreadable_ = false;
  bool ended_ = false;
  bool started_ = false;
  std::uint32_t destinationEnd_ = 0;  // of the triple before
  std::uint32_t written_ = 0;         // bytes the remap writes for the triples so far
};

}  // namespace convert
