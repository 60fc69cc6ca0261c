#include "remap_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "block_file.h"

namespace convert {
namespace {

constexpr const char* kRemapFileName = "/tm_data.c";

// Made on first use: loading the library runs no code of its own for it.
std::string& remapDirectory() {
  static std::string directory;
  return directory;
}

bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isSpace(int c) { return isBlank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int digitValue(int c, std::uint32_t base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value < static_cast<int>(base) ? value : -1;
}

// One line of the file, a character at a time: no buffer, and never more than
// kRemapFileLineLimit characters.
class LineScanner {
 public:
  explicit LineScanner(InputFile& file) : file_(file) {}

  // The character in hand; kEndOfInput at the end of the file.
  [[nodiscard]] int current() const { return current_; }

  // Takes the next character; false when the line has grown too long.
  bool advance() {
    if (left_ == 0) return false;
    --left_;
    current_ = file_.get();
    return true;
  }

  // Passes over blanks; false unless there was at least one.
  bool blanks() {
    if (!isBlank(current_)) return false;
    while (isBlank(current_))
      if (!advance()) return false;
    return true;
  }

  // One or more digits from the character in hand, as a number no greater than
  // kRemapFileBlockEnd: every offset and count of a usable triple is.
  std::optional<std::uint32_t> number(std::uint32_t base) {
    std::uint32_t value = 0;
    bool any = false;
    for (int digit = digitValue(current_, base); digit >= 0; digit = digitValue(current_, base)) {
      value = value * base + static_cast<std::uint32_t>(digit);
      if (value > kRemapFileBlockEnd) return std::nullopt;
      any = true;
      if (!advance()) return std::nullopt;
    }
    if (!any) return std::nullopt;
    return value;
  }

  // "0x" and hexadecimal digits.
  std::optional<std::uint32_t> hexNumber() {
    if (current_ != '0' || !advance() || current_ != 'x' || !advance()) return std::nullopt;
    return number(16);
  }

 private:
  InputFile& file_;
  std::uint32_t left_ = kRemapFileLineLimit;
  int current_ = kEndOfInput;
};

}  // namespace

void setRemapDirectory(const char* directory) {
  if (directory == nullptr) {
    remapDirectory().clear();
    remapDirectory().shrink_to_fit();
  } else {
    remapDirectory() = directory;
  }
}

std::string remapFilePath() { return remapDirectory() + kRemapFileName; }

namespace {

// One line of the file as a triple; nothing when the line is no triple.
std::optional<RemapTriple> readLine(InputFile& file) {
  LineScanner line(file);
  do {
    if (!line.advance()) return std::nullopt;
  } while (isSpace(line.current()));
  if (line.current() == kEndOfInput) return std::nullopt;

  const std::optional<std::uint32_t> source = line.hexNumber();
  if (!source || !line.blanks()) return std::nullopt;
  const std::optional<std::uint32_t> destination = line.hexNumber();
  if (!destination || !line.blanks()) return std::nullopt;
  const std::optional<std::uint32_t> count = line.number(10);
  if (!count) return std::nullopt;
  while (isBlank(line.current()) || line.current() == '\r')
    if (!line.advance()) return std::nullopt;
  if (line.current() != '\n' && line.current() != kEndOfInput) return std::nullopt;
  return RemapTriple{*source, *destination, *count};
}

}  // namespace

RemapFileList::RemapFileList(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || error) return;
  // A file that does not open is as one that is not there: the TMxlt blocks get no data.
  InputFile file(path.c_str());
  open_ = file.isOpen();
  if (!open_) return;
  while (triples_.size() < kRemapFilePasses) {
    const std::optional<RemapTriple> triple = readLine(file);
    if (!triple || triple->count == 0 || triple->source + triple->count > kRemapFileBlockEnd ||
        triple->destination + triple->count > kRemapFileBlockEnd)
      break;
    triples_.push_back(*triple);
  }
  // A read error ends the list as the end of the file would; the close tells them apart.
  unreadable_ = !file.close();
}

std::optional<RemapTriple> RemapFileReader::next() {
  if (ended_ || !list_.isOpen()) return std::nullopt;
  if (next_ == list_.triples().size()) {
    ended_ = true;
    return std::nullopt;
  }
  const RemapTriple triple = list_.triples()[next_++];
  // The bytes this triple makes the remap write: zeros over a gap after the copy before (none
  // before the first triple or for an offset behind that copy's end), then its count.
  const std::uint32_t gap = started_ && triple.destination > destinationEnd_
                                ? triple.destination - destinationEnd_
                                : 0;
  if (written_ + gap + triple.count > kRemapFileBlockEnd) {
    ended_ = true;
    return std::nullopt;
  }
  written_ += gap + triple.count;
  started_ = true;
  destinationEnd_ = triple.destination + triple.count;
  return triple;
}

}  // namespace convert
