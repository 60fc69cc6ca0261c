#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace blockconv {
namespace {

#ifdef _WIN32
constexpr int kBinary = O_BINARY;
constexpr int kNoWait = 0;
constexpr int kNoInherit = O_NOINHERIT;
int syncFile(int fd) { return _commit(fd); }
#else
constexpr int kBinary = 0;
constexpr int kNoWait = O_NONBLOCK;
constexpr int kNoInherit = O_CLOEXEC;
long currentUser() { return static_cast<long>(::getuid()); }
int syncFile(int fd) { return ::fsync(fd); }
#endif

constexpr std::string_view kStagingSuffix = ".blockconv-staging";

// Set once by a batch: --sync flushes its file systems at the end, not each file.
bool syncDeferred = false;

// ---- What a signal handler removes: fixed buffers, written before the files exist.

constexpr std::size_t kPathMax = 4096;

// The staging files of the runs in flight, one slot each (the threads of a batch write several
// OUTs at once): its name in OUT's directory, held open as `dir`; on Windows its whole path. A
// slot is taken (busy), filled, then armed; the handler removes the armed ones.
constexpr std::size_t kStagingSlots = 256;
// All zero at start (`dir` is read only in an armed slot): the table lies in zeroed memory and no
// code of the start-up writes it, so a run touches only the slots it takes.
struct StagingSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
  std::atomic<int> dir{0};
  char name[kPathMax]{};
};
static_assert(std::atomic<int>::is_always_lock_free);
constinit StagingSlot stagingSlots[kStagingSlots];

// Takes a free slot for `name` in `dir` and arms it; -1 when every slot is taken or the name is
// too long (the file is then left to the next run for that OUT, which finds it by its name).
int armStaging(int dir, const std::string& name) {
  if (name.size() >= kPathMax) return -1;
  for (std::size_t i = 0; i < kStagingSlots; ++i) {
    int expected = 0;
    if (!stagingSlots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(stagingSlots[i].name, name.c_str(), name.size() + 1);
    stagingSlots[i].dir.store(dir);
    stagingSlots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void disarmStaging(int& slot) {
  if (slot >= 0) stagingSlots[slot].state.store(0);
  slot = -1;
}

// Async-signal-safe: unlink and lock-free atomics only.
void removeForSignal() {
  for (StagingSlot& slot : stagingSlots) {
    if (slot.state.load() != 2) continue;
#ifdef _WIN32
    ::unlink(slot.name);
#else
    ::unlinkat(slot.dir.load(), slot.name, 0);
#endif
  }
}

extern "C" void onSignal(int signal) { endBySignal(signal); }

// The system's text of an error number; strerror's buffer may be another thread's.
std::string errorText(int error) { return std::generic_category().message(error); }

// Holds back SIGINT, SIGTERM and SIGHUP while a file or directory is created and entered in the
// handler's buffers, or renamed away from the name the handler knows: a signal in between would
// end the process with the new name unknown to it, or remove a name that is no longer its own.
class SignalsHeld {
 public:
  SignalsHeld() {
#ifndef _WIN32
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
#endif
  }
  ~SignalsHeld() {
#ifndef _WIN32
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

#ifndef _WIN32
 private:
  sigset_t previous_{};
#endif
};

// Closes a descriptor once.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int result = ::close(fd);
    fd = -1;
    return result;
  }
};

// Writes all of `data`; false with errno set on a failed or short write.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto n = ::write(fd, data, static_cast<unsigned>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

#ifndef _WIN32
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
#endif

// What a file that is not regular is, for a message.
std::string kindText(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "a directory";
#ifndef _WIN32
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISSOCK(info.st_mode)) return "a socket";
#endif
  return "not a regular file";
}

#ifndef _WIN32
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

// IN changed between the two looks, taken on the descriptor it was read from.
bool changedBetween(const struct stat& before, const struct stat& after) {
#ifdef _WIN32
  return before.st_size != after.st_size || before.st_mtime != after.st_mtime;
#else
  return before.st_size != after.st_size || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
         before.st_mtim.tv_nsec != after.st_mtim.tv_nsec ||
         before.st_ctim.tv_sec != after.st_ctim.tv_sec ||
         before.st_ctim.tv_nsec != after.st_ctim.tv_nsec;
#endif
}

#ifndef _WIN32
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
         ::fstat(fd, &held) == 0 && sameFile(named, held);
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

#endif

int processUmask() {
  static const int mask = [] {
    const auto old = ::umask(077);
    ::umask(old);
    return static_cast<int>(old);
  }();
  return mask;
}

// The staging file's name for OUT's name: ".<OUT>.blockconv-staging", so that a later run for
// the same OUT finds one left behind by its name. A long name is cut, with a hash of the whole
// name in place of the rest, so that the staging name is no longer than a name can be.
std::string stagingNameFor(const std::string& name) {
  constexpr std::size_t kNameKept = 200;
  if (name.size() <= kNameKept) return "." + name + std::string(kStagingSuffix);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "." + name.substr(0, kNameKept - 20) + "-" + hex + std::string(kStagingSuffix);
}

}  // namespace

void endBySignal(int signal) {
  removeForSignal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installCleanupHandlers() {
  processUmask();
#ifdef _WIN32
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
#else
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

// ---- IN.

std::optional<InputFile> readInput(const fs::path& in, const std::string& name, std::uint64_t limit,
                                   std::string& error) {
  InputFile input;
  const bool standard = in == "-";
  Descriptor owned;
  int fd = 0;
  if (!standard) {
    // Without waiting: a FIFO put in IN's place would keep a plain open waiting for a writer.
    owned.fd = ::open(in.string().c_str(), O_RDONLY | kBinary | kNoWait | kNoInherit);
    if (owned.fd < 0) {
      error = name + ": cannot be read: " + errorText(errno);
      return std::nullopt;
    }
    fd = owned.fd;
  }
#ifdef _WIN32
  else {
    _setmode(0, _O_BINARY);
  }
#endif
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    error = name + ": cannot be read: " + errorText(errno);
    return std::nullopt;
  }
  const bool regular = S_ISREG(before.st_mode);
  if (!standard && !regular) {
    error = name + ": is " + kindText(before) + "; IN must be a regular file";
    return std::nullopt;
  }
#ifndef _WIN32
  if (!standard) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Standard output that is IN's file (`IN - >> IN`, `- - < IN >> IN`) would change IN.
  struct stat output {};
  if (regular && ::fstat(1, &output) == 0 && sameFile(before, output)) {
    error = "-: standard output is IN itself";
    return std::nullopt;
  }
#endif
  input.path = standard ? fs::path() : in;
#ifndef _WIN32  // the system's file numbers say nothing there: OUT is compared by its path
  input.identified = true;
#endif
  input.device = static_cast<std::uint64_t>(before.st_dev);
  input.inode = static_cast<std::uint64_t>(before.st_ino);
  std::size_t got = 0;
  input.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
      regular ? static_cast<std::uint64_t>(before.st_size) + 1 : 1 << 16, limit)));
  while (got < limit) {
    if (got == input.bytes.size())
      input.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(got * 2, limit)));
    const auto n =
        ::read(fd, input.bytes.data() + got, static_cast<unsigned>(input.bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = name + ": read error: " + errorText(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  input.bytes.resize(got);
  if (regular) {
    // Read from the start to the end, a path's bytes are its size; a rewrite in between changes
    // the size or the times.
    struct stat after {};
    const bool whole =
        standard || got >= limit ||
        static_cast<std::uint64_t>(got) == static_cast<std::uint64_t>(before.st_size);
    if (::fstat(fd, &after) != 0 || changedBetween(before, after) || !whole) {
      error = name + ": changed while it was read; nothing written";
      return std::nullopt;
    }
  }
  return input;
}

// ---- Flushing.

void deferSync() { syncDeferred = true; }

bool syncFileSystems(const std::vector<fs::path>& outs, std::string& error) {
#ifdef _WIN32
  static_cast<void>(outs);
  static_cast<void>(error);
  return true;  // each result was written through on its rename
#else
  std::vector<fs::path> dirs;
  for (const fs::path& out : outs)
    if (out != "-") dirs.push_back(out.parent_path());
  std::sort(dirs.begin(), dirs.end());
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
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
      error = dir.string() + ": flushing to disk: " + errorText(errno);
      return false;
    }
  }
  return true;
#endif
}

// ---- OUT.

Output::~Output() {
  discard();
  if (dirFd_ >= 0) ::close(dirFd_);
}

Output::Output(Output&& other) noexcept
    : out_(std::move(other.out_)),
      name_(std::move(other.name_)),
      stagingName_(std::move(other.stagingName_)),
      dirFd_(other.dirFd_),
      fd_(other.fd_),
      toStdout_(other.toStdout_),
      mode_(other.mode_),
      slot_(other.slot_) {
  other.slot_ = -1;
  other.fd_ = -1;
  other.dirFd_ = -1;
  other.stagingName_.clear();
}

void Output::discard() {
  // The name goes before the descriptor, and with it the lock: once the lock is free another
  // run may take the name.
  if (!stagingName_.empty()) {
#ifdef _WIN32
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink((out_.parent_path() / stagingName_).string().c_str());
#else
    ::unlinkat(dirFd_, stagingName_.c_str(), 0);
#endif
    disarmStaging(slot_);
  }
  stagingName_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<Output> Output::prepare(const fs::path& out, const fs::path& in, bool force,
                                      std::string& error) {
  InputFile identity;
  struct stat info {};
  if (in != "-") identity.path = in;
  if (in != "-" && ::stat(in.string().c_str(), &info) == 0) {
#ifndef _WIN32
    identity.identified = true;
#endif
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
  }
  OutputMode mode;
  mode.force = force;
  return prepare(out, identity, mode, error);
}

std::optional<Output> Output::prepare(const fs::path& out, const InputFile& in,
                                      const OutputMode& mode, std::string& error) {
  Output output;
  output.mode_ = mode;
  output.mode_.force = mode.force || mode.replacesIn;
  const auto isIn = [&](const struct stat& info) {
    return in.identified && static_cast<std::uint64_t>(info.st_dev) == in.device &&
           static_cast<std::uint64_t>(info.st_ino) == in.inode;
  };
  if (out == "-") {
    struct stat outInfo {};
    if (::fstat(1, &outInfo) == 0 && S_ISREG(outInfo.st_mode) && isIn(outInfo)) {
      error = "-: standard output is IN itself";
      return std::nullopt;
    }
    output.toStdout_ = true;
    return output;
  }
  std::error_code code;
  output.out_ = fs::absolute(out, code);
  output.name_ = output.out_.filename().string();
  const fs::path dir = output.out_.parent_path();
  if (output.name_.empty() || output.name_ == "." || output.name_ == "..") {
    error = out.string() + ": names no file; OUT must be a regular file or absent";
    return std::nullopt;
  }
  output.stagingName_.clear();
  const std::string staging = stagingNameFor(output.name_);
#ifdef _WIN32
  const auto status = fs::symlink_status(output.out_, code);
  const auto dirStatus = fs::status(dir, code);
  if (code || !fs::is_directory(dirStatus)) {
    error = out.string() + ": directory " + dir.string() + ": " +
            (code ? code.message() : std::string("not a directory"));
    return std::nullopt;
  }
  if (fs::exists(status)) {
    struct stat info {};
    const bool regular =
        fs::is_regular_file(status) && ::stat(output.out_.string().c_str(), &info) == 0;
    if (fs::is_symlink(status)) {
      error = out.string() + ": is a symbolic link; OUT must be a regular file or absent";
      return std::nullopt;
    }
    if (!regular) {
      error = out.string() + ": is " +
              (fs::is_directory(status) ? std::string("a directory")
                                        : std::string("not a regular file")) +
              "; OUT must be a regular file or absent";
      return std::nullopt;
    }
    if (!in.path.empty() && fs::equivalent(output.out_, in.path, code) && !mode.replacesIn) {
      error = out.string() + ": is IN itself";
      return std::nullopt;
    }
    if (!output.mode_.force) {
      error = out.string() + ": exists (--force replaces it)";
      return std::nullopt;
    }
  }
  // A staging file that cannot be removed is open in a live run: the system keeps an open
  // file from being deleted.
  const std::string stagingPath = (dir / staging).string();
  const SignalsHeld held;
  for (int attempt = 0; attempt < 2 && output.fd_ < 0; ++attempt) {
    output.fd_ = ::_open(stagingPath.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, 0600);
    if (output.fd_ < 0 && (errno != EEXIST || DeleteFileA(stagingPath.c_str()) == 0)) break;
  }
  if (output.fd_ < 0) {
    error = errno == EEXIST
                ? out.string() + ": another run is writing it (its staging file " + staging +
                      " is in use)"
                : out.string() + ": cannot write in " + dir.string() + ": " + errorText(errno);
    return std::nullopt;
  }
  output.stagingName_ = staging;
  output.slot_ = armStaging(-1, stagingPath);
#else
  output.dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (output.dirFd_ < 0) {
    error = out.string() + ": directory " + dir.string() + ": " + errorText(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstatat(output.dirFd_, output.name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = out.string() + ": is " + kindText(info) + "; OUT must be a regular file or absent";
      return std::nullopt;
    }
    if (isIn(info) && !mode.replacesIn) {
      error = out.string() + ": is IN itself";
      return std::nullopt;
    }
    if (!output.mode_.force) {
      error = out.string() + ": exists (--force replaces it)";
      return std::nullopt;
    }
  } else if (errno != ENOENT) {
    error = out.string() + ": " + errorText(errno);
    return std::nullopt;
  }
  // The staging file: created here, exclusively, and locked. A name taken by a gone run's file
  // is freed first; one a live run holds, or anything else, is left as it is.
  const int dirFd = output.dirFd_;
  for (int attempt = 0; attempt < 8 && output.fd_ < 0; ++attempt) {
    int fd = -1;
    {
      const SignalsHeld held;
      fd = ::openat(dirFd, staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
      if (fd >= 0) output.slot_ = armStaging(dirFd, staging);
    }
    if (fd >= 0) {
      if (lockNamed(dirFd, staging, fd) || errno == ENOLCK) {
        output.fd_ = fd;
        output.stagingName_ = staging;
        break;
      }
      // A run freeing the name of a gone run took it in the moment between: it removes it.
      disarmStaging(output.slot_);
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) {
      error = out.string() + ": cannot write in " + dir.string() + ": " + errorText(errno);
      return std::nullopt;
    }
    Descriptor left{
        ::openat(dirFd, staging.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (left.fd < 0 && errno == ENOENT) continue;  // gone meanwhile
    struct stat leftInfo {};
    if (left.fd < 0 || ::fstat(left.fd, &leftInfo) != 0 || !S_ISREG(leftInfo.st_mode) ||
        static_cast<long>(leftInfo.st_uid) != currentUser()) {
      error = out.string() + ": " + (dir / staging).string() +
              " is in the staging file's way and is no staging file of this user's; left as it is";
      return std::nullopt;
    }
    if (lockNamed(dirFd, staging, left.fd)) {
      ::unlinkat(dirFd, staging.c_str(), 0);  // left by a run that is gone
      continue;
    }
    if (errno == ENOENT) continue;
    error = out.string() + ": another run is writing it (its staging file " +
            (dir / staging).string() + " is in use" +
            (errno == ENOLCK ? "; this file system keeps no locks: remove it if no run is" : "") +
            ")";
    return std::nullopt;
  }
  if (output.fd_ < 0) {
    error = out.string() + ": cannot take the staging file " + (dir / staging).string();
    return std::nullopt;
  }
  ::fchmod(output.fd_, static_cast<mode_t>(0666 & ~processUmask()));
#endif
  return output;
}

bool Output::deliver(std::span<const std::uint8_t> result, std::string& error) {
  const auto* data = reinterpret_cast<const char*>(result.data());
  if (toStdout_) {
    if (!writeAll(1, data, result.size())) {
      error = "standard output: " + errorText(errno);
      return false;
    }
    return true;
  }
  const auto fail = [&](const std::string& why) {
    error = out_.string() + ": " + why;
    discard();
    return false;
  };
  // One write of the whole result into the locked staging file.
  if (!writeAll(fd_, data, result.size())) return fail(errorText(errno));
  const bool syncNow = mode_.sync && !syncDeferred;
#ifdef _WIN32
  // The staging file is renamed by its path; MOVEFILE_WRITE_THROUGH returns once the rename is
  // on disk. A file in OUT's place keeps nothing of its own here: the system has no mode bits.
  std::error_code code;
  const auto now = fs::symlink_status(out_, code);
  const bool replacing = fs::exists(now);
  if (replacing && !fs::is_regular_file(now))
    return fail("is no longer a regular file; left as it is");
  if (replacing && !mode_.force) return fail("exists (--force replaces it)");
  if ((replacing || syncNow) && syncFile(fd_) != 0) return fail(errorText(errno));
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errorText(errno));
  const std::string staging = (out_.parent_path() / stagingName_).string();
  const DWORD flags = (mode_.force ? MOVEFILE_REPLACE_EXISTING : 0) |
                      (replacing || syncNow ? MOVEFILE_WRITE_THROUGH : 0);
  {
    const SignalsHeld held;
    if (MoveFileExA(staging.c_str(), out_.string().c_str(), flags) == 0)
      return fail(mode_.force ? "cannot rename the result into place"
                              : "exists (--force replaces it), or cannot be written");
    disarmStaging(slot_);
    stagingName_.clear();
  }
#else
  // OUT was checked before the first step; whatever took its place since is not renamed over
  // unless it is a regular file. A file replaced keeps its owner (where this user may give it)
  // and its mode, and the result is on disk before the rename puts it in the old file's place.
  struct stat now {};
  const bool replacing = ::fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && !S_ISREG(now.st_mode)) return fail("is no longer a regular file; left as it is");
  if (replacing && !mode_.force) return fail("exists (--force replaces it)");
  if (replacing) {
    if (::fchown(fd_, now.st_uid, now.st_gid) != 0 && errno != EPERM) return fail(errorText(errno));
    if (::fchmod(fd_, now.st_mode & 07777) != 0) return fail(errorText(errno));
  }
  if ((replacing || syncNow) && syncFile(fd_) != 0) return fail(errorText(errno));
  {
    const SignalsHeld held;
    if (mode_.force) {
      if (::renameat(dirFd_, stagingName_.c_str(), dirFd_, name_.c_str()) != 0)
        return fail(errorText(errno));
    } else if (!placeWithoutReplacing(dirFd_, stagingName_, name_, fd_)) {
      // Placing fails when OUT appeared meanwhile: without --force nothing is replaced.
      return fail(errno == EEXIST ? "exists (--force replaces it)" : errorText(errno));
    }
    disarmStaging(slot_);
    stagingName_.clear();
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    error = out_.string() + ": " + errorText(errno);
    return false;
  }
  if ((replacing || syncNow) && ::fsync(dirFd_) != 0) {
    error = out_.string() +
            ": in place, but its directory could not be flushed to disk: " + errorText(errno);
    return false;
  }
#endif
  return true;
}

}  // namespace blockconv
