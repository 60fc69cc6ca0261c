#include "byte_stream.h"

#include <sys/stat.h>

namespace convert {
namespace {

// Large enough that one refill serves several 128-byte records of every block.
constexpr std::size_t kStreamBufferSize = 1 << 16;

const char* modeText(ByteStream::Mode mode) {
  switch (mode) {
    case ByteStream::Mode::read:
      return "rb";
    case ByteStream::Mode::write:
      return "wb";
    case ByteStream::Mode::update:
      return "w+b";
  }
  return "rb";
}

bool isDirectory(std::FILE* file) {
#if defined(_WIN32)
  struct _stat64 info;
  return _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
#else
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

}  // namespace

ByteStream::ByteStream(const char* path, Mode mode) {
  if (path == nullptr) return;
  file_.reset(std::fopen(path, modeText(mode)));
  if (!file_) return;
  if (isDirectory(file_.get())) {
    // Some runtimes open a directory for reading; it is no block file.
    file_.reset();
    return;
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(kStreamBufferSize);
  std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kStreamBufferSize);
}

bool ByteStream::seekBy(std::int64_t delta) {
#if defined(_WIN32)
  return _fseeki64(file_.get(), delta, SEEK_CUR) == 0;
#else
  return fseeko(file_.get(), static_cast<off_t>(delta), SEEK_CUR) == 0;
#endif
}

bool ByteStream::seekTo(std::int64_t offset) {
#if defined(_WIN32)
  return _fseeki64(file_.get(), offset, SEEK_SET) == 0;
#else
  return fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool ByteStream::close() {
  if (!file_) return false;
  std::FILE* f = file_.release();
  // The error flag is read before the flush, which may clear a read stream's state.
  const bool noError = std::ferror(f) == 0;
  const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
  const bool closed = std::fclose(f) == 0;
  buffer_.reset();
  return noError && flushed && closed;
}

}  // namespace convert
