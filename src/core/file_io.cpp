#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstddef>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#if defined(CONVERT_FILE_IO_SEAM)
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "file_io_seam.h"
#endif

namespace convert::io {
namespace {

#if defined(_WIN32)
constexpr int kReadOnly = _O_RDONLY;
constexpr int kWriteOnly = _O_WRONLY;
constexpr int kReadWrite = _O_RDWR;
constexpr int kCreateEmpty = _O_CREAT | _O_TRUNC;
#else
constexpr int kReadOnly = O_RDONLY;
constexpr int kWriteOnly = O_WRONLY;
constexpr int kReadWrite = O_RDWR;
constexpr int kCreateEmpty = O_CREAT | O_TRUNC;
#endif

// "rb" opens an existing file; "wb" and "w+b" create the file or empty it.
int flagsFor(Access access) {
  switch (access) {
    case Access::read:
      return kReadOnly;
    case Access::write:
      return kWriteOnly | kCreateEmpty;
    case Access::update:
      return kReadWrite | kCreateEmpty;
  }
  return kReadOnly;
}

// What one look at an open file tells: whether it is a directory, and its size when it is a
// regular file (-1 otherwise).
struct FileKind {
  bool directory = false;
  std::int64_t regularSize = -1;
};

#if defined(_WIN32)
constexpr bool kWritingRefusesDirectories = false;  // not relied on: the file is looked at
using SystemSize = unsigned int;  // the count type of _read and _write
constexpr std::size_t kLargestTransfer = INT_MAX;

int openSystem(const char* path, Access access) {
  return _open(path, flagsFor(access) | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// A reparse point (a symbolic link or a junction) in the file's place.
bool isLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FileKind kindOf(int handle) {
  struct _stat64 info;
  if (_fstat64(handle, &info) != 0) return {};
  return {(info.st_mode & _S_IFDIR) != 0,
          (info.st_mode & _S_IFREG) != 0 ? static_cast<std::int64_t>(info.st_size) : -1};
}

std::int64_t readSystem(int handle, std::uint8_t* bytes, std::size_t count) {
  return _read(handle, bytes, static_cast<SystemSize>(count));
}
std::int64_t writeSystem(int handle, const std::uint8_t* bytes, std::size_t count) {
  return _write(handle, bytes, static_cast<SystemSize>(count));
}
bool seekSystem(int handle, std::int64_t offset) { return _lseeki64(handle, offset, SEEK_SET) >= 0; }
int closeSystem(int handle) { return _close(handle); }
int removeSystem(const char* path) { return _unlink(path); }
#else
constexpr bool kWritingRefusesDirectories = true;
constexpr std::size_t kLargestTransfer = SSIZE_MAX;

int openSystem(const char* path, Access access, Links links) {
  int flags = flagsFor(access) | O_CLOEXEC;
#if defined(O_NOFOLLOW)
  if (links == Links::refuse) flags |= O_NOFOLLOW;
#endif
  int handle = -1;
  do {
    handle = ::open(path, flags, 0666);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

FileKind kindOf(int handle) {
  struct stat info;
  if (fstat(handle, &info) != 0) return {};
  return {S_ISDIR(info.st_mode),
          S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : -1};
}

std::int64_t readSystem(int handle, std::uint8_t* bytes, std::size_t count) {
  ssize_t got = -1;
  do {
    got = ::read(handle, bytes, count);
  } while (got < 0 && errno == EINTR);
  return got;
}
std::int64_t writeSystem(int handle, const std::uint8_t* bytes, std::size_t count) {
  ssize_t put = -1;
  do {
    put = ::write(handle, bytes, count);
  } while (put < 0 && errno == EINTR);
  return put;
}
bool seekSystem(int handle, std::int64_t offset) {
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}
int closeSystem(int handle) { return ::close(handle); }
int removeSystem(const char* path) { return ::unlink(path); }
#endif

// Writes every byte, going on after a partial write; false at the first failure.
bool writeAll(int handle, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::int64_t put = writeSystem(handle, bytes, count < kLargestTransfer ? count : kLargestTransfer);
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

#if defined(CONVERT_FILE_IO_SEAM)
namespace seam {
namespace {

struct SeamState {
  Fault fault;
  bool armed = false;
  Tally tally;
  std::map<int, std::string> openPaths;  // by descriptor, as given to open()
};

SeamState& seamState() {
  static SeamState state;
  return state;
}

bool matches(std::string_view path) {
  const SeamState& state = seamState();
  const std::string_view file = state.fault.file;
  if (!state.armed || file.empty() || path == file) return true;
  return path.size() > file.size() && path.ends_with(file) &&
         (path[path.size() - file.size() - 1] == '/' || path[path.size() - file.size() - 1] == '\\');
}

int errorOf(Failure failure) {
  return failure == Failure::noSpace || failure == Failure::shortWrite ? ENOSPC : EIO;
}

}  // namespace

void arm(const Fault& fault) {
  reset();
  seamState().fault = fault;
  seamState().armed = true;
}

void reset() {
  SeamState& state = seamState();
  state.fault = Fault{};
  state.armed = false;
  const std::int64_t open = state.tally.openFiles;
  state.tally = Tally{};
  state.tally.openFiles = open;
}

Tally tally() { return seamState().tally; }

namespace {

// Counts one operation on `path`; the failure to make of it when it is the armed one.
std::optional<Failure> strike(Operation operation, std::string_view path) {
  SeamState& state = seamState();
  if (!matches(path)) return std::nullopt;
  const std::uint64_t count = ++state.tally.operations[kindIndex(operation)];
  if (!state.armed || state.tally.fired || state.fault.operation != operation ||
      state.fault.position != count)
    return std::nullopt;
  state.tally.fired = true;
  state.tally.firedOn = path;
  errno = errorOf(state.fault.failure);
  return state.fault.failure;
}

std::string_view pathOf(int handle) {
  const auto found = seamState().openPaths.find(handle);
  return found == seamState().openPaths.end() ? std::string_view{} : std::string_view{found->second};
}

void opened(int handle, const char* path) {
  seamState().openPaths[handle] = path;
  ++seamState().tally.openFiles;
}

void closed(int handle) {
  seamState().openPaths.erase(handle);
  --seamState().tally.openFiles;
}

}  // namespace
}  // namespace seam
#endif

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) close(*this);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  if (isOpen()) close(*this);
}

File open(const char* path, Access access, Links links, std::int64_t* regularSize) {
  File file;
  if (regularSize != nullptr) *regularSize = -1;
  if (path == nullptr) return file;
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::open, path)) return file;
#endif
#if defined(_WIN32)
  if (links == Links::refuse && isLink(path)) return file;
  const int handle = openSystem(path, access);
#else
  const int handle = openSystem(path, access, links);
#endif
  if (handle < 0) return file;
  // Some systems open a directory for reading; it is never a file of the library's. An open for
  // writing refuses a directory itself (EISDIR) where the system follows POSIX, and there a file
  // opened to be written needs no look unless its size is asked for.
  if (access == Access::read || regularSize != nullptr || !kWritingRefusesDirectories) {
    const FileKind kind = kindOf(handle);
    if (kind.directory) {
      closeSystem(handle);
      return file;
    }
    if (regularSize != nullptr) *regularSize = kind.regularSize;
  }
  file.handle_ = handle;
#if defined(CONVERT_FILE_IO_SEAM)
  seam::opened(handle, path);
#endif
  return file;
}

std::int64_t read(File& file, std::span<std::uint8_t> buffer) {
  if (!file.isOpen()) return -1;
#if defined(CONVERT_FILE_IO_SEAM)
  if (const auto failure = seam::strike(Operation::read, seam::pathOf(file.handle_))) {
    if (*failure != seam::Failure::shortRead) return -1;
    const std::size_t half = buffer.size() > 1 ? buffer.size() / 2 : buffer.size();
    return readSystem(file.handle_, buffer.data(), half < kLargestTransfer ? half : kLargestTransfer);
  }
#endif
  const std::size_t count = buffer.size() < kLargestTransfer ? buffer.size() : kLargestTransfer;
  return readSystem(file.handle_, buffer.data(), count);
}

bool write(File& file, std::span<const std::uint8_t> bytes) {
  if (!file.isOpen()) return false;
#if defined(CONVERT_FILE_IO_SEAM)
  if (const auto failure = seam::strike(Operation::write, seam::pathOf(file.handle_))) {
    if (*failure == seam::Failure::shortWrite) {
      const int error = errno;
      writeAll(file.handle_, bytes.data(), bytes.size() / 2);
      errno = error;
    }
    return false;
  }
#endif
  return writeAll(file.handle_, bytes.data(), bytes.size());
}

bool seekTo(File& file, std::int64_t offset) {
  if (!file.isOpen() || offset < 0) return false;
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::seek, seam::pathOf(file.handle_))) return false;
#endif
  return seekSystem(file.handle_, offset);
}

std::int64_t regularFileSize(const File& file) {
  return file.isOpen() ? kindOf(file.handle_).regularSize : -1;
}

bool close(File& file) {
  if (!file.isOpen()) return false;
  const int handle = std::exchange(file.handle_, -1);
#if defined(CONVERT_FILE_IO_SEAM)
  const bool failed = seam::strike(Operation::close, seam::pathOf(handle)).has_value();
  seam::closed(handle);
  // A failed close still releases the descriptor, as the system's does.
  const bool closedClean = closeSystem(handle) == 0;
  return closedClean && !failed;
#else
  return closeSystem(handle) == 0;
#endif
}

std::int32_t remove(const char* path) {
  if (path == nullptr) return -1;
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::remove, path)) return -1;
#endif
  return removeSystem(path) == 0 ? 0 : -1;
}

}  // namespace convert::io
