// The two files of a conversion, held in memory: the input read whole (a window over positioned
// reads for a file past kWholeInputLimit) and the output written once, when it is closed. Every
// byte operation works on memory; the file system is reached only through core/file_io.h, by a
// refill of the input and by the output's flush and close.
//
// The byte semantics are those of a buffered byte stream: a read at the end gives kEndOfInput and
// sets atEnd(), a byte read past the end by readByte() is 0xFF, a seek clears atEnd(), a read
// error ends the input and sets failed(). An output seek past its end and a write there leave
// zero bytes in the gap, and the output can be read back. Whatever is written reaches the file
// in the order of its offsets, on every path: the destructor writes what close() did not.
//
// Either file can also stand in memory alone, with no file behind it: an input over bytes given,
// read as a regular file of their size would be, and an output whose bytes are handed back when it
// is closed, as the file would hold them. A step then runs on bytes in memory exactly as it runs
// on files.
//
// The buffers come from a small pool and go back to it, so a conversion after the first
// allocates nothing: the pool of the step's ConverterContext while a step runs in memory (a
// BufferScope on its thread names it), the loaded library's own otherwise. Contexts on several
// threads at once share no buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "file_io.h"

namespace convert {

// The end-of-input value, as get() returns it.
inline constexpr int kEndOfInput = -1;

// An input of up to this many bytes is read whole; a longer one through a window of
// kInputWindowSize bytes. Every block file of the known layouts is well under 1 MiB.
inline constexpr std::size_t kWholeInputLimit = std::size_t{1} << 20;
inline constexpr std::size_t kInputWindowSize = std::size_t{256} << 10;
// An output holds up to this many bytes before it writes the front of them; only the sequential
// copies (an expansion, a file copied to its end) reach it. The last kOutputKeptBytes stay in
// memory, so a step back as far as a block header still lands in memory.
inline constexpr std::size_t kHeldOutputLimit = std::size_t{1} << 20;
inline constexpr std::size_t kOutputKeptBytes = std::size_t{64} << 10;

// What the conversions of this thread have read from files and how many reads and writes they
// made, for the benchmarks.
struct FileTraffic {
  std::uint64_t bytesRead = 0;
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
};
[[nodiscard]] FileTraffic& fileTraffic();
// One read of `file` into `into`, as io::read() gives it, counted in fileTraffic().
std::int64_t countedRead(io::File& file, std::span<std::uint8_t> into);

// Bytes of a file in memory: a block that grows as needed and is never cleared on growth, since
// every byte of it is written before it is read.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  [[nodiscard]] std::uint8_t* data() { return bytes_.get(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

  // Sets the size; bytes past the old size hold whatever they held.
  void resize(std::size_t size);
  void clear() { size_ = 0; }
  // Drops the first `count` bytes.
  void dropFront(std::size_t count);

  // Within the capacity: one byte more, and `count` bytes more to be written at the pointer given.
  void pushBack(std::uint8_t byte) { bytes_[size_++] = byte; }
  std::uint8_t* append(std::size_t count) {
    std::uint8_t* at = bytes_.get() + size_;
    size_ += count;
    return at;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Buffers kept for the next conversion.
class BufferPool {
 public:
  // The pooled buffer that fits `wanted` bytes most closely, or the largest one when none does;
  // an empty buffer when the pool is empty.
  ByteBuffer take(std::size_t wanted);
  // Keeps `buffer` if it is of a size worth keeping and the pool is not full; empties it.
  void giveBack(ByteBuffer& buffer);

 private:
  std::vector<ByteBuffer> buffers_;
};

// While it lives, the files of this thread take their buffers from `pool` and give them back
// there. (A pointer of the thread, so that no object of the thread outlives the library.)
class BufferScope {
 public:
  explicit BufferScope(BufferPool& pool);
  BufferScope(const BufferScope&) = delete;
  BufferScope& operator=(const BufferScope&) = delete;
  ~BufferScope();

 private:
  BufferPool* previous_;
};

class InputFile {
 public:
  InputFile() = default;
  explicit InputFile(const char* path);
  // Opens `path` as the constructor above does, for a file that this call wrote in full and
  // closed itself, whose bytes `written` holds: they are taken as the file's content in place of
  // reading it, when the file opens as a regular file of exactly their size. Otherwise (another
  // size, not a regular file) `written` goes back and the file is read as any input is.
  InputFile(const char* path, ByteBuffer&& written);
  // An input over `bytes`, which no file holds: read as a regular file of their size is read,
  // whole or through a window, and never failing. The bytes must outlive the input. Bytes within
  // kWholeInputLimit are read in place, with no copy: the input's window is the bytes given.
  explicit InputFile(std::span<const std::uint8_t> bytes);
  // An input whose bytes `whole` holds, as the constructor with `written` takes them from a file
  // of their size: held whole from the start, with nothing more to read.
  explicit InputFile(ByteBuffer&& whole);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  [[nodiscard]] bool isOpen() const { return inMemory_ || file_.isOpen(); }
  // The open file, for the output's test that it is another file.
  [[nodiscard]] const io::File& file() const { return file_; }
  explicit operator bool() const { return isOpen(); }

  // The next byte as 0..255, or kEndOfInput.
  int get() {
    if (position_ >= windowStart_ && position_ < windowEnd_)
      return window_[static_cast<std::size_t>(position_++ - windowStart_)];
    return getSlow();
  }

  // The next byte; a byte past the end reads as 0xFF, the end value stored in a byte.
  std::uint8_t readByte() { return static_cast<std::uint8_t>(get()); }

  // Reads and drops `count` bytes, as get() would, so the end of the input shows in atEnd().
  void drop(std::uint32_t count);

  // The bytes from the position on, at most `count`, without moving; empty only when the input
  // has ended there (atEnd() then tells it). advance() moves over bytes that peek() gave.
  std::span<const std::uint8_t> peek(std::size_t count) {
    if (position_ >= windowStart_ && position_ < windowEnd_) {
      const auto at = static_cast<std::size_t>(position_ - windowStart_);
      const auto held = static_cast<std::size_t>(windowEnd_ - position_);
      return {window_ + at, count < held ? count : held};
    }
    return peekSlow(count);
  }
  void advance(std::size_t count) { position_ += static_cast<std::int64_t>(count); }

  // Every byte from the position to the end of the input, when all of them are in memory (an
  // input read whole, a window that reaches the end, or a read that failed, after which nothing
  // more is read); empty at or past the end. Nothing when bytes past the window may still come
  // from the file. advance() and the seeks move over them as over bytes that peek() gave.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> heldToEnd() const;

  // True when every byte of the file is in memory from its start and no read failed: an input
  // read whole to its end, or one whose bytes were taken from `written`.
  [[nodiscard]] bool holdsWholeFile() const {
    return loaded_ && !failed_ && windowStart_ == 0 && end_ >= 0 && end_ == windowEnd_;
  }
  // Gives up the bytes of an input that holdsWholeFile() (nothing otherwise): the file's bytes,
  // as many as it has (a copy of the bytes of an input that reads them in place). The input then
  // stands at its end, with nothing more to read.
  std::optional<ByteBuffer> takeWholeFile();

  // Relative and absolute moves; false for a position before the start, and for a position
  // outside what was read of a file that cannot seek.
  bool seekBy(std::int64_t delta) { return seekTo(position_ + delta); }
  bool seekTo(std::int64_t offset);
  [[nodiscard]] std::int64_t position() const { return position_; }

  [[nodiscard]] bool atEnd() const { return atEnd_; }
  [[nodiscard]] bool failed() const { return failed_; }

  // Closes; true when no read failed and the close succeeded.
  bool close();

 private:
  int getSlow();
  std::span<const std::uint8_t> peekSlow(std::size_t count);
  // Makes the window hold `offset` when the input has a byte there; false at its end.
  bool fill(std::int64_t offset);
  // The buffer for an input of size_ bytes (a window when it is not read whole).
  void takeInputBuffer();
  std::size_t readInto(std::size_t from, std::size_t limit);
  // One read of the file, or of the bytes in memory, at fileOffset_ + `ahead`.
  std::int64_t readSource(std::span<std::uint8_t> into, std::size_t ahead);
  // Takes `bytes` as the whole file of size_ bytes, read to its end.
  void holdWhole(ByteBuffer&& bytes);
  void release();

  io::File file_;
  bool inMemory_ = false;                 // open over source_ (or over buffer_ alone), no file
  std::span<const std::uint8_t> source_;  // the bytes of an input in memory
  ByteBuffer buffer_;
  // The window's bytes: buffer_'s, or source_'s for an input in memory read whole in place.
  const std::uint8_t* window_ = nullptr;
  std::int64_t position_ = 0;
  std::int64_t windowStart_ = 0;  // the file offset of window_[0]
  std::int64_t windowEnd_ = 0;    // and the end of what the window holds
  std::int64_t end_ = -1;         // the end of the input, once known
  std::int64_t fileOffset_ = 0;   // where the file stands
  bool loaded_ = false;           // the first read was made
  std::int64_t size_ = -1;        // of a regular file, when it was opened
  bool seekable_ = false;
  bool atEnd_ = false;
  bool failed_ = false;
};

class OutputFile {
 public:
  OutputFile() = default;
  // Creates the file, or empties it, now. A file whose name is a work file's ("decomp.0",
  // "restore.0", "cnvrt3.0", "temp.0", in whatever directory) does not open through a symbolic
  // link in its place: a link planted there never makes the library write through it. Other
  // paths are the host's and are followed.
  explicit OutputFile(const char* path);
  // As OutputFile(path), refused (not open, the file left as it was) when `path` is the file
  // that `input` has open, whatever names lead to it.
  OutputFile(const char* path, const InputFile& input);
  // An output with no file: what the file would hold is kept in memory and handed back by
  // takeBytes(). Writes to it never fail. Its buffer holds at least `expected` bytes from the
  // start (a step's output is about its input's size), so that it seldom grows.
  [[nodiscard]] static OutputFile inMemory(std::size_t expected = 0);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  [[nodiscard]] bool isOpen() const { return inMemory_ || file_.isOpen(); }
  explicit operator bool() const { return isOpen(); }

  void put(std::uint8_t byte) {
    if (appends(1)) {
      bytes_.pushBack(byte);
      ++position_;
      ++size_;
      return;
    }
    putBytesSlow(std::span(&byte, 1));
  }
  void putRun(std::uint8_t byte, std::uint32_t count) {
    if (count == 0) return;
    if (appends(count)) {
      std::memset(bytes_.append(count), byte, count);
      position_ += count;
      size_ += count;
      return;
    }
    putRunSlow(byte, count);
  }
  void putBytes(std::span<const std::uint8_t> bytes) {
    if (appends(bytes.size())) {
      if (!bytes.empty()) std::memcpy(bytes_.append(bytes.size()), bytes.data(), bytes.size());
      position_ += static_cast<std::int64_t>(bytes.size());
      size_ += static_cast<std::int64_t>(bytes.size());
      return;
    }
    putBytesSlow(bytes);
  }

  // The next `count` bytes at the position, for the caller to fill at once (a gap before them
  // holds zeros); the position moves past them. Empty, with nothing written, when the position
  // lies before what is held (the write then fails the output).
  std::span<std::uint8_t> writeSpan(std::size_t count) { return reserve(count); }
  // True when the position stands at the end of what was written, where writeSpan() always
  // gives the bytes asked for.
  [[nodiscard]] bool appending() const { return position_ == size_; }
  // Takes back the last `count` bytes written at the end (a writeSpan() filled only in part):
  // the file is `count` bytes shorter and the position is at its new end.
  void unwrite(std::size_t count);

  // Takes `bytes` as what was written, the position at their end, in place of writing them: for
  // an open output with nothing written yet, and bytes within kHeldOutputLimit, which are then
  // written at the close in one piece as written bytes would be. False otherwise, with `bytes`
  // left as they were.
  bool adopt(ByteBuffer& bytes);

  // Reads back what was written: the byte at the position, or kEndOfInput past the end.
  int get() {
    if (position_ < heldStart_ || position_ >= size_) return kEndOfInput;
    return bytes_[static_cast<std::size_t>(position_++ - heldStart_)];
  }

  // The written bytes [offset, offset + count) that are held in memory, cut at the end of what
  // was written, for changes made in place.
  std::span<std::uint8_t> heldBytes(std::int64_t offset, std::size_t count);

  // Moves; false only for a position before the start.
  bool seekBy(std::int64_t delta) { return seekTo(position_ + delta); }
  bool seekTo(std::int64_t offset);
  [[nodiscard]] std::int64_t position() const { return position_; }

  // Writes what is held and closes; true when every write and the close succeeded.
  bool close();
  // As close(); on success, when the whole file is still held (its front was never written out
  // early), its bytes are moved into `whole` in place of going back to the pool.
  // An output in memory gives nothing there: its bytes are kept for takeBytes().
  bool close(std::optional<ByteBuffer>& whole);

  // For an output in memory: closes it, if it is still open, and gives what the file would hold
  // after the close, or after the destructor on a path that never closed it. Nothing for an
  // output on a file, and for one whose bytes were taken.
  std::optional<ByteBuffer> takeBytes();

 private:
  // Makes room to write `count` bytes at the position: zeros over a gap past the end, the front
  // of the held bytes written out past kHeldOutputLimit. The span to write into, empty when the
  // position lies before what is held.
  std::span<std::uint8_t> reserve(std::size_t count);
  // True when `count` bytes go at the end of what is held, inside its capacity.
  [[nodiscard]] bool appends(std::size_t count) const {
    return position_ == size_ && count <= bytes_.capacity() - bytes_.size();
  }
  void putRunSlow(std::uint8_t byte, std::uint32_t count);
  void putBytesSlow(std::span<const std::uint8_t> bytes);
  // Writes the first `count` held bytes to the file, unless a write failed before.
  void writeOut(std::size_t count);
  // Writes them and drops them from what is held.
  void writeHeld(std::size_t count);
  // Ends an output in memory: the whole of what it wrote goes to kept_.
  void finishInMemory();
  // Writes what is held (to a file) and gives every buffer back to the pool.
  void release();

  io::File file_;
  bool inMemory_ = false;           // open, with no file
  ByteBuffer written_;              // of an output in memory: the bytes written out of bytes_
  std::optional<ByteBuffer> kept_;  // and everything, once it was closed
  ByteBuffer bytes_;                // the file from heldStart_ to size_
  std::int64_t heldStart_ = 0;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace convert
