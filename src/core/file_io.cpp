#include "file_io.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>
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
#include <vector>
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

int systemHandle(const File& file) { return file.handle_; }

namespace {

// What a look at an open file or at a name tells: its kind, its identity (the volume or device
// and the file's index or inode) and, for a regular file, its size.
struct Look {
  Entry kind = Entry::unknown;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::int64_t size = -1;

  [[nodiscard]] bool comparable() const {
    return kind == Entry::regular || kind == Entry::directory;
  }
  [[nodiscard]] bool sameFileAs(const Look& other) const {
    return comparable() && other.comparable() && volume == other.volume && index == other.index;
  }
};

#if defined(_WIN32)
using SystemSize = unsigned int;  // the count type of _read and _write
constexpr std::size_t kLargestTransfer = INT_MAX;

HANDLE osHandle(int handle) { return reinterpret_cast<HANDLE>(_get_osfhandle(handle)); }

Look lookAtHandle(HANDLE handle) {
  Look look;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return look;
  const DWORD type = GetFileType(handle);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    look.kind = Entry::directory;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    look.kind = Entry::link;  // opened as the link itself
  else
    look.kind = type == FILE_TYPE_DISK ? Entry::regular : Entry::special;
  look.volume = info.dwVolumeSerialNumber;
  look.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  if (look.kind == Entry::regular)
    look.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                          info.nFileSizeLow);
  return look;
}

// A pipe or a device answers GetFileInformationByHandle not at all or as no disk file.
bool lookAtOpen(int handle, Look& look) {
  const HANDLE system = osHandle(handle);
  if (system == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(system) != FILE_TYPE_DISK) {
    look = Look{};
    look.kind = Entry::special;
    return true;
  }
  look = lookAtHandle(system);
  return look.kind != Entry::unknown;
}

// Opens with CreateFileA, which reads the path in the ANSI code page as every other call here
// does, and hands the handle to the runtime. Nothing is emptied here. A directory does not open
// without FILE_FLAG_BACKUP_SEMANTICS; with `refuse` a reparse point opens as itself and is then
// refused by its look.
int openSystem(const char* path, Access access, Links links) {
  DWORD desired = GENERIC_READ;
  int runtimeFlags = _O_BINARY | _O_RDONLY;
  if (access == Access::write) {
    desired = GENERIC_WRITE;
    runtimeFlags = _O_BINARY | _O_WRONLY;
  } else if (access == Access::update) {
    desired = GENERIC_READ | GENERIC_WRITE;
    runtimeFlags = _O_BINARY | _O_RDWR;
  }
  const DWORD disposition = access == Access::read ? OPEN_EXISTING : OPEN_ALWAYS;
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == Links::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE system = CreateFileA(path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    disposition, flags, nullptr);
  if (system == INVALID_HANDLE_VALUE) return -1;
  const int handle = _open_osfhandle(reinterpret_cast<intptr_t>(system), runtimeFlags);
  if (handle < 0) CloseHandle(system);
  return handle;
}

bool readyForUse(int) { return true; }  // no open here waits, so none is left non-blocking

bool emptySystem(int handle) { return _chsize_s(handle, 0) == 0; }

// A name's entry: the attributes for its absence, then the file itself opened for no access
// (links followed) and looked at.
bool lookAtName(const char* path, Look& look) {
  look = Look{};
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      look.kind = Entry::absent;
      return true;
    }
    return false;
  }
  const HANDLE system =
      CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    // A dangling link, or a device that opens for no access only as itself.
    look.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Entry::absent : Entry::special;
    return true;
  }
  look = GetFileType(system) == FILE_TYPE_DISK ? lookAtHandle(system) : Look{Entry::special};
  CloseHandle(system);
  return look.kind != Entry::unknown;
}
bool lookAtOwnEntry(const char* path, Look& look) { return lookAtName(path, look); }

// The ANSI code page's reading of `path`, as std::filesystem must be given it on Windows.
bool widePath(const char* path, std::filesystem::path& wide) {
  const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (count <= 0) return false;
  std::vector<wchar_t> text(static_cast<std::size_t>(count));
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, text.data(), count) != count)
    return false;
  wide = std::filesystem::path(text.data());
  return true;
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
constexpr std::size_t kLargestTransfer = SSIZE_MAX;

Look lookOf(const struct stat& info) {
  Look look;
  switch (info.st_mode & S_IFMT) {
    case S_IFREG:
      look.kind = Entry::regular;
      look.size = static_cast<std::int64_t>(info.st_size);
      break;
    case S_IFDIR:
      look.kind = Entry::directory;
      break;
    case S_IFLNK:
      look.kind = Entry::link;
      break;
    default:
      look.kind = Entry::special;
      break;
  }
  look.volume = static_cast<std::uint64_t>(info.st_dev);
  look.index = static_cast<std::uint64_t>(info.st_ino);
  return look;
}

bool lookAtOpen(int handle, Look& look) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return false;
  look = lookOf(info);
  return true;
}

// Opened non-blocking, so that a FIFO without a peer, or a device that waits for a line, cannot
// hold the open; nothing is emptied here (that waits for the look at what opened).
int openSystem(const char* path, Access access, Links links) {
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (access == Access::read) flags |= O_RDONLY;
  if (access == Access::write) flags |= O_WRONLY | O_CREAT;
  if (access == Access::update) flags |= O_RDWR | O_CREAT;
#if defined(O_NOFOLLOW)
  if (links == Links::refuse) flags |= O_NOFOLLOW;
#endif
  int handle = -1;
  do {
    handle = ::open(path, flags, 0666);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// A regular file is read and written in blocking mode, as any other open would leave it.
bool readyForUse(int handle) {
  const int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool emptySystem(int handle) {
  int result = -1;
  do {
    result = ::ftruncate(handle, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

// A status of `path`: true with Entry::absent where nothing has the name (or a front of it is no
// directory), false when the look failed otherwise.
bool lookAtPath(const char* path, bool followLinks, Look& look) {
  struct stat info {};
  if ((followLinks ? ::stat(path, &info) : ::lstat(path, &info)) == 0) {
    look = lookOf(info);
    return true;
  }
  look = Look{};
  if (errno == ENOENT || errno == ENOTDIR) {
    look.kind = Entry::absent;
    return true;
  }
  return false;
}
bool lookAtName(const char* path, Look& look) { return lookAtPath(path, true, look); }
bool lookAtOwnEntry(const char* path, Look& look) { return lookAtPath(path, false, look); }

bool widePath(const char* path, std::filesystem::path& native) {
  native = std::filesystem::path(path);
  return true;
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

namespace {

// A status of an open file, counted by the seam as one on the path it was opened by.
bool lookAtOpenFile(int handle, [[maybe_unused]] std::string_view path, Look& look) {
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::status, path)) return false;
#endif
  return lookAtOpen(handle, look);
}

// A status of a name, links followed or (`ownEntry`) not.
bool lookAtFileName(const char* path, bool ownEntry, Look& look) {
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::status, path)) return false;
#endif
  return ownEntry ? lookAtOwnEntry(path, look) : lookAtName(path, look);
}

}  // namespace

File open(const char* path, Access access, Links links, std::int64_t* regularSize,
          const File* apartFrom) {
  File file;
  if (regularSize != nullptr) *regularSize = -1;
  if (path == nullptr) return file;
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::open, path)) return file;
#endif
  const int handle = openSystem(path, access, links);
  if (handle < 0) return file;
  // What opened is used only as a regular file, and written only when it is not the file that
  // the same call reads: nothing has been read from it or written to it yet.
  Look look;
  bool usable = lookAtOpenFile(handle, path, look) && look.kind == Entry::regular;
  if (usable && apartFrom != nullptr && apartFrom->isOpen()) {
    Look other;
#if defined(CONVERT_FILE_IO_SEAM)
    const std::string_view otherPath = seam::pathOf(apartFrom->handle_);
#else
    const std::string_view otherPath;
#endif
    usable = lookAtOpenFile(apartFrom->handle_, otherPath, other) && !look.sameFileAs(other);
  }
  usable = usable && readyForUse(handle) && (access == Access::read || emptySystem(handle));
  if (!usable) {
    closeSystem(handle);
    return file;
  }
  if (regularSize != nullptr) *regularSize = access == Access::read ? look.size : 0;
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
  if (!file.isOpen()) return -1;
#if defined(CONVERT_FILE_IO_SEAM)
  const std::string_view path = seam::pathOf(file.handle_);
#else
  const std::string_view path;
#endif
  Look look;
  return lookAtOpenFile(file.handle_, path, look) ? look.size : -1;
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

Same sameFile(const char* a, const char* b, Entry* bEntry) {
  if (bEntry != nullptr) *bEntry = Entry::unknown;
  if (a == nullptr || b == nullptr) return Same::no;
  Look entry;
  if (!lookAtFileName(b, true, entry)) return Same::unknown;
  if (bEntry != nullptr) *bEntry = entry.kind;
  if (entry.kind == Entry::absent) return Same::no;
  // An entry that is no link is the file that a look following links shows.
  Look target = entry;
  if (entry.kind == Entry::link && !lookAtFileName(b, false, target)) return Same::unknown;
  if (!target.comparable()) return Same::no;
  Look other;
  if (!lookAtFileName(a, false, other)) return Same::unknown;
  return target.sameFileAs(other) ? Same::yes : Same::no;
}

bool resolveAlike(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::status, a) || seam::strike(Operation::status, b)) return false;
#endif
  const auto resolve = [](const char* name, std::filesystem::path& resolved) {
    std::filesystem::path native;
    if (!widePath(name, native)) return false;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(native, error);
    if (error) return false;
    resolved = std::filesystem::weakly_canonical(absolute, error);
    return !error;
  };
  std::filesystem::path resolvedA;
  std::filesystem::path resolvedB;
  return resolve(a, resolvedA) && resolve(b, resolvedB) && resolvedA == resolvedB;
}

std::string pathIn(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory).append(1, '/').append(name);
  return path;
}

}  // namespace convert::io
