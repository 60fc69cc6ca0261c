// The tool's calls on the system: files, signals, the staging file beside OUT. One
// implementation per system, tool_fs_posix.cpp and tool_fs_windows.cpp; the rules that use them
// (what IN and OUT may be, the order of the steps, the messages) are kept in safe_output.cpp and
// the commands. Every call that can fail leaves the system's error number in errno.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace blockconv::sys {

// ---- Files

enum class Kind : std::uint8_t { regular, directory, fifo, link, socket, other };

// What a look at a file tells: its kind, identity, size and the times that a rewrite changes.
struct Look {
  Kind kind = Kind::other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::array<std::int64_t, 4>
      times{};  // as precise as the system keeps them; 0 where it keeps none

  [[nodiscard]] bool sameFileAs(const Look& other) const {
    return device == other.device && inode == other.inode;
  }
  [[nodiscard]] bool changedFrom(const Look& before) const {
    return size != before.size || times != before.times;
  }
};

// Whether a look's device and inode name its file. On Windows the runtime's numbers say
// nothing: there files are compared by their paths.
[[nodiscard]] bool filesHaveIdentity();

// Opens `path` for reading without waiting (a FIFO in its place would keep a plain open waiting
// for a writer), in binary, not inherited: the descriptor, or -1.
[[nodiscard]] int openToRead(const std::filesystem::path& path);
// Standard input read in binary.
void readStandardInputAsBinary();
// Leaves a file opened without waiting in blocking mode, as any other open would.
void makeBlocking(int fd);

[[nodiscard]] bool lookAt(int fd, Look& look);

[[nodiscard]] std::int64_t read(int fd, void* buffer, std::size_t count);
[[nodiscard]] std::int64_t write(int fd, const void* bytes, std::size_t count);
int close(int fd);

// The system's text of an error number; strerror's buffer may be another thread's.
inline std::string errorText(int error) { return std::generic_category().message(error); }

// Closes a descriptor once: when it goes, or by `release`, which gives close's result.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int release() {
    const int result = close(fd);
    fd = -1;
    return result;
  }
};

// Reads into `data` until it holds `size` bytes or the file ends: the count read, or -1 with
// errno set.
inline std::int64_t readFull(int fd, void* data, std::size_t size) {
  auto* into = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const auto n = read(fd, into + got, static_cast<unsigned>(size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

// Writes all of `data`; false with errno set on a failed or short write.
inline bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto n = write(fd, data, static_cast<unsigned>(size));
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

// Whether this user may create files in `dir`.
[[nodiscard]] bool mayCreateIn(const std::filesystem::path& dir);

// The path of the running program; empty when the system does not tell.
[[nodiscard]] std::filesystem::path runningProgram();

// Flushes the file systems that hold `dirs`, once each. 0, or the error number with `failed`
// the directory whose file system failed.
[[nodiscard]] int flushFileSystems(const std::vector<std::filesystem::path>& dirs,
                                   std::filesystem::path& failed);

// ---- Signals

using Handler = void (*)(int);

// Installs `handler` for every signal that asks the tool to stop (SIGINT, SIGTERM and, where there
// is one, SIGHUP). With `restartCalls` a call that the signal interrupts goes on.
void catchStopSignals(Handler handler, bool restartCalls);
// For a handler that has just run: installs it again where the system took it back.
void catchAgain(int signal, Handler handler);
// Ignores the signals of a write past a file size limit or into a closed pipe, so that they show
// as failed writes.
void ignoreWriteSignals();
// Reads the process's file mode mask once, before any thread creates a file (reading it sets it
// for a moment).
void readCreationMask();
[[nodiscard]] bool isHangup(int signal);

// Holds back the stop signals for its life, in this thread.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  static constexpr std::size_t kMaskSize = 256;  // room for the system's signal mask

 private:
  alignas(8) std::array<unsigned char, kMaskSize> previous_{};  // the mask before, if any
};

// ---- The staging file beside OUT

// OUT's directory and the staging file in it, as this system reaches them.
struct Staging {
  std::filesystem::path out;  // OUT, absolute
  std::string outName;        // OUT's name in its directory
  int dir = -1;               // OUT's directory, open from the first check to the last step
  int fd = -1;                // the staging file, open for reading and writing, locked
  std::string name;           // the staging file's name in the directory, while this run owns it
  int slot = -1;              // the signal handler's record of the staging file
};

// What a check finds in OUT's place.
struct OutLook {
  bool exists = false;
  Kind kind = Kind::other;
  bool isIn = false;  // OUT is IN's file
  // What a file replaced gives the result, where the system keeps them.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;
};

// Opens OUT's directory (`staging.out`'s parent) and looks at OUT in it, a link not followed;
// false with `why` when the directory cannot be used or OUT cannot be looked at. IN is the file
// `inPath` (empty for standard input), with `in` its look when `inIdentified`.
[[nodiscard]] bool openDirectoryAndLook(Staging& staging, const std::filesystem::path& inPath,
                                        bool inIdentified, const Look& in, OutLook& found,
                                        std::string& why);

// Creates the staging file `name` in OUT's directory, exclusively, and takes it for this run; one
// left by a run that is gone is removed first. False with `error`, the whole message.
[[nodiscard]] bool createStaging(Staging& staging, const std::string& name, const std::string& out,
                                 std::string& error);

// Looks at OUT again just before the result takes its place.
[[nodiscard]] OutLook lookAgain(const Staging& staging);

// Gives the result (the staging file, written) OUT's name: over a file there with `force`, never
// over one without. A file `now` in OUT's place gives the result its mode (and owner where the
// system allows); with `flush` the result is on disk before the rename and the directory after
// it. False with `error` (the message after OUT's name) and `stagingLeft` when the staging file
// is still to be removed.
[[nodiscard]] bool place(Staging& staging, bool force, const OutLook& now, bool flush,
                         std::string& error, bool& stagingLeft);

// Removes the staging file's name (on Windows, where an open file keeps its name, after
// closing it).
void removeStagingName(Staging& staging);

// What a signal handler removes for a staging file: the directory that `createStaging` recorded
// (staging_slots.h) and the name in it. Async-signal-safe.
void removeForSignal(int dir, const char* name);

}  // namespace blockconv::sys
