// The file layer's calls on POSIX systems.
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_io_system.h"

namespace convert::io::system {

namespace {

// As much of `count` bytes as one read or write moves.
constexpr std::size_t oneTransfer(std::size_t count) {
  return count < SSIZE_MAX ? count : SSIZE_MAX;
}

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
int open(const char* path, Access access, Links links) {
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

bool empty(int handle) {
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

bool resolve(const char* path, std::filesystem::path& resolved) {
  return resolveNative(std::filesystem::path(path), resolved);
}

std::int64_t read(int handle, std::uint8_t* bytes, std::size_t count) {
  ssize_t got = -1;
  do {
    got = ::read(handle, bytes, oneTransfer(count));
  } while (got < 0 && errno == EINTR);
  return got;
}
bool write(int handle, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(handle, bytes, oneTransfer(count));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}
bool seek(int handle, std::int64_t offset) {
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}
int close(int handle) { return ::close(handle); }
void drop(int handle) { ::close(handle); }
int remove(const char* path) { return ::unlink(path); }

}  // namespace

constinit const Calls kCalls = {open,           readyForUse, empty, lookAtOpen, lookAtName,
                                lookAtOwnEntry, resolve,     read,  write,      seek,
                                close,          drop,        remove};

}  // namespace convert::io::system

namespace convert::io {

bool ownEntryShowsLinks() { return true; }

}  // namespace convert::io
