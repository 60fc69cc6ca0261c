// The tool's calls on POSIX systems: every step on OUT relative to its directory held open, the
// staging file locked with flock, a result placed by rename or, without --force, by a hard link.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "staging_slots.h"
#include "terminal.h"
#include "tool_fs.h"

namespace fs = std::filesystem;

namespace blockconv {

bool isTerminal(int fd) { return ::isatty(fd) != 0; }

// Not TERM=dumb, nor TERM unset.
bool progressTerminal(int fd) {
  const char* term = std::getenv("TERM");
  return isTerminal(fd) && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace blockconv

namespace blockconv::sys {
namespace {

Look lookOf(const struct stat& info) {
  Look look;
  if (S_ISREG(info.st_mode)) look.kind = Kind::regular;
  if (S_ISDIR(info.st_mode)) look.kind = Kind::directory;
  if (S_ISFIFO(info.st_mode)) look.kind = Kind::fifo;
  if (S_ISLNK(info.st_mode)) look.kind = Kind::link;
  if (S_ISSOCK(info.st_mode)) look.kind = Kind::socket;
  look.device = static_cast<std::uint64_t>(info.st_dev);
  look.inode = static_cast<std::uint64_t>(info.st_ino);
  look.size = static_cast<std::uint64_t>(info.st_size);
  look.times = {info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
                info.st_ctim.tv_nsec};
  return look;
}

long currentUser() { return static_cast<long>(::getuid()); }

int processUmask() {
  static const int mask = [] {
    const auto old = ::umask(077);
    ::umask(old);
    return static_cast<int>(old);
  }();
  return mask;
}

// Copies what `in` holds from where it stands to `fd`; false with errno set.
bool copyDescriptor(int in, int fd) {
  char buffer[1 << 16];
  for (;;) {
    const auto n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!writeAll(fd, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// The errors of a file system that makes no hard links: FAT and exFAT refuse with EPERM, some
// network and user-space file systems with EOPNOTSUPP or ENOSYS.
bool makesNoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// The errors of a file system that keeps no locks (or, over NFS, none on a directory or a file
// open for reading only).
bool keepsNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
         error == EBADF;
}

// True when `name` in `dir` is still the file open as `fd`.
bool stillNamed(int dir, const std::string& name, int fd) {
  struct stat named {};
  struct stat held {};
  return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && lookOf(named).sameFileAs(lookOf(held));
}

// Takes the lock of a run's file or directory (`fd`, named `name` in `dir`) without waiting:
// true when this process now holds it and the name is still that file. A lock that some live
// run holds is refused with EWOULDBLOCK; a file system without locks gives ENOLCK.
bool lockNamed(int dir, const std::string& name, int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (keepsNoLocks(errno)) errno = ENOLCK;
    return false;
  }
  if (stillNamed(dir, name, fd)) return true;
  errno = ENOENT;  // removed, or replaced, between the open and the lock
  return false;
}

// Gives the staging file (`staging` in `dir`, open as `fd`) the name `out` unless a file of that
// name exists, and takes its staging name away; false with errno set, EEXIST when `out` exists.
// A hard link, which can never replace; where the file system makes none, a rename that refuses
// to replace; where that is refused too (an older kernel, a file system without it), `out`
// created exclusively with the staging file's mode and the staging file copied into it, written
// to disk and closed.
bool placeWithoutReplacing(int dir, const std::string& staging, const std::string& out, int fd) {
  if (::linkat(dir, staging.c_str(), dir, out.c_str(), 0) == 0) {
    ::unlinkat(dir, staging.c_str(), 0);
    return true;
  }
  if (!makesNoHardLinks(errno)) return false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(dir, staging.c_str(), dir, out.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && !makesNoHardLinks(errno)) return false;
#endif
  struct stat info {};
  if (::fstat(fd, &info) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  Descriptor placed{
      ::openat(dir, out.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, info.st_mode & 07777)};
  if (placed.fd < 0) return false;
  const bool copied = copyDescriptor(fd, placed.fd) && ::fsync(placed.fd) == 0;
  const int copyError = errno;
  if (placed.release() != 0 || !copied) {
    const int error = copied ? errno : copyError;
    ::unlinkat(dir, out.c_str(), 0);  // this run's own partial copy
    errno = error;
    return false;
  }
  ::unlinkat(dir, staging.c_str(), 0);
  return true;
}

}  // namespace

// ---- Files

bool filesHaveIdentity() { return true; }

int openToRead(const fs::path& path) {
  return ::open(path.string().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

void readStandardInputAsBinary() {}

void makeBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

bool lookAt(int fd, Look& look) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  look = lookOf(info);
  return true;
}

std::int64_t read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
std::int64_t write(int fd, const void* bytes, std::size_t count) {
  return ::write(fd, bytes, count);
}
int close(int fd) { return ::close(fd); }

bool mayCreateIn(const fs::path& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

fs::path runningProgram() {
  std::error_code code;
  return fs::read_symlink("/proc/self/exe", code);
}

int flushFileSystems(const std::vector<fs::path>& dirs, fs::path& failed) {
  std::vector<dev_t> done;
  for (const fs::path& dir : dirs) {
    Descriptor fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat info {};
    if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0) continue;  // no OUT was placed there
    if (std::find(done.begin(), done.end(), info.st_dev) != done.end()) continue;
    done.push_back(info.st_dev);
#ifdef __linux__
    const int flushed = ::syncfs(fd.fd);
#else
    ::sync();
    const int flushed = ::fsync(fd.fd);
#endif
    if (flushed != 0) {
      failed = dir;
      return errno;
    }
  }
  return 0;
}

// ---- Signals

void catchStopSignals(Handler handler, bool restartCalls) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = restartCalls ? SA_RESTART : 0;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void catchAgain(int, Handler) {}  // sigaction keeps the handler

void ignoreWriteSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void readCreationMask() { processUmask(); }

bool isHangup(int signal) { return signal == SIGHUP; }

static_assert(sizeof(sigset_t) <= SignalsHeld::kMaskSize);

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous);
  std::memcpy(previous_.data(), &previous, sizeof previous);
}

SignalsHeld::~SignalsHeld() {
  sigset_t previous;
  std::memcpy(&previous, previous_.data(), sizeof previous);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// ---- The staging file beside OUT

bool openDirectoryAndLook(Staging& staging, const fs::path&, bool inIdentified, const Look& in,
                          OutLook& found, std::string& why) {
  const fs::path dir = staging.out.parent_path();
  staging.dir = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (staging.dir < 0) {
    why = "directory " + dir.string() + ": " + errorText(errno);
    return false;
  }
  struct stat info {};
  if (::fstatat(staging.dir, staging.outName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    const Look look = lookOf(info);
    found = {true, look.kind, inIdentified && look.sameFileAs(in)};
    return true;
  }
  found = OutLook{};
  if (errno == ENOENT) return true;
  why = errorText(errno);
  return false;
}

// A name taken by a gone run's file is freed first; one a live run holds, or anything else, is
// left as it is. The staging file then takes the mode that a new file would have.
bool createStaging(Staging& staging, const std::string& name, const std::string& out,
                   std::string& error) {
  const fs::path dir = staging.out.parent_path();
  const int dirFd = staging.dir;
  for (int attempt = 0; attempt < 8 && staging.fd < 0; ++attempt) {
    int fd = -1;
    {
      const SignalsHeld held;
      fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) staging.slot = armStaging(dirFd, name);
    }
    if (fd >= 0) {
      if (lockNamed(dirFd, name, fd) || errno == ENOLCK) {
        staging.fd = fd;
        staging.name = name;
        break;
      }
      // A run freeing the name of a gone run took it in the moment between: it removes it.
      disarmStaging(staging.slot);
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) {
      error = out + ": cannot write in " + dir.string() + ": " + errorText(errno);
      return false;
    }
    Descriptor left{
        ::openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (left.fd < 0 && errno == ENOENT) continue;  // gone meanwhile
    struct stat leftInfo {};
    if (left.fd < 0 || ::fstat(left.fd, &leftInfo) != 0 || !S_ISREG(leftInfo.st_mode) ||
        static_cast<long>(leftInfo.st_uid) != currentUser()) {
      error = out + ": " + (dir / name).string() +
              " is in the staging file's way and is no staging file of this user's; left as it is";
      return false;
    }
    if (lockNamed(dirFd, name, left.fd)) {
      ::unlinkat(dirFd, name.c_str(), 0);  // left by a run that is gone
      continue;
    }
    if (errno == ENOENT) continue;
    error = out + ": another run is writing it (its staging file " + (dir / name).string() +
            " is in use" +
            (errno == ENOLCK ? "; this file system keeps no locks: remove it if no run is" : "") +
            ")";
    return false;
  }
  if (staging.fd < 0) {
    error = out + ": cannot take the staging file " + (dir / name).string();
    return false;
  }
  ::fchmod(staging.fd, static_cast<mode_t>(0666 & ~processUmask()));
  return true;
}

OutLook lookAgain(const Staging& staging) {
  struct stat now {};
  if (::fstatat(staging.dir, staging.outName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return {};
  OutLook found{true, lookOf(now).kind, false};
  found.owner = static_cast<std::uint32_t>(now.st_uid);
  found.group = static_cast<std::uint32_t>(now.st_gid);
  found.permissions = static_cast<std::uint32_t>(now.st_mode & 07777);
  return found;
}

// A file replaced keeps its owner (where this user may give it) and its mode, and the result is
// on disk before the rename puts it in the old file's place.
bool place(Staging& staging, bool force, const OutLook& now, bool flush, std::string& error,
           bool& stagingLeft) {
  stagingLeft = true;
  if (now.exists) {
    if (::fchown(staging.fd, static_cast<uid_t>(now.owner), static_cast<gid_t>(now.group)) != 0 &&
        errno != EPERM) {
      error = errorText(errno);
      return false;
    }
    if (::fchmod(staging.fd, static_cast<mode_t>(now.permissions)) != 0) {
      error = errorText(errno);
      return false;
    }
  }
  if (flush && ::fsync(staging.fd) != 0) {
    error = errorText(errno);
    return false;
  }
  {
    const SignalsHeld held;
    if (force) {
      if (::renameat(staging.dir, staging.name.c_str(), staging.dir, staging.outName.c_str()) !=
          0) {
        error = errorText(errno);
        return false;
      }
    } else if (!placeWithoutReplacing(staging.dir, staging.name, staging.outName, staging.fd)) {
      // Placing fails when OUT appeared meanwhile: without --force nothing is replaced.
      error = errno == EEXIST ? "exists (--force replaces it)" : errorText(errno);
      return false;
    }
    disarmStaging(staging.slot);
    staging.name.clear();
  }
  stagingLeft = false;
  const int closed = ::close(staging.fd);
  staging.fd = -1;
  if (closed != 0) {
    error = errorText(errno);
    return false;
  }
  if (flush && ::fsync(staging.dir) != 0) {
    error = "in place, but its directory could not be flushed to disk: " + errorText(errno);
    return false;
  }
  return true;
}

void removeStagingName(Staging& staging) { ::unlinkat(staging.dir, staging.name.c_str(), 0); }

void removeForSignal(int dir, const char* name) { ::unlinkat(dir, name, 0); }

}  // namespace blockconv::sys
