#include "remap_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "block_file.h"
#include "core/file_io.h"

namespace convert {
namespace {

constexpr bool isBlank(int c) { return c == ' ' || c == '\t'; }
constexpr bool isSpace(int c) {
  return isBlank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr int digitValue(int c, std::uint32_t base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value < static_cast<int>(base) ? value : -1;
}

// The bytes of the file that the scanner can take: at most kRemapFileLineLimit of each of
// kRemapFilePasses lines. No byte past them can change the list, so none is read.
constexpr std::size_t kMostBytesTaken = std::size_t{kRemapFilePasses} * kRemapFileLineLimit;
// The least that a read after the first asks for.
constexpr std::size_t kFurtherRead = 4096;

// The most digits of an offset and of a count that the common line has: 0xffff and 65535.
constexpr std::size_t kHexDigits = 4;
constexpr std::size_t kCountDigits = 5;
// The line ends after the bytes of a span: the count's digits are looked at up to one past
// their most.
constexpr std::size_t kSpanPadding = kCountDigits + 1;

// The file's bytes, read into a buffer of the list's that is kept from one read to the next. The
// first read asks for the whole file as its size gives it (or for kMostBytesTaken bytes, if
// fewer); the file is read further only when the scanner wants a byte past those, to its end or
// to kMostBytesTaken bytes. So a file that the list reads to its last line is read once, with no
// read at its end. After the bytes held, the buffer has kSpanPadding line ends of its own, which
// no line takes (see commonLine). The text given in memory in place of a file is read the same
// way, from its bytes.
class FileText {
 public:
  FileText(io::File& file, std::int64_t size, ByteBuffer& bytes)
      : FileText(&file, {}, size, bytes) {}
  FileText(std::span<const std::uint8_t> text, ByteBuffer& bytes)
      : FileText(nullptr, text, static_cast<std::int64_t>(text.size()), bytes) {}

 private:
  FileText(io::File* file, std::span<const std::uint8_t> text, std::int64_t size, ByteBuffer& bytes)
      : file_(file),
        text_(text),
        bytes_(bytes),
        firstRead_(size >= 0 && static_cast<std::uint64_t>(size) < kMostBytesTaken
                       ? static_cast<std::size_t>(size)
                       : kMostBytesTaken) {
    bytes_.clear();
  }

 public:
  // The bytes read after those it gave before, followed by the line ends; empty at the end of
  // the file, after a read error and once kMostBytesTaken bytes were given. It may move the bytes
  // given before.
  std::span<const std::uint8_t> more() {
    const std::size_t given = held_;
    if (!ended_ && given < kMostBytesTaken) {
      // After the first read, twice as far each time: a file that grew since its size was taken.
      const std::size_t limit = !started_ && firstRead_ > 0
                                    ? firstRead_
                                    : std::min(kMostBytesTaken, std::max(2 * given, kFurtherRead));
      started_ = true;
      bytes_.resize(limit + kSpanPadding);
      while (held_ < limit) {
        const std::int64_t count = read({bytes_.data() + held_, limit - held_});
        if (count <= 0) {
          // The file ends here, at its end or at a read error.
          failed_ = failed_ || count < 0;
          ended_ = true;
          break;
        }
        held_ += static_cast<std::size_t>(count);
      }
      std::fill_n(bytes_.data() + held_, kSpanPadding, '\n');
    }
    return {bytes_.data() + given, held_ - given};
  }

  [[nodiscard]] bool failed() const { return failed_; }
  // The bytes read so far; the next span starts there.
  [[nodiscard]] std::size_t held() const { return held_; }

 private:
  // One read of the file, or of the text, after the bytes held.
  std::int64_t read(std::span<std::uint8_t> into) {
    if (file_ == nullptr) {
      if (held_ >= text_.size()) return 0;
      const std::size_t count = std::min(into.size(), text_.size() - held_);
      std::copy_n(text_.data() + held_, count, into.data());
      return static_cast<std::int64_t>(count);
    }
    return countedRead(*file_, into);
  }

  io::File* file_;
  std::span<const std::uint8_t> text_;
  ByteBuffer& bytes_;
  const std::size_t firstRead_;
  std::size_t held_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

// The file's bytes as the scanner takes them, one span of FileText at a time: a new span is
// asked for only when the one in hand is used up. Each span is followed by kSpanPadding line
// ends that are not the file's.
class TextBytes {
 public:
  explicit TextBytes(FileText& file) : file_(file) {}

  // The next byte, or kEndOfInput at the end of the file (and after it).
  int get() {
    if (next_ != end_) return *next_++;
    return nextSpan();
  }

  // The bytes of the span in hand not yet taken, and a move over the first of them.
  [[nodiscard]] const std::uint8_t* next() const { return next_; }
  [[nodiscard]] const std::uint8_t* end() const { return end_; }
  void skipTo(const std::uint8_t* next) { next_ = next; }
  // The offset in the file of the next byte.
  [[nodiscard]] std::size_t offset() const {
    return spanOffset_ + static_cast<std::size_t>(next_ - spanStart_);
  }

 private:
  int nextSpan() {
    spanOffset_ = file_.held();
    const std::span<const std::uint8_t> bytes = file_.more();
    spanStart_ = bytes.data();
    next_ = bytes.data();
    end_ = bytes.data() + bytes.size();
    return next_ != end_ ? *next_++ : kEndOfInput;
  }

  // Before the first span: none, and the line ends after it.
  static constexpr std::array<std::uint8_t, kSpanPadding> kNoBytes = [] {
    std::array<std::uint8_t, kSpanPadding> ends{};
    ends.fill('\n');
    return ends;
  }();

  FileText& file_;
  const std::uint8_t* next_ = kNoBytes.data();
  const std::uint8_t* end_ = kNoBytes.data();
  const std::uint8_t* spanStart_ = kNoBytes.data();  // the span in hand, at this file offset
  std::size_t spanOffset_ = 0;
};

// One line of the file, a character at a time, never more than kRemapFileLineLimit of them.
class LineScanner {
 public:
  explicit LineScanner(TextBytes& bytes) : bytes_(bytes) {}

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
  TextBytes& bytes_;
  std::uint32_t left_ = kRemapFileLineLimit;
  int current_ = kEndOfInput;
};

}  // namespace

namespace {

// The three numbers of a line. (Kept apart, not as a RemapTriple: a triple assembled field by
// field and then copied whole waits on the stores of its fields.)
struct LineFields {
  std::uint32_t source;
  std::uint32_t destination;
  std::uint32_t count;
};

// One line of the file as a triple; false when the line is no triple.
bool readLine(TextBytes& bytes, LineFields& fields) {
  LineScanner line(bytes);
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

// The value of each byte as a digit: 0 to 15 for the hexadecimal digits of either case, kNoDigit
// for every other byte. A decimal digit is a byte whose value is below 10.
constexpr std::uint8_t kNoDigit = 0xFF;
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    const int value = digitValue(c, 16);
    values[static_cast<std::size_t>(c)] = value < 0 ? kNoDigit : static_cast<std::uint8_t>(value);
  }
  return values;
}();
static_assert(kDigitValues['9'] == 9 && kDigitValues['a'] == 10 && kDigitValues['F'] == 15 &&
              kDigitValues['\n'] == kNoDigit && kDigitValues['x'] == kNoDigit);

// The common line read straight from the span's bytes: "0x" and one to four hexadecimal digits,
// blanks, the same again, blanks, one to five decimal digits of at most 65535, blanks or CRs, and
// the line end, inside the span and within kRemapFileLineLimit characters (the line end at most
// the 256th). The scanner takes the same characters of such a line and gives the same triple:
// no number passes 65535 on the way, since each digit only makes it larger. Where the line
// differs in any way (white space before it, more digits, no line end in reach), nullptr, and
// the scanner reads it. Otherwise the byte after the line end.
//
// The bytes at `end` are kSpanPadding line ends that are not the file's (TextBytes). No byte is
// checked against `end` but the first of them: a line end is no digit, no blank, no CR and no
// "0x", so every run of them stops at the first line end after `p` at the latest. Each look
// starts there or before it, and only the count's looks ahead, by kSpanPadding - 1 bytes at
// most. The line is the file's when its line end lies before `end`. A line whose line end lies
// past its 256th character is no triple to the scanner either, so the list ends there: a long
// run of blanks or CRs is passed over here at most once.
const std::uint8_t* commonLine(const std::uint8_t* p, const std::uint8_t* end, LineFields& fields) {
  const std::uint8_t* const first = p;
  // One to `most` digits below `base`; the byte after them is no digit.
  const auto digits = [&p](std::uint32_t base, std::size_t most, std::uint32_t& value) {
    std::uint32_t digit = kDigitValues[*p];
    if (digit >= base) return false;
    value = digit;
    for (std::size_t count = 1; (digit = kDigitValues[*++p]) < base; ++count) {
      if (count == most) return false;
      value = value * base + digit;
    }
    return true;
  };
  // The second byte is looked at only after the first was '0', so before the line end.
  const auto hex = [&](std::uint32_t& value) {
    if (p[0] != '0' || p[1] != 'x') return false;
    p += 2;
    return digits(16, kHexDigits, value);
  };
  const auto blanks = [&p] {
    if (!isBlank(*p)) return false;
    while (isBlank(*++p)) {
    }
    return true;
  };
  // The count's digits, one to kCountDigits of them. Their number changes from line to line far
  // more often than an offset's, so the bytes up to one past the most are all looked at and the
  // digits among them summed without a branch on each: no wrong guess of the processor then
  // waits on them. (The offsets' digits keep to one length over long runs of lines, and there a
  // loop that stops at the first other byte is quicker.)
  const auto count = [&p](std::uint32_t& value) {
    std::uint32_t sum = 0;
    std::size_t taken = 0;
    bool inRun = true;
    for (std::size_t k = 0; k <= kCountDigits; ++k) {
      const std::uint32_t digit = kDigitValues[p[k]];
      inRun = inRun & (digit < 10);
      sum = inRun ? sum * 10 + digit : sum;
      taken += inRun ? 1 : 0;
    }
    p += taken;
    value = sum;
    return taken != 0 && taken <= kCountDigits;
  };
  if (!hex(fields.source) || !blanks() || !hex(fields.destination) || !blanks() ||
      !count(fields.count) || fields.count > kRemapFileBlockEnd)
    return nullptr;
  while (isBlank(*p) || *p == '\r') ++p;
  return *p == '\n' && p != end && p - first < std::ptrdiff_t{kRemapFileLineLimit} ? p + 1
                                                                                   : nullptr;
}

// The next line as readLine(text) reads it; a common line in one go over the span in hand.
// Common lines first: the conformance inputs' remap file in 5.7x a plain read of it, 10.4x by the
// scanner alone (bench/remap_file_bench.cpp).
bool nextLine(TextBytes& text, LineFields& fields, RemapFileList::LineReading reading) {
  if (reading == RemapFileList::LineReading::commonLines) {
    if (const std::uint8_t* const after = commonLine(text.next(), text.end(), fields)) {
      text.skipTo(after);
      return true;
    }
  }
  return readLine(text, fields);
}

}  // namespace

namespace {

// The line ends among `bytes`. Counted in stretches of at most 255 bytes, each into a one-byte
// sum that cannot overflow: a loop the compiler turns into compares of many bytes at once, where
// a count of the whole text in one wide sum widens every byte first.
std::size_t countLineEnds(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kStretch = 255;
  std::size_t total = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kStretch) {
    const std::size_t end = std::min(bytes.size(), at + kStretch);
    std::uint8_t stretch = 0;
    for (std::size_t i = at; i < end; ++i)
      stretch = static_cast<std::uint8_t>(stretch + (bytes[i] == '\n' ? 1 : 0));
    total += stretch;
  }
  return total;
}

}  // namespace

void RemapFileList::noteEnd(End reason, std::size_t lineStart) {
  if (endLine_ != 0) return;  // the first end counts
  const std::span<const std::uint8_t> text(text_.data(), bytesRead_);
  std::size_t first = std::min(lineStart, text.size());  // the line's first byte not white space
  if (reason == End::notTriple) {
    while (first < text.size() && isSpace(text[first])) ++first;
    const auto lineEnd = static_cast<std::size_t>(
        std::find(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(), '\n') -
        text.begin());
    // The line's bytes from the end of the line before, its line end (or the file's end)
    // included; a line of text that the limit cut short is called too long, other bytes no triple.
    const auto line = text.subspan(first, lineEnd - first);
    const bool isText = std::all_of(line.begin(), line.end(), [](std::uint8_t c) {
      return (c >= 0x20 && c < 0x7F) || isSpace(c);
    });
    if (lineEnd - lineStart + 1 > kRemapFileLineLimit && isText)
      reason = End::tooLong;
    else if (first == text.size())
      reason = End::endOfFile;
  }
  const auto before = text.first(first);
  endLine_ = 1 + static_cast<std::uint32_t>(countLineEnds(before));
  // A last line without its line end is a line of the file too.
  if (reason == End::endOfFile && !before.empty() && before.back() != '\n') ++endLine_;
  endReason_ = reason;
}

void RemapFileList::clear() {
  open_ = false;
  unreadable_ = false;
  endLine_ = 0;
  endReason_ = End::endOfFile;
  listBytes_ = 0;
  bytesRead_ = 0;
  plan_.clear();
}

template <class Text>
void RemapFileList::readTriples(Text& fileText, LineReading reading) {
  TextBytes text(fileText);
  // The triples of the list so far write this many bytes; a triple that would take the remap past
  // kRemapFileBlockEnd ends the block's list, but the lines after it are still read as far as
  // they hold triples, so the file is read as far as without that end.
  bool full = false;
  std::optional<std::pair<End, std::size_t>> end;  // where the lines stopped, as noteEnd takes it
  for (std::uint32_t lines = 0; lines < kRemapFilePasses && !end; ++lines) {
    const std::size_t lineStart = text.offset();
    LineFields line{};
    if (!nextLine(text, line, reading))
      end = {End::notTriple, lineStart};
    else if (line.count == 0)
      end = {End::zeroCount, lineStart};
    else if (line.source + line.count > kRemapFileBlockEnd ||
             line.destination + line.count > kRemapFileBlockEnd)
      end = {End::outsideBlock, lineStart};
    if (end || full) continue;
    const RemapTriple triple{line.source, line.destination, line.count};
    // The bytes this triple makes the remap write: zeros over a gap after the copy before (none
    // before the first triple or for an offset behind that copy's end), then its count.
    const RemapCursor& before = plan_.end();
    if (before.written + gapsBefore(triple, before).written + triple.count > kRemapFileBlockEnd) {
      full = true;
      bytesRead_ = fileText.held();
      noteEnd(End::blockFull, lineStart);
    } else {
      plan_.add(triple);
      listBytes_ = text.offset();
    }
  }
  bytesRead_ = fileText.held();
  if (end)
    noteEnd(end->first, end->second);
  else
    noteEnd(End::passes, text.offset());
}

void RemapFileList::read(const std::string& path, LineReading reading) {
  clear();
  // A file that does not open, or is no regular file, is as one that is not there: the TMxlt
  // blocks get no data.
  std::int64_t size = -1;
  io::File file = io::open(path.c_str(), io::Access::read, io::Links::follow, &size);
  open_ = file.isOpen();
  if (!open_) return;
  FileText fileText(file, size, text_);
  readTriples(fileText, reading);
  // A read error ends the list as the end of the file would; the close tells them apart.
  unreadable_ = !io::close(file) || fileText.failed();
  if (unreadable_) endReason_ = End::readError;
}

void RemapFileList::readText(std::span<const std::uint8_t> text, LineReading reading) {
  clear();
  open_ = true;
  FileText fileText(text, text_);
  readTriples(fileText, reading);
}

}  // namespace convert
