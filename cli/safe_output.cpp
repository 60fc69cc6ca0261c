#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>
#include <random>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace blockconv {
namespace {

#ifdef _WIN32
constexpr int kBinary = O_BINARY;
constexpr int kNoWait = 0;
int currentUser() { return 0; }
int currentProcess() { return _getpid(); }
bool processGone(long) { return false; }  // no clean-up of other runs' directories here
int syncFile(int) { return 0; }
bool renameOver(const fs::path& from, const fs::path& to) {
  return MoveFileExA(from.string().c_str(), to.string().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
constexpr int kBinary = 0;
constexpr int kNoWait = O_NONBLOCK;
long currentUser() { return static_cast<long>(::getuid()); }
long currentProcess() { return static_cast<long>(::getpid()); }
bool processGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
int syncFile(int fd) { return ::fsync(fd); }
bool renameOver(const fs::path& from, const fs::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

constexpr std::string_view kDirPrefix = "blockconv-";
constexpr std::string_view kStagingMark = ".blockconv-";

// This machine's name. With the process number it names the run that a private directory or a
// staging file belongs to, so that a run on another machine sharing the directory is never taken
// for a dead run of this one.
const std::string& hostName() {
  static const std::string name = [] {
    char buffer[256] = {};
#ifdef _WIN32
    DWORD size = sizeof buffer;
    if (GetComputerNameA(buffer, &size) == 0) buffer[0] = '\0';
#else
    if (::gethostname(buffer, sizeof buffer - 1) != 0) buffer[0] = '\0';
#endif
    std::string text = buffer;
    std::replace(text.begin(), text.end(), '/', '_');
    std::replace(text.begin(), text.end(), '\\', '_');
    return text;
  }();
  return name;
}

// "<machine>-<process>-" of this run, before the random part of a name.
std::string runTag() { return hostName() + "-" + std::to_string(currentProcess()) + "-"; }

// True when `tag` ("<machine>-<process>-" and six random characters) names a run of this
// machine whose process is gone.
bool deadRunOfThisMachine(std::string_view tag) {
  constexpr std::size_t kRandom = 6;
  if (tag.size() < kRandom + 3 || tag[tag.size() - kRandom - 1] != '-') return false;
  const std::string_view run = tag.substr(0, tag.size() - kRandom - 1);
  const std::size_t dash = run.rfind('-');
  if (dash == std::string_view::npos || run.substr(0, dash) != hostName()) return false;
  const std::string_view digits = run.substr(dash + 1);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return processGone(std::stol(std::string(digits)));
}

// ---- What a signal handler removes: fixed buffers, written before the files exist.

constexpr std::size_t kPathMax = 4096;
char cleanupDir[kPathMax];
char cleanupStaging[kPathMax];
volatile std::sig_atomic_t cleanupDirSet = 0;
volatile std::sig_atomic_t cleanupStagingSet = 0;

void setBuffer(char (&buffer)[kPathMax], volatile std::sig_atomic_t& flag, const fs::path& path) {
  flag = 0;
  const std::string text = path.string();
  if (text.size() >= kPathMax) return;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  flag = 1;
}

// Async-signal-safe: unlink, rmdir and fixed-size copies only.
void removeForSignal() {
  if (cleanupStagingSet != 0) ::unlink(cleanupStaging);
  if (cleanupDirSet == 0) return;
  char path[kPathMax + 32];
  const std::size_t length = std::strlen(cleanupDir);
  for (const char* name : kWorkFileNames) {
    const std::size_t nameLength = std::strlen(name);
    if (length + 1 + nameLength >= sizeof path) continue;
    std::memcpy(path, cleanupDir, length);
    path[length] = '/';
    std::memcpy(path + length + 1, name, nameLength + 1);
    ::unlink(path);
  }
  ::rmdir(cleanupDir);
}

extern "C" void onSignal(int signal) {
  removeForSignal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string errorText(int error) { return std::strerror(error); }

// Holds back SIGINT, SIGTERM and SIGHUP while a file or directory is created and entered in the
// handler's buffers: a signal in between would end the process with the new name unknown to it.
class SignalsHeld {
 public:
  SignalsHeld() {
#ifndef _WIN32
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
#endif
  }
  ~SignalsHeld() {
#ifndef _WIN32
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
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

// Copies the regular file at `from` to `fd`, every read and write checked. It is opened without
// waiting (a FIFO with no writer would keep the open waiting) and refused unless regular.
bool copyInto(const fs::path& from, int fd, std::string& error) {
  Descriptor in{::open(from.string().c_str(), O_RDONLY | kBinary | kNoWait)};
  if (in.fd < 0) {
    error = from.string() + ": " + errorText(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = from.string() + ": not a regular file";
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    const auto n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = from.string() + ": " + errorText(errno);
      return false;
    }
    if (n == 0) return true;
    if (!writeAll(fd, buffer, static_cast<std::size_t>(n))) {
      error = errorText(errno);
      return false;
    }
  }
}

#ifndef _WIN32
// The errors of a file system that makes no hard links: FAT and exFAT refuse with EPERM, some
// network and user-space file systems with EOPNOTSUPP or ENOSYS.
bool makesNoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// Gives the staging file the name `out` unless a file of that name exists, and takes its staging
// name away; false with errno set, EEXIST when `out` exists. A hard link, which can never
// replace; where the file system makes none, a rename that refuses to replace; where that is
// refused too (an older kernel, a file system without it), `out` created exclusively with the
// staging file's mode and the staging file copied into it, written to disk and closed.
bool placeWithoutReplacing(const fs::path& staging, const fs::path& out) {
  if (::link(staging.c_str(), out.c_str()) == 0) {
    ::unlink(staging.c_str());
    return true;
  }
  if (!makesNoHardLinks(errno)) return false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, out.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS && !makesNoHardLinks(errno)) return false;
#endif
  struct stat info {};
  if (::stat(staging.c_str(), &info) != 0) return false;
  Descriptor placed{::open(out.c_str(), O_CREAT | O_EXCL | O_WRONLY, info.st_mode & 07777)};
  if (placed.fd < 0) return false;
  std::string ignored;
  const bool copied = copyInto(staging, placed.fd, ignored) && ::fsync(placed.fd) == 0;
  const int copyError = errno;
  if (placed.release() != 0 || !copied) {
    const int error = copied ? errno : copyError;
    ::unlink(out.c_str());  // this run's own partial copy
    errno = error;
    return false;
  }
  ::unlink(staging.c_str());
  return true;
}
#endif

// True for a directory (or a regular file) of this user, never a link.
bool ownEntry(const fs::path& path, bool directory) {
#ifdef _WIN32
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  return !error && (directory ? fs::is_directory(status) : fs::is_regular_file(status));
#else
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 &&
         (directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) &&
         static_cast<long>(info.st_uid) == currentUser();
#endif
}

int processUmask() {
  static const int mask = [] {
    const auto old = ::umask(077);
    ::umask(old);
    return static_cast<int>(old);
  }();
  return mask;
}

}  // namespace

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

// ---- The private directory: blockconv-<user>-<machine>-<process>-<random> in the temporary
// directory.

void removeStaleDirectories() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  const std::string mine = std::string(kDirPrefix) + std::to_string(currentUser()) + "-";
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(mine, 0) != 0 ||
        !deadRunOfThisMachine(std::string_view(name).substr(mine.size())))
      continue;
    if (!ownEntry(it->path(), true)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  cleanupDirSet = 0;
  fs::remove_all(path_, ignored);
}

bool PrivateDir::create(std::string& error) {
  removeStaleDirectories();
  std::error_code code;
  // Absolute: the directory is entered, and its path is given to the library and to the signal
  // handler.
  fs::path base = fs::temp_directory_path(code);
  if (!code) base = fs::absolute(base, code);
  if (code) {
    const char* named = std::getenv("TMPDIR");
    error = "no temporary directory" +
            (named != nullptr ? " (TMPDIR " + std::string(named) + ")" : std::string()) + ": " +
            code.message();
    return false;
  }
  previous_ = fs::current_path(code);
  if (code) {
    error = "current directory: " + code.message();
    return false;
  }
  const std::string stem = std::string(kDirPrefix) + std::to_string(currentUser()) + "-" + runTag();
#ifdef _WIN32
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate = base / (stem + std::to_string(random()));
    if (fs::create_directory(candidate, code)) path_ = candidate;
  }
  if (path_.empty()) {
    error = base.string() + ": cannot create a private directory";
    return false;
  }
#else
  std::string pattern = (base / (stem + "XXXXXX")).string();
  const SignalsHeld held;
  if (::mkdtemp(pattern.data()) == nullptr) {  // created 0700
    error = base.string() + ": cannot create a private directory: " + errorText(errno);
    return false;
  }
  path_ = pattern;
#endif
  setBuffer(cleanupDir, cleanupDirSet, path_);
  fs::current_path(path_, code);
  if (code) {
    error = path_.string() + ": " + code.message();
    return false;
  }
  return true;
}

void PrivateDir::clear() const {
  std::error_code ignored;
  for (const std::string_view name : kWorkFileNames)
    if (name != kRemapFileName && name != kStdinFileName) fs::remove(path_ / name, ignored);
}

std::optional<fs::path> PrivateDir::takeStandardInput(std::uint64_t limit, std::string& error) {
  if (path_.empty() && !create(error)) return std::nullopt;
  const fs::path copy = path_ / kStdinFileName;
  Descriptor out{::open(copy.string().c_str(), O_CREAT | O_EXCL | O_WRONLY | kBinary, 0600)};
  if (out.fd < 0) {
    error = copy.string() + ": " + errorText(errno);
    return std::nullopt;
  }
  char buffer[1 << 16];
  for (std::uint64_t copied = 0; copied < limit;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - copied));
    const auto n = ::read(0, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "standard input: " + errorText(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    if (!writeAll(out.fd, buffer, static_cast<std::size_t>(n))) {
      error = copy.string() + ": " + errorText(errno);
      return std::nullopt;
    }
    copied += static_cast<std::uint64_t>(n);
  }
  if (out.release() != 0) {
    error = copy.string() + ": " + errorText(errno);
    return std::nullopt;
  }
  return copy;
}

// ---- OUT.

Output::~Output() { discard(); }

Output::Output(Output&& other) noexcept
    : out_(std::move(other.out_)),
      staging_(std::move(other.staging_)),
      fd_(other.fd_),
      toStdout_(other.toStdout_),
      force_(other.force_) {
  other.fd_ = -1;
  other.staging_.clear();
}

void Output::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!staging_.empty()) {
    ::unlink(staging_.string().c_str());
    cleanupStagingSet = 0;
  }
  staging_.clear();
}

namespace {

// Staging files are named ".<OUT's name>.blockconv-<machine>-<process>-<random>". Those of runs
// of this machine that are gone (killed before they could remove theirs) are removed from each
// directory this process writes to, once: only regular files of this user.
void removeStaleStaging(const fs::path& dir) {
  static std::vector<fs::path> done;
  if (std::find(done.begin(), done.end(), dir) != done.end()) return;
  done.push_back(dir);
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::size_t mark = name.rfind(kStagingMark);
    if (name.empty() || name[0] != '.' || mark == std::string::npos ||
        !deadRunOfThisMachine(std::string_view(name).substr(mark + kStagingMark.size())))
      continue;
    if (!ownEntry(it->path(), false)) continue;
    ::unlink(it->path().string().c_str());
  }
}

}  // namespace

std::optional<Output> Output::prepare(const fs::path& out, const fs::path& in, bool force,
                                      std::string& error) {
  Output output;
  output.force_ = force;
  if (out == "-") {
#ifndef _WIN32
    // Standard output may be IN itself (appended to by the shell): IN would change.
    struct stat outInfo {};
    struct stat inInfo {};
    if (::fstat(1, &outInfo) == 0 && S_ISREG(outInfo.st_mode) &&
        ::stat(in.string().c_str(), &inInfo) == 0 && outInfo.st_dev == inInfo.st_dev &&
        outInfo.st_ino == inInfo.st_ino) {
      error = "-: standard output is IN itself";
      return std::nullopt;
    }
#endif
    output.toStdout_ = true;
    return output;
  }
  std::error_code code;
  output.out_ = fs::absolute(out, code);
  const auto status = fs::symlink_status(output.out_, code);
  if (fs::exists(status)) {
    if (fs::is_symlink(status)) {
      error = out.string() + ": is a symbolic link; OUT must be a regular file or absent";
      return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
      error = out.string() + ": is " +
              (fs::is_directory(status) ? std::string("a directory")
               : fs::is_fifo(status)    ? std::string("a FIFO")
                                        : std::string("not a regular file")) +
              "; OUT must be a regular file or absent";
      return std::nullopt;
    }
    if (fs::equivalent(output.out_, in, code)) {
      error = out.string() + ": is IN itself";
      return std::nullopt;
    }
    if (!force) {
      error = out.string() + ": exists (--force replaces it)";
      return std::nullopt;
    }
  }
  const fs::path dir = output.out_.parent_path();
  const auto dirStatus = fs::status(dir, code);
  if (code || !fs::is_directory(dirStatus)) {
    error = out.string() + ": directory " + dir.string() + ": " +
            (code ? code.message() : std::string("not a directory"));
    return std::nullopt;
  }
  // The staging file: a fresh name beside OUT, created here and never an existing file or link.
  removeStaleStaging(dir);
  // OUT's name goes into it cut short, so that the staging name is no longer than a name can be.
  constexpr std::size_t kNameKept = 64;
  const std::string stem = (dir / ("." + output.out_.filename().string().substr(0, kNameKept) +
                                   std::string(kStagingMark) + runTag()))
                               .string();
  const SignalsHeld held;
#ifdef _WIN32
  std::random_device random;
  for (int attempt = 0; attempt < 100 && output.fd_ < 0; ++attempt) {
    const std::string candidate = stem + std::to_string(random());
    output.fd_ = ::_open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0600);
    if (output.fd_ >= 0) output.staging_ = candidate;
  }
  if (output.fd_ < 0) {
#else
  std::string pattern = stem + "XXXXXX";
  output.fd_ = ::mkstemp(pattern.data());  // O_CREAT | O_EXCL, mode 0600
  if (output.fd_ >= 0) {
    output.staging_ = pattern;
    ::fchmod(output.fd_, static_cast<mode_t>(0666 & ~processUmask()));
  } else {
#endif
    error = out.string() + ": cannot write in " + dir.string() + ": " + errorText(errno);
    return std::nullopt;
  }
  setBuffer(cleanupStaging, cleanupStagingSet, output.staging_);
  return output;
}

bool Output::deliver(const fs::path& result, std::string& error) {
  if (toStdout_) {
    if (!copyInto(result, 1, error)) {
      error = "standard output: " + error;
      return false;
    }
    return true;
  }
  const auto fail = [&](const std::string& why) {
    error = out_.string() + ": " + why;
    discard();
    return false;
  };
  // On the same file system the result is renamed over the staging file (it is this run's own
  // name); elsewhere it is copied into it and flushed to disk.
  bool moved = false;
#ifndef _WIN32
  struct stat resultInfo {};
  struct stat stagingInfo {};
  if (::stat(result.c_str(), &resultInfo) == 0 && ::fstat(fd_, &stagingInfo) == 0 &&
      resultInfo.st_dev == stagingInfo.st_dev) {
    moved = std::rename(result.c_str(), staging_.c_str()) == 0;
  }
#endif
  if (moved) {
    ::close(fd_);
    fd_ = -1;
  } else {
    std::string why;
    if (!copyInto(result, fd_, why)) return fail(why);
    if (syncFile(fd_) != 0) return fail(errorText(errno));
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(errorText(errno));
  }
  // OUT was checked before the first step; whatever took its place since is not renamed over
  // unless it is a regular file.
  std::error_code code;
  const auto now = fs::symlink_status(out_, code);
  if (fs::exists(now) && !fs::is_regular_file(now))
    return fail("is no longer a regular file; left as it is");
  if (force_) {
    if (!renameOver(staging_, out_)) return fail(errorText(errno));
  } else {
#ifdef _WIN32
    if (MoveFileExA(staging_.string().c_str(), out_.string().c_str(), MOVEFILE_WRITE_THROUGH) == 0)
      return fail("cannot rename the result into place");
#else
    // Placing fails when OUT appeared meanwhile: without --force nothing is replaced.
    if (!placeWithoutReplacing(staging_, out_)) {
      if (errno == EEXIST) return fail("exists (--force replaces it)");
      return fail(errorText(errno));
    }
#endif
  }
  cleanupStagingSet = 0;
  staging_.clear();
  return true;
}

bool copyFileChecked(const fs::path& from, const fs::path& to, std::string& error) {
  Descriptor out{::open(to.string().c_str(), O_CREAT | O_EXCL | O_WRONLY | kBinary, 0600)};
  if (out.fd < 0) {
    error = to.string() + ": " + errorText(errno);
    return false;
  }
  if (!copyInto(from, out.fd, error)) return false;
  if (out.release() != 0) {
    error = to.string() + ": " + errorText(errno);
    return false;
  }
  return true;
}

}  // namespace blockconv
