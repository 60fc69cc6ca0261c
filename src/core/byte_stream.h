// Buffered byte streams over the C runtime's FILE, the only I/O path of the library.
//
// Every converter moves its data one byte at a time, so the byte operations are inline and use
// the runtime's unlocked character I/O (the library runs on one thread), and each stream gets a
// large buffer of its own. A stream is closed by its destructor on every path; close() is for
// the path where the caller must know that everything written reached the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

namespace convert {

// The runtime's end-of-input value, as get() returns it.
inline constexpr int kEndOfInput = EOF;

class ByteStream {
 public:
  enum class Mode { read, write, update };  // "rb", "wb", "w+b"

  ByteStream() = default;
  ByteStream(const char* path, Mode mode);

  ByteStream(ByteStream&&) noexcept = default;
  ByteStream& operator=(ByteStream&& other) noexcept {
    file_.reset();  // closes the old file while its buffer still exists
    buffer_ = std::move(other.buffer_);
    file_ = std::move(other.file_);
    return *this;
  }
  ~ByteStream() = default;

  [[nodiscard]] bool isOpen() const { return file_ != nullptr; }
  explicit operator bool() const { return isOpen(); }

  // The next byte as 0..255, or kEndOfInput.
  int get() {
#if defined(_WIN32)
    return _getc_nolock(file_.get());
#else
    return getc_unlocked(file_.get());
#endif
  }

  // The next byte; a byte past the end reads as 0xFF, as the runtime's end value does when it is
  // stored in a byte. For copies of a fixed count, which do not test for the end.
  std::uint8_t readByte() { return static_cast<std::uint8_t>(get()); }

  void put(std::uint8_t byte) {
#if defined(_WIN32)
    _putc_nolock(byte, file_.get());
#else
    putc_unlocked(byte, file_.get());
#endif
  }

  void putRun(std::uint8_t byte, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) put(byte);
  }

  void putBytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) put(byte);
  }

  // Reads and drops `count` bytes, as the copies that pass over source bytes do; reading rather
  // than seeking keeps the end of the input visible to atEnd().
  void drop(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) get();
  }

  // Relative and absolute seeks; false when the runtime refuses the move.
  bool seekBy(std::int64_t delta);
  bool seekTo(std::int64_t offset);

  // True once a read has run into the end of the input (cleared by a seek).
  [[nodiscard]] bool atEnd() const { return std::feof(file_.get()) != 0; }

  // True once a read or write has failed (not merely met the end of the input).
  [[nodiscard]] bool failed() const { return std::ferror(file_.get()) != 0; }

  // Flushes and closes; true when every read and write and the close itself succeeded (meeting
  // the end of the input is no failure). A full disk shows here, so an input may be deleted only
  // after the output's close() returned true.
  bool close();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // The buffer is declared first so that it outlives the file, whose close flushes through it.
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace convert
