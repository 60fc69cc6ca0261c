#include "memory_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "work_files.h"

namespace convert {
namespace {

io::Links linksFor(const char* path) {
  if (path == nullptr) return io::Links::follow;
  std::string_view name(path);
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::ranges::find(kWorkFileNames, name) != kWorkFileNames.end() ? io::Links::refuse
                                                                         : io::Links::follow;
}

// An input, an output and the remap file's input are the most that are open at once.
constexpr std::size_t kPooledBuffers = 4;
constexpr std::size_t kPooledCapacity = kWholeInputLimit + kOutputKeptBytes + 1;

// The pool of the step running on this thread, if any.
constinit thread_local BufferPool* scopedPool = nullptr;

BufferPool& bufferPool() {
  if (scopedPool != nullptr) return *scopedPool;
  // Made on first use: loading the library runs no code of its own for it.
  static BufferPool pool;
  return pool;
}

ByteBuffer takeBuffer(std::size_t wanted) { return bufferPool().take(wanted); }

void giveBack(ByteBuffer& buffer) { bufferPool().giveBack(buffer); }

}  // namespace

ByteBuffer BufferPool::take(std::size_t wanted) {
  auto& pool = buffers_;
  if (pool.empty()) return {};
  std::size_t best = 0;
  for (std::size_t i = 1; i < pool.size(); ++i) {
    const std::size_t have = pool[i].capacity();
    const std::size_t chosen = pool[best].capacity();
    const bool fits = have >= wanted;
    if (fits ? chosen < wanted || have < chosen : chosen < wanted && have > chosen) best = i;
  }
  ByteBuffer buffer = std::move(pool[best]);
  pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(best));
  return buffer;
}

void BufferPool::giveBack(ByteBuffer& buffer) {
  auto& pool = buffers_;
  if (buffer.capacity() != 0 && buffer.capacity() <= kPooledCapacity &&
      pool.size() < kPooledBuffers) {
    buffer.clear();
    pool.push_back(std::move(buffer));
  }
  buffer = ByteBuffer();
}

BufferScope::BufferScope(BufferPool& pool) : previous_(std::exchange(scopedPool, &pool)) {}

BufferScope::~BufferScope() { scopedPool = previous_; }

void ByteBuffer::resize(std::size_t size) {
  if (size > capacity_) {
    const std::size_t capacity = std::max(size, capacity_ * 2);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    std::copy_n(bytes_.get(), size_, grown.get());
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }
  size_ = size;
}

void ByteBuffer::dropFront(std::size_t count) {
  std::copy(bytes_.get() + count, bytes_.get() + size_, bytes_.get());
  size_ -= count;
}

FileTraffic& fileTraffic() {
  thread_local FileTraffic traffic;
  return traffic;
}

std::int64_t countedRead(io::File& file, std::span<std::uint8_t> into) {
  ++fileTraffic().reads;
  const std::int64_t count = io::read(file, into);
  if (count > 0) fileTraffic().bytesRead += static_cast<std::uint64_t>(count);
  return count;
}

// ---- InputFile

InputFile::InputFile(const char* path) {
  std::int64_t size = -1;
  file_ = io::open(path, io::Access::read, io::Links::follow, &size);
  if (!file_) return;
  size_ = size;
  seekable_ = size_ >= 0;
  takeInputBuffer();
}

InputFile::InputFile(const char* path, ByteBuffer&& written) {
  ByteBuffer bytes = std::move(written);
  std::int64_t size = -1;
  file_ = io::open(path, io::Access::read, io::Links::follow, &size);
  if (!file_) {
    giveBack(bytes);
    return;
  }
  size_ = size;
  seekable_ = size_ >= 0;
  if (!seekable_ || static_cast<std::uint64_t>(size_) != bytes.size()) {
    giveBack(bytes);
    takeInputBuffer();
    return;
  }
  // The bytes are those that the reads would give, the file being the one written from them and
  // closed, unchanged since.
  holdWhole(std::move(bytes));
}

InputFile::InputFile(std::span<const std::uint8_t> bytes) : inMemory_(true), source_(bytes) {
  size_ = static_cast<std::int64_t>(bytes.size());
  seekable_ = true;
  takeInputBuffer();
}

InputFile::InputFile(ByteBuffer&& whole) : inMemory_(true) {
  // As a file of their size whose bytes were written by this call (see above).
  size_ = static_cast<std::int64_t>(whole.size());
  seekable_ = true;
  holdWhole(std::move(whole));
}

void InputFile::holdWhole(ByteBuffer&& bytes) {
  buffer_ = std::move(bytes);
  window_ = buffer_.data();
  loaded_ = true;
  windowEnd_ = size_;
  end_ = size_;
}

void InputFile::takeInputBuffer() {
  const bool whole = seekable_ && static_cast<std::uint64_t>(size_) <= kWholeInputLimit;
  if (whole && inMemory_) return;  // read in place (see fill())
  buffer_ = takeBuffer(whole ? static_cast<std::size_t>(size_) + 1 : kInputWindowSize);
}

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this == &other) return *this;
  release();
  file_ = std::move(other.file_);
  inMemory_ = std::exchange(other.inMemory_, false);
  source_ = std::exchange(other.source_, {});
  buffer_ = std::move(other.buffer_);
  other.buffer_ = {};
  window_ = std::exchange(other.window_, nullptr);
  position_ = std::exchange(other.position_, 0);
  windowStart_ = std::exchange(other.windowStart_, 0);
  windowEnd_ = std::exchange(other.windowEnd_, 0);
  end_ = std::exchange(other.end_, -1);
  fileOffset_ = std::exchange(other.fileOffset_, 0);
  loaded_ = std::exchange(other.loaded_, false);
  seekable_ = std::exchange(other.seekable_, false);
  size_ = std::exchange(other.size_, -1);
  atEnd_ = std::exchange(other.atEnd_, false);
  failed_ = std::exchange(other.failed_, false);
  return *this;
}

InputFile::~InputFile() { release(); }

void InputFile::release() {
  giveBack(buffer_);
  window_ = nullptr;
}

std::int64_t InputFile::readSource(std::span<std::uint8_t> into, std::size_t ahead) {
  if (!inMemory_) return countedRead(file_, into);
  const auto at = static_cast<std::size_t>(fileOffset_) + ahead;
  if (at >= source_.size()) return 0;
  const std::size_t count = std::min(into.size(), source_.size() - at);
  std::copy_n(source_.data() + at, count, into.data());
  return static_cast<std::int64_t>(count);
}

std::size_t InputFile::readInto(std::size_t from, std::size_t limit) {
  std::size_t got = from;
  while (got < limit) {
    const std::int64_t count = readSource({buffer_.data() + got, limit - got}, got - from);
    if (count <= 0) {
      // The input ends here, at its end or at a read error.
      failed_ = failed_ || count < 0;
      end_ = fileOffset_ + static_cast<std::int64_t>(got - from);
      break;
    }
    got += static_cast<std::size_t>(count);
  }
  fileOffset_ += static_cast<std::int64_t>(got - from);
  return got - from;
}

bool InputFile::fill(std::int64_t offset) {
  if (!isOpen()) return false;
  if (!loaded_) {
    loaded_ = true;
    // A regular file that fits is read whole, from its start, whatever the first position.
    const std::int64_t size = size_;
    if (size >= 0 && static_cast<std::uint64_t>(size) <= kWholeInputLimit) {
      if (inMemory_) {
        // Bytes in memory are the window as they stand: the state that reading them whole
        // leaves (they never grow, and a read of them never fails), without the copy.
        window_ = source_.data();
        fileOffset_ = size;
        end_ = size;
        windowStart_ = 0;
        windowEnd_ = size;
        return offset >= windowStart_ && offset < windowEnd_;
      }
      buffer_.resize(static_cast<std::size_t>(size) + 1);
      std::size_t got = readInto(0, buffer_.size());
      // A file that grew since its size was taken: on to the end or to the limit.
      while (end_ < 0 && got < kWholeInputLimit) {
        buffer_.resize(std::min(buffer_.size() * 2, kWholeInputLimit));
        got += readInto(got, buffer_.size());
      }
      window_ = buffer_.data();
      windowStart_ = 0;
      windowEnd_ = static_cast<std::int64_t>(got);
      return offset >= windowStart_ && offset < windowEnd_;
    }
  }
  if ((end_ >= 0 && offset >= end_) || failed_) return false;
  // A step back starts the new window well before the position, so that the steps back of the
  // block search and the reads forward after it stay inside one window.
  std::int64_t start = offset;
  if (seekable_ && offset < windowStart_)
    start = std::max<std::int64_t>(0, offset - static_cast<std::int64_t>(kInputWindowSize / 2));
  if (start != fileOffset_) {
    if (!inMemory_ && !io::seekTo(file_, start)) return false;
    fileOffset_ = start;
  }
  buffer_.resize(kInputWindowSize);
  window_ = buffer_.data();
  const std::size_t got = readInto(0, kInputWindowSize);
  windowStart_ = start;
  windowEnd_ = start + static_cast<std::int64_t>(got);
  return offset >= windowStart_ && offset < windowEnd_;
}

int InputFile::getSlow() {
  if (fill(position_)) return get();
  atEnd_ = true;
  return kEndOfInput;
}

void InputFile::drop(std::uint32_t count) {
  while (count > 0) {
    const std::span<const std::uint8_t> bytes = peek(count);
    if (bytes.empty()) {
      atEnd_ = true;
      return;
    }
    advance(bytes.size());
    count -= static_cast<std::uint32_t>(bytes.size());
  }
}

std::span<const std::uint8_t> InputFile::peekSlow(std::size_t count) {
  if (!fill(position_)) return {};
  return peek(count);
}

std::optional<std::span<const std::uint8_t>> InputFile::heldToEnd() const {
  // fill() reads nothing more past the window once a read failed or the end lies inside it.
  if (!loaded_ || !(failed_ || (end_ >= 0 && end_ <= windowEnd_))) return std::nullopt;
  if (position_ >= windowEnd_) return std::span<const std::uint8_t>{};
  if (position_ < windowStart_) return std::nullopt;
  const auto at = static_cast<std::size_t>(position_ - windowStart_);
  return std::span<const std::uint8_t>{window_ + at,
                                       static_cast<std::size_t>(windowEnd_ - position_)};
}

std::optional<ByteBuffer> InputFile::takeWholeFile() {
  if (!holdsWholeFile()) return std::nullopt;
  const auto size = static_cast<std::size_t>(end_);
  ByteBuffer bytes;
  if (window_ == buffer_.data()) {
    bytes = std::move(buffer_);
    bytes.resize(size);
  } else {
    // Bytes read in place stay the caller's: the taker gets a copy of them.
    bytes = takeBuffer(size);
    bytes.resize(size);
    std::copy_n(window_, size, bytes.data());
  }
  buffer_ = ByteBuffer();
  window_ = nullptr;
  // At the end, with an empty window: a read finds the end of the input, and nothing more.
  position_ = end_;
  windowStart_ = end_;
  windowEnd_ = end_;
  return bytes;
}

bool InputFile::seekTo(std::int64_t offset) {
  if (!isOpen() || offset < 0) return false;
  // A file that cannot seek moves only inside what was read.
  if (!seekable_ && (offset < windowStart_ || offset > windowEnd_)) {
    if (!io::seekTo(file_, offset)) return false;
    fileOffset_ = offset;
    windowStart_ = offset;
    windowEnd_ = offset;
    loaded_ = true;
  }
  position_ = offset;
  atEnd_ = false;
  return true;
}

bool InputFile::close() {
  if (!isOpen()) return false;
  const bool noError = !failed_;
  const bool closed = inMemory_ || io::close(file_);
  inMemory_ = false;
  release();
  return noError && closed;
}

// ---- OutputFile

OutputFile::OutputFile(const char* path)
    : file_(io::open(path, io::Access::write, linksFor(path))) {
  // The output takes the largest buffer: its size is known only at the end.
  if (file_) bytes_ = takeBuffer(SIZE_MAX);
}

OutputFile::OutputFile(const char* path, const InputFile& input)
    : file_(io::open(path, io::Access::write, linksFor(path), nullptr, &input.file())) {
  if (file_) bytes_ = takeBuffer(SIZE_MAX);
}

OutputFile OutputFile::inMemory(std::size_t expected) {
  OutputFile output;
  output.inMemory_ = true;
  output.bytes_ = takeBuffer(SIZE_MAX);
  // No more than the pool keeps: a longer output grows as any does.
  expected = std::min(expected, kPooledCapacity);
  if (output.bytes_.capacity() < expected) {
    output.bytes_.resize(expected);
    output.bytes_.clear();
  }
  return output;
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  release();
  file_ = std::move(other.file_);
  inMemory_ = std::exchange(other.inMemory_, false);
  written_ = std::move(other.written_);
  other.written_ = {};
  kept_ = std::exchange(other.kept_, std::nullopt);
  bytes_ = std::move(other.bytes_);
  other.bytes_ = {};
  heldStart_ = std::exchange(other.heldStart_, 0);
  size_ = std::exchange(other.size_, 0);
  position_ = std::exchange(other.position_, 0);
  failed_ = std::exchange(other.failed_, false);
  return *this;
}

OutputFile::~OutputFile() { release(); }

void OutputFile::release() {
  // What was written reaches the file on every path, as a stream's close would flush it.
  if (file_) writeHeld(bytes_.size());
  giveBack(bytes_);
  giveBack(written_);
  if (kept_) giveBack(*kept_);
}

void OutputFile::writeOut(std::size_t count) {
  if (count == 0 || failed_) return;
  if (inMemory_) {
    const std::size_t before = written_.size();
    written_.resize(before + count);
    std::copy_n(bytes_.data(), count, written_.data() + before);
    return;
  }
  ++fileTraffic().writes;
  if (!io::write(file_, {bytes_.data(), count})) failed_ = true;
}

void OutputFile::writeHeld(std::size_t count) {
  if (count == 0) return;
  writeOut(count);
  bytes_.dropFront(count);
  heldStart_ += static_cast<std::int64_t>(count);
}

std::span<std::uint8_t> OutputFile::reserve(std::size_t count) {
  if (position_ >= size_ &&
      bytes_.size() + static_cast<std::size_t>(position_ - size_) + count > kHeldOutputLimit &&
      bytes_.size() > kOutputKeptBytes)
    writeHeld(bytes_.size() - kOutputKeptBytes);
  if (position_ < heldStart_) {
    // Behind what was already written out: only a sequential copy longer than the held limit
    // that then stepped back that far could come here.
    failed_ = true;
    return {};
  }
  const auto at = static_cast<std::size_t>(position_ - heldStart_);
  const std::size_t held = bytes_.size();
  if (at + count > held) {
    bytes_.resize(at + count);
    if (at > held) std::fill(bytes_.data() + held, bytes_.data() + at, 0);  // zeros over a gap
  }
  size_ = heldStart_ + static_cast<std::int64_t>(bytes_.size());
  position_ += static_cast<std::int64_t>(count);
  return {bytes_.data() + at, count};
}

void OutputFile::putRunSlow(std::uint8_t byte, std::uint32_t count) {
  const std::span<std::uint8_t> into = reserve(count);
  std::fill(into.begin(), into.end(), byte);
}

void OutputFile::putBytesSlow(std::span<const std::uint8_t> bytes) {
  const std::span<std::uint8_t> into = reserve(bytes.size());
  std::copy_n(bytes.begin(), into.size(), into.begin());
}

bool OutputFile::adopt(ByteBuffer& bytes) {
  if (!isOpen() || size_ != 0 || heldStart_ != 0 || position_ != 0 ||
      bytes.size() > kHeldOutputLimit)
    return false;
  giveBack(bytes_);
  bytes_ = std::move(bytes);
  bytes = ByteBuffer();
  size_ = static_cast<std::int64_t>(bytes_.size());
  position_ = size_;
  return true;
}

std::span<std::uint8_t> OutputFile::heldBytes(std::int64_t offset, std::size_t count) {
  if (offset < heldStart_ || offset >= size_) return {};
  const auto at = static_cast<std::size_t>(offset - heldStart_);
  return {bytes_.data() + at, std::min(count, bytes_.size() - at)};
}

void OutputFile::unwrite(std::size_t count) {
  if (position_ != size_) return;
  count = std::min(count, bytes_.size());
  bytes_.resize(bytes_.size() - count);
  size_ -= static_cast<std::int64_t>(count);
  position_ = size_;
}

bool OutputFile::seekTo(std::int64_t offset) {
  if (!isOpen() || offset < 0) return false;
  position_ = offset;
  return true;
}

bool OutputFile::close() {
  std::optional<ByteBuffer> dropped;
  const bool closed = close(dropped);
  if (dropped) giveBack(*dropped);
  return closed;
}

bool OutputFile::close(std::optional<ByteBuffer>& whole) {
  whole.reset();
  if (inMemory_) {
    finishInMemory();
    return true;
  }
  if (!file_) return false;
  const bool wholeHeld = heldStart_ == 0;
  writeOut(bytes_.size());
  heldStart_ = size_;  // all of it is in the file now
  const bool closed = io::close(file_) && !failed_;
  if (closed && wholeHeld) whole = std::move(bytes_);
  giveBack(bytes_);
  return closed;
}

void OutputFile::finishInMemory() {
  if (!inMemory_) return;
  if (written_.size() == 0) {
    kept_ = std::move(bytes_);
  } else {
    writeOut(bytes_.size());
    kept_ = std::move(written_);
    written_ = ByteBuffer();
    giveBack(bytes_);
  }
  bytes_ = ByteBuffer();
  heldStart_ = size_;
  inMemory_ = false;
}

std::optional<ByteBuffer> OutputFile::takeBytes() {
  finishInMemory();
  return std::exchange(kept_, std::nullopt);
}

}  // namespace convert
