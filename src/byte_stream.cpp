#include "byte_stream.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "work_files.h"

namespace convert {
namespace {

io::Links linksFor(const char* path, ByteStream::Mode mode) {
  if (mode == ByteStream::Mode::read || path == nullptr) return io::Links::follow;
  std::string_view name(path);
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::ranges::find(kWorkFileNames, name) != kWorkFileNames.end() ? io::Links::refuse
                                                                          : io::Links::follow;
}

io::Access accessOf(ByteStream::Mode mode) {
  switch (mode) {
    case ByteStream::Mode::read:
      return io::Access::read;
    case ByteStream::Mode::write:
      return io::Access::write;
    case ByteStream::Mode::update:
      return io::Access::update;
  }
  return io::Access::read;
}

}  // namespace

ByteStream::ByteStream(const char* path, Mode mode)
    : file_(io::open(path, accessOf(mode), linksFor(path, mode))) {
  if (file_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
}

ByteStream::ByteStream(ByteStream&& other) noexcept
    : file_(std::move(other.file_)),
      buffer_(std::move(other.buffer_)),
      base_(std::exchange(other.base_, 0)),
      next_(std::exchange(other.next_, 0)),
      end_(std::exchange(other.end_, 0)),
      state_(std::exchange(other.state_, State::idle)),
      atEnd_(std::exchange(other.atEnd_, false)),
      failed_(std::exchange(other.failed_, false)) {}

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
  if (this != &other) {
    if (file_) flush();
    file_ = std::move(other.file_);  // closes the old file
    buffer_ = std::move(other.buffer_);
    base_ = std::exchange(other.base_, 0);
    next_ = std::exchange(other.next_, 0);
    end_ = std::exchange(other.end_, 0);
    state_ = std::exchange(other.state_, State::idle);
    atEnd_ = std::exchange(other.atEnd_, false);
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

ByteStream::~ByteStream() {
  if (file_) flush();
}

int ByteStream::refill() {
  if (!file_ || atEnd_) return kEndOfInput;
  if (failed_) {
    atEnd_ = true;
    return kEndOfInput;
  }
  if (state_ == State::writing && !flush()) {
    atEnd_ = true;
    return kEndOfInput;
  }
  if (state_ == State::reading) base_ += static_cast<std::int64_t>(end_);
  state_ = State::idle;
  next_ = 0;
  end_ = 0;
  const std::int64_t got = io::read(file_, {buffer_.get(), kBufferSize});
  if (got <= 0) {
    failed_ = got < 0;
    atEnd_ = true;
    return kEndOfInput;
  }
  state_ = State::reading;
  end_ = static_cast<std::size_t>(got);
  next_ = 1;
  return buffer_[0];
}

void ByteStream::putSlow(std::uint8_t byte) {
  if (!file_) return;
  if (state_ == State::reading) {
    // Writing goes on where reading stopped, so the file must stand there, not after the buffer.
    const std::int64_t here = position();
    if (next_ != end_ && !io::seekTo(file_, here)) failed_ = true;
    base_ = here;
    next_ = 0;
    end_ = 0;
  } else if (state_ == State::idle) {
    next_ = 0;
  } else if (!flush()) {
    // The buffer was full and is dropped with the failure.
  }
  state_ = State::writing;
  buffer_[next_++] = byte;
}

bool ByteStream::flush() {
  if (state_ != State::writing) return !failed_;
  if (next_ > 0 && !failed_ && !io::write(file_, {buffer_.get(), next_})) failed_ = true;
  base_ += static_cast<std::int64_t>(next_);
  next_ = 0;
  state_ = State::idle;
  return !failed_;
}

bool ByteStream::seekBy(std::int64_t delta) { return file_ && seekTo(position() + delta); }

bool ByteStream::seekTo(std::int64_t offset) {
  if (!file_ || offset < 0) return false;
  if (state_ == State::reading && offset >= base_ &&
      offset <= base_ + static_cast<std::int64_t>(end_)) {
    // Within what was read: no need to reach the file.
    next_ = static_cast<std::size_t>(offset - base_);
    atEnd_ = false;
    return true;
  }
  if (state_ == State::writing && !flush()) return false;
  if (!io::seekTo(file_, offset)) return false;
  base_ = offset;
  next_ = 0;
  end_ = 0;
  state_ = State::idle;
  atEnd_ = false;
  return true;
}

bool ByteStream::close() {
  if (!file_) return false;
  const bool noError = !failed_;
  const bool flushed = flush();
  const bool closed = io::close(file_);
  buffer_.reset();
  state_ = State::idle;
  next_ = 0;
  end_ = 0;
  return noError && flushed && closed;
}

}  // namespace convert
