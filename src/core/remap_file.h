// The remap list of the TMxlt blocks, read from the text file "tm_data.c" in the remap-file
// directory. The file lies outside the library, so it is read as untrusted input: one triple
// per line, each checked before it is used, with bounded work per line and per list.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "memory_file.h"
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

// The remap-file directory of the loaded library (its ConverterContext): empty when the library
// is loaded, set by set_remap_dir. A copy of the caller's text of any length; null or "" empties
// it again.
void setRemapDirectory(const char* directory);

// "<directory>/tm_data.c"; "/tm_data.c" while the directory is empty.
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
//
// The file is read once per conversion, as far as its lines hold triples (at most
// kRemapFilePasses of them), and its list then serves every TMxlt block. A triple that would make
// a block's remap write more than kRemapFileBlockEnd bytes ends the list there, since every block
// walks the list from its first triple: the plan holds the triples before it.
class RemapFileList {
 public:
  // Why the list ended where it did.
  enum class End : std::uint8_t {
    endOfFile,     // the file ends (or holds only white space after the list)
    notTriple,     // a line that is no triple of the line form
    tooLong,       // a line longer than kRemapFileLineLimit bytes, blank lines before it included
    zeroCount,     // a triple with the count 0, a list's end marker
    outsideBlock,  // a triple that reaches beyond kRemapFileBlockEnd
    blockFull,     // a triple that would make a block's remap write more than kRemapFileBlockEnd
    passes,        // kRemapFilePasses lines were taken: no further line is read
    readError,     // a read of the file failed
  };

  // How the lines are read; both ways give the same list, the same end and the same bytes read.
  enum class LineReading : std::uint8_t {
    // A line of the common form (offsets of one to four hexadecimal digits, a count of one to
    // five decimal ones, no blanks before it) read in one go where it lies in the bytes held,
    // any other through the scanner.
    commonLines,
    scannerOnly,  // every line a character at a time through the scanner
  };

  RemapFileList() = default;
  // Reads `path`, as read() does.
  explicit RemapFileList(const std::string& path) { read(path); }

  // Opens `path` if it names a regular file (a device or a pipe is no remap file, and opening
  // one could wait for ever) and reads its triples in place of those read before; the buffers
  // are kept, so a list that serves every call allocates only on the first.
  void read(const std::string& path, LineReading reading = LineReading::commonLines);
  // Reads the triples of `text`, the bytes of a remap file given in memory, as read() reads
  // those of a file holding them; the list is then open, and never unreadable.
  void readText(std::span<const std::uint8_t> text, LineReading reading = LineReading::commonLines);

  [[nodiscard]] bool isOpen() const { return open_; }
  // True when a read of the file failed (or its close did): then the list is not the file's,
  // unlike the empty list of a file that does not exist or does not open.
  [[nodiscard]] bool unreadable() const { return unreadable_; }
  [[nodiscard]] std::span<const RemapTriple> triples() const { return plan_.triples(); }
  // The list made ready for the remap of a block.
  [[nodiscard]] const RemapPlan& plan() const { return plan_; }

  // Where and why the list ended: the number of the line (from 1) that ended it, and the reason.
  // At the end of the file the line is the one after the file's last; after kRemapFilePasses
  // lines, the one after the last taken.
  [[nodiscard]] std::uint32_t endLine() const { return endLine_; }
  [[nodiscard]] End endReason() const { return endReason_; }
  // The file's bytes up to the end of the list's last line: a file of just these bytes gives the
  // same list.
  [[nodiscard]] std::span<const std::uint8_t> listText() const {
    return {text_.data(), listBytes_};
  }
  // How many bytes of the file were read, at most kRemapFilePasses lines of
  // kRemapFileLineLimit bytes.
  [[nodiscard]] std::size_t bytesRead() const { return bytesRead_; }

 private:
  // Empties the list and what it says of its end.
  void clear();
  // The triples of the text, from its first line on; `Text` is the file's bytes as this file's
  // reader takes them (defined and used in remap_file.cpp only).
  template <class Text>
  void readTriples(Text& fileText, LineReading reading);
  // Sets endLine_ and endReason_ for a list that ended at the line starting at byte `lineStart`
  // of the bytes read, or at their end.
  void noteEnd(End reason, std::size_t lineStart);

  bool open_ = false;
  bool unreadable_ = false;
  std::uint32_t endLine_ = 0;
  End endReason_ = End::endOfFile;
  std::size_t listBytes_ = 0;
  std::size_t bytesRead_ = 0;
  ByteBuffer text_;  // the bytes read of the file
  RemapPlan plan_;
};

}  // namespace convert
