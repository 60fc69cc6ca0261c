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

// The file's bytes as the scanner takes them: straight from the input's memory, one span at a
// time. The input is read as far as the scanner takes bytes, as a read of one byte at a time
// would read it: a new span is asked for only when the one in hand is used up.
class TextBytes {
 public:
  explicit TextBytes(InputFile& file) : file_(file) {}

  // The next byte, or kEndOfInput at the end of the file (and after it).
  int get() {
    if (next_ != end_) return *next_++;
    return nextSpan();
  }

  // The bytes of the span in hand not yet taken, and a move over the first of them.
  [[nodiscard]] const std::uint8_t* next() const { return next_; }
  [[nodiscard]] const std::uint8_t* end() const { return end_; }
  void skipTo(const std::uint8_t* next) { next_ = next; }

 private:
  int nextSpan() {
    file_.advance(static_cast<std::size_t>(end_ - start_));
    const std::span<const std::uint8_t> bytes = file_.peek(kWholeInputLimit);
    start_ = next_ = bytes.data();
    end_ = bytes.data() + bytes.size();
    return next_ != end_ ? *next_++ : kEndOfInput;
  }

  InputFile& file_;
  const std::uint8_t* start_ = nullptr;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

// The bytes left in the span in hand, for a line read in one go. A byte wanted past the span's
// end reads as the end of the file and marks the span as run out: the line is then read again
// from TextBytes, which goes on into the rest of the file. A line that did not run out took only
// bytes of the span, each the byte that TextBytes would have given, so it reads the same there.
class SpanBytes {
 public:
  SpanBytes(const std::uint8_t* next, const std::uint8_t* end) : next_(next), end_(end) {}

  int get() {
    if (next_ != end_) return *next_++;
    ranOut_ = true;
    return kEndOfInput;
  }

  [[nodiscard]] bool ranOut() const { return ranOut_; }
  [[nodiscard]] const std::uint8_t* next() const { return next_; }

 private:
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  bool ranOut_ = false;
};

// One line of the file, a character at a time from `Bytes`, never more than kRemapFileLineLimit
// of them.
template <class Bytes>
class LineScanner {
 public:
  explicit LineScanner(Bytes& bytes) : bytes_(bytes) {}

  // The character in hand; kEndOfInput at the end of the file.
  [[nodiscard]] int current() const { return current_; }

  // Takes the next character; false when the line has grown too long.
  bool advance() {
    if (left_ == 0) return false;
    --left_;
    current_ = bytes_.get();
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
  Bytes& bytes_;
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

// The three numbers of a line. (Kept apart, not as a RemapTriple: a triple assembled field by
// field and then copied whole waits on the stores of its fields.)
struct LineFields {
  std::uint32_t source;
  std::uint32_t destination;
  std::uint32_t count;
};

// One line of the file as a triple; false when the line is no triple.
template <class Bytes>
bool readLine(Bytes& bytes, LineFields& fields) {
  LineScanner<Bytes> line(bytes);
  do {
    if (!line.advance()) return false;
  } while (isSpace(line.current()));
  if (line.current() == kEndOfInput) return false;

  const std::optional<std::uint32_t> source = line.hexNumber();
  if (!source || !line.blanks()) return false;
  const std::optional<std::uint32_t> destination = line.hexNumber();
  if (!destination || !line.blanks()) return false;
  const std::optional<std::uint32_t> count = line.number(10);
  if (!count) return false;
  while (isBlank(line.current()) || line.current() == '\r')
    if (!line.advance()) return false;
  if (line.current() != '\n' && line.current() != kEndOfInput) return false;
  fields = {*source, *destination, *count};
  return true;
}

// The common line read straight from the span's bytes: "0x" and one to four hexadecimal digits,
// blanks, the same again, blanks, one to five decimal digits of at most 65535, blanks or CRs, and
// the line end, inside the span and within kRemapFileLineLimit characters (the line end at most
// the 256th). The scanner takes the same characters of such a line and gives the same triple:
// no number passes 65535 on the way, since each digit only makes it larger. Where the line
// differs in any way (white space before it, more digits, no line end in reach), nullptr, and
// the scanner reads it. Otherwise the byte after the line end.
const std::uint8_t* commonLine(const std::uint8_t* p, const std::uint8_t* end,
                               LineFields& fields) {
  const std::uint8_t* const limit =
      end - p > std::ptrdiff_t{kRemapFileLineLimit} ? p + kRemapFileLineLimit : end;
  const auto digits = [&](std::uint32_t base, std::ptrdiff_t most, std::uint32_t& value) {
    const std::uint8_t* const first = p;
    value = 0;
    for (int digit = 0; p != limit && (digit = digitValue(*p, base)) >= 0; ++p)
      value = value * base + static_cast<std::uint32_t>(digit);
    return p != first && p - first <= most;
  };
  const auto hex = [&](std::uint32_t& value) {
    if (limit - p < 2 || p[0] != '0' || p[1] != 'x') return false;
    p += 2;
    return digits(16, 4, value);
  };
  const auto blanks = [&] {
    const std::uint8_t* const first = p;
    while (p != limit && isBlank(*p)) ++p;
    return p != first;
  };
  if (!hex(fields.source) || !blanks() || !hex(fields.destination) || !blanks() ||
      !digits(10, 5, fields.count) || fields.count > kRemapFileBlockEnd)
    return nullptr;
  while (p != limit && (isBlank(*p) || *p == '\r')) ++p;
  return p != limit && *p == '\n' ? p + 1 : nullptr;
}

// The next line as readLine(text) reads it, in one go over the span in hand where it lies there.
bool nextLine(TextBytes& text, LineFields& fields) {
  if (const std::uint8_t* const after = commonLine(text.next(), text.end(), fields)) {
    text.skipTo(after);
    return true;
  }
  SpanBytes span(text.next(), text.end());
  const bool triple = readLine(span, fields);
  if (span.ranOut()) return readLine(text, fields);
  text.skipTo(span.next());
  return triple;
}

}  // namespace

void RemapFileList::read(const std::string& path) {
  open_ = false;
  unreadable_ = false;
  plan_.clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || error) return;
  // A file that does not open is as one that is not there: the TMxlt blocks get no data.
  InputFile file(path.c_str());
  open_ = file.isOpen();
  if (!open_) return;
  TextBytes text(file);
  // The triples of the list so far write this many bytes; a triple that would take the remap past
  // kRemapFileBlockEnd ends the block's list, but the lines after it are still read as far as
  // they hold triples, so the file is read as far as without that end.
  bool full = false;
  for (std::uint32_t lines = 0; lines < kRemapFilePasses; ++lines) {
    LineFields line{};
    if (!nextLine(text, line) || line.count == 0 ||
        line.source + line.count > kRemapFileBlockEnd ||
        line.destination + line.count > kRemapFileBlockEnd)
      break;
    if (full) continue;
    const RemapTriple triple{line.source, line.destination, line.count};
    // The bytes this triple makes the remap write: zeros over a gap after the copy before (none
    // before the first triple or for an offset behind that copy's end), then its count.
    const RemapCursor& before = plan_.end();
    if (before.written + gapsBefore(triple, before).written + triple.count > kRemapFileBlockEnd)
      full = true;
    else
      plan_.add(triple);
  }
  // A read error ends the list as the end of the file would; the close tells them apart.
  unreadable_ = !file.close();
}

}  // namespace convert
