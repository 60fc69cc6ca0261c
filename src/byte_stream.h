// Buffered byte streams over the library's file seam (core/file_io.h), the only I/O path of the
// converters.
//
// Every converter moves its data one byte at a time, so the byte operations are inline and work
// on a large buffer of each stream's own; only a refill, a flush and a seek that leaves the
// buffer reach the file. A stream is closed by its destructor on every path (what is still
// buffered is written first); close() is for the path where the caller must know that
// everything written reached the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/file_io.h"

namespace convert {

// The runtime's end-of-input value, as get() returns it.
inline constexpr int kEndOfInput = -1;

class ByteStream {
 public:
  enum class Mode { read, write, update };  // "rb", "wb", "w+b"

  ByteStream() = default;
  // An output whose name is a work file's ("decomp.0", "restore.0", "cnvrt3.0", "temp.0", in
  // whatever directory) does not open through a symbolic link in its place: a link planted there
  // never makes the library write through it. Other paths are the host's and are followed.
  ByteStream(const char* path, Mode mode);

  ByteStream(ByteStream&& other) noexcept;
  ByteStream& operator=(ByteStream&& other) noexcept;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ~ByteStream();

  [[nodiscard]] bool isOpen() const { return file_.isOpen(); }
  explicit operator bool() const { return isOpen(); }

  // The next byte as 0..255, or kEndOfInput.
  int get() {
    if (state_ == State::reading && next_ < end_) return buffer_[next_++];
    return refill();
  }

  // The next byte; a byte past the end reads as 0xFF, as the runtime's end value does when it is
  // stored in a byte. For copies of a fixed count, which do not test for the end.
  std::uint8_t readByte() { return static_cast<std::uint8_t>(get()); }

  void put(std::uint8_t byte) {
    if (state_ == State::writing && next_ < kBufferSize) {
      buffer_[next_++] = byte;
      return;
    }
    putSlow(byte);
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

  // Relative and absolute seeks; false when the move is refused (a position before the start, a
  // file that cannot seek, a flush that failed on the way).
  bool seekBy(std::int64_t delta);
  bool seekTo(std::int64_t offset);

  // True once a read has run into the end of the input (cleared by a seek). A read error also
  // ends the input, so that every loop that reads to the end stops.
  [[nodiscard]] bool atEnd() const { return atEnd_; }

  // True once a read or write has failed (not merely met the end of the input). It stays set:
  // from then on every read meets the end and what is written is dropped.
  [[nodiscard]] bool failed() const { return failed_; }

  // Flushes and closes; true when every read and write and the close itself succeeded (meeting
  // the end of the input is no failure). A full disk shows here, so an input may be deleted only
  // after the output's close() returned true.
  bool close();

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  // idle: nothing buffered, the file stands at base_. reading: buffer_[0, end_) was read from
  // base_ on and the file stands after it. writing: buffer_[0, next_) is to be written at base_,
  // where the file stands.
  enum class State : std::uint8_t { idle, reading, writing };

  int refill();
  void putSlow(std::uint8_t byte);
  bool flush();
  [[nodiscard]] std::int64_t position() const {
    return base_ + static_cast<std::int64_t>(state_ == State::idle ? 0 : next_);
  }

  io::File file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t base_ = 0;
  std::size_t next_ = 0;  // the buffer index of the next byte read or written
  std::size_t end_ = 0;   // while reading, the bytes in the buffer
  State state_ = State::idle;
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace convert
