// The tool's calls on Windows: OUT and its staging file are reached by their paths, a staging
// file that a live run holds open cannot be deleted, and the result takes OUT's place by
// MoveFileEx. The system has no mode bits, owners or hang-up signal.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "staging_slots.h"
#include "terminal.h"
#include "tool_fs.h"

namespace fs = std::filesystem;

namespace blockconv {

bool isTerminal(int fd) { return ::_isatty(fd) != 0; }

bool progressTerminal(int) { return false; }

}  // namespace blockconv

namespace blockconv::sys {
namespace {

Look lookOf(const struct stat& info) {
  Look look;
  if (S_ISREG(info.st_mode)) look.kind = Kind::regular;
  if (S_ISDIR(info.st_mode)) look.kind = Kind::directory;
  look.device = static_cast<std::uint64_t>(info.st_dev);
  look.inode = static_cast<std::uint64_t>(info.st_ino);
  look.size = static_cast<std::uint64_t>(info.st_size);
  look.times = {static_cast<std::int64_t>(info.st_mtime), 0, 0, 0};
  return look;
}

}  // namespace

// ---- Files

bool filesHaveIdentity() { return false; }

int openToRead(const fs::path& path) {
  return ::open(path.string().c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
}

void readStandardInputAsBinary() { _setmode(0, _O_BINARY); }

void makeBlocking(int) {}  // no open here waits

bool lookAt(int fd, Look& look) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  look = lookOf(info);
  return true;
}

std::int64_t read(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, static_cast<unsigned>(count));
}
std::int64_t write(int fd, const void* bytes, std::size_t count) {
  return ::write(fd, bytes, static_cast<unsigned>(count));
}
int close(int fd) { return ::close(fd); }

bool mayCreateIn(const fs::path& dir) { return ::_access(dir.string().c_str(), 2) == 0; }

fs::path runningProgram() {
  char buffer[MAX_PATH] = {};
  if (GetModuleFileNameA(nullptr, buffer, MAX_PATH) > 0) return buffer;
  return {};
}

// Each result was written through on its rename.
int flushFileSystems(const std::vector<fs::path>&, fs::path&) { return 0; }

// ---- Signals

void catchStopSignals(Handler handler, bool) {
  std::signal(SIGINT, handler);
  std::signal(SIGTERM, handler);
}

void catchAgain(int signal, Handler handler) { std::signal(signal, handler); }

void ignoreWriteSignals() {}

void readCreationMask() {}

bool isHangup(int) { return false; }

SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;

// ---- The staging file beside OUT

bool openDirectoryAndLook(Staging& staging, const fs::path& inPath, bool, const Look&,
                          OutLook& found, std::string& why) {
  std::error_code code;
  const fs::path dir = staging.out.parent_path();
  const auto status = fs::symlink_status(staging.out, code);
  const auto dirStatus = fs::status(dir, code);
  if (code || !fs::is_directory(dirStatus)) {
    why = "directory " + dir.string() + ": " +
          (code ? code.message() : std::string("not a directory"));
    return false;
  }
  found = OutLook{};
  if (!fs::exists(status)) return true;
  found.exists = true;
  struct stat info {};
  if (fs::is_symlink(status))
    found.kind = Kind::link;
  else if (fs::is_regular_file(status) && ::stat(staging.out.string().c_str(), &info) == 0)
    found.kind = Kind::regular;
  else if (fs::is_directory(status))
    found.kind = Kind::directory;
  found.isIn =
      found.kind == Kind::regular && !inPath.empty() && fs::equivalent(staging.out, inPath, code);
  return true;
}

// A staging file that cannot be removed is open in a live run: the system keeps an open file
// from being deleted.
bool createStaging(Staging& staging, const std::string& name, const std::string& out,
                   std::string& error) {
  const fs::path dir = staging.out.parent_path();
  const std::string stagingPath = (dir / name).string();
  const SignalsHeld held;
  for (int attempt = 0; attempt < 2 && staging.fd < 0; ++attempt) {
    staging.fd = ::_open(stagingPath.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, 0600);
    if (staging.fd < 0 && (errno != EEXIST || DeleteFileA(stagingPath.c_str()) == 0)) break;
  }
  if (staging.fd < 0) {
    error = errno == EEXIST
                ? out + ": another run is writing it (its staging file " + name + " is in use)"
                : out + ": cannot write in " + dir.string() + ": " + errorText(errno);
    return false;
  }
  staging.name = name;
  staging.slot = armStaging(-1, stagingPath);
  return true;
}

OutLook lookAgain(const Staging& staging) {
  std::error_code code;
  const auto now = fs::symlink_status(staging.out, code);
  OutLook found;
  found.exists = fs::exists(now);
  if (fs::is_regular_file(now)) found.kind = Kind::regular;
  return found;
}

// The staging file is renamed by its path; MOVEFILE_WRITE_THROUGH returns once the rename is on
// disk. A file in OUT's place keeps nothing of its own here.
bool place(Staging& staging, bool force, const OutLook&, bool flush, std::string& error,
           bool& stagingLeft) {
  stagingLeft = true;
  if (flush && _commit(staging.fd) != 0) {
    error = errorText(errno);
    return false;
  }
  const int closed = ::close(staging.fd);
  staging.fd = -1;
  if (closed != 0) {
    error = errorText(errno);
    return false;
  }
  const std::string stagingPath = (staging.out.parent_path() / staging.name).string();
  const DWORD flags =
      (force ? MOVEFILE_REPLACE_EXISTING : 0) | (flush ? MOVEFILE_WRITE_THROUGH : 0);
  const SignalsHeld held;
  if (MoveFileExA(stagingPath.c_str(), staging.out.string().c_str(), flags) == 0) {
    error = force ? "cannot rename the result into place"
                  : "exists (--force replaces it), or cannot be written";
    return false;
  }
  disarmStaging(staging.slot);
  staging.name.clear();
  stagingLeft = false;
  return true;
}

void removeStagingName(Staging& staging) {
  if (staging.fd >= 0) ::close(staging.fd);
  staging.fd = -1;
  ::unlink((staging.out.parent_path() / staging.name).string().c_str());
}

void removeForSignal(int, const char* name) { ::unlink(name); }

}  // namespace blockconv::sys
