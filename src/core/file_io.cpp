#include "file_io.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>

#include "file_io_system.h"

#if defined(CONVERT_FILE_IO_SEAM)
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "file_io_seam.h"
#endif

namespace convert::io {

namespace {

// As much of `count` bytes as one read or write moves.
constexpr std::size_t oneTransfer(std::size_t count) {
  return count < system::kLargestTransfer ? count : system::kLargestTransfer;
}

// Writes every byte, going on after a partial write; false at the first failure.
bool writeAll(int handle, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::int64_t put = system::write(handle, bytes, oneTransfer(count));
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
         (path[path.size() - file.size() - 1] == '/' ||
          path[path.size() - file.size() - 1] == '\\');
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
  return found == seamState().openPaths.end() ? std::string_view{}
                                              : std::string_view{found->second};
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
bool lookAtOpenFile(int handle, [[maybe_unused]] std::string_view path, system::Look& look) {
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::status, path)) return false;
#endif
  return system::lookAtOpen(handle, look);
}

// A status of a name, links followed or (`ownEntry`) not.
bool lookAtFileName(const char* path, bool ownEntry, system::Look& look) {
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::status, path)) return false;
#endif
  return ownEntry ? system::lookAtOwnEntry(path, look) : system::lookAtName(path, look);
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
  const int handle = system::open(path, access, links);
  if (handle < 0) return file;
  // What opened is used only as a regular file, and written only when it is not the file that
  // the same call reads: nothing has been read from it or written to it yet.
  system::Look look;
  bool usable = lookAtOpenFile(handle, path, look) && look.kind == Entry::regular;
  if (usable && apartFrom != nullptr && apartFrom->isOpen()) {
    system::Look other;
#if defined(CONVERT_FILE_IO_SEAM)
    const std::string_view otherPath = seam::pathOf(apartFrom->handle_);
#else
    const std::string_view otherPath;
#endif
    usable = lookAtOpenFile(apartFrom->handle_, otherPath, other) && !look.sameFileAs(other);
  }
  // A file that is already empty (most often one the open has just created) is not cut: on
  // some file systems a cut to 0 bytes makes the close push every byte written since to disk.
  usable = usable && system::readyForUse(handle) &&
           (access == Access::read || look.size == 0 || system::empty(handle));
  if (!usable) {
    system::close(handle);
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
    return system::read(file.handle_, buffer.data(), oneTransfer(half));
  }
#endif
  return system::read(file.handle_, buffer.data(), oneTransfer(buffer.size()));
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
  return system::seek(file.handle_, offset);
}

std::int64_t regularFileSize(const File& file) {
  if (!file.isOpen()) return -1;
#if defined(CONVERT_FILE_IO_SEAM)
  const std::string_view path = seam::pathOf(file.handle_);
#else
  const std::string_view path;
#endif
  system::Look look;
  return lookAtOpenFile(file.handle_, path, look) ? look.size : -1;
}

bool close(File& file) {
  if (!file.isOpen()) return false;
  const int handle = std::exchange(file.handle_, -1);
#if defined(CONVERT_FILE_IO_SEAM)
  const bool failed = seam::strike(Operation::close, seam::pathOf(handle)).has_value();
  seam::closed(handle);
  // A failed close still releases the descriptor, as the system's does.
  const bool closedClean = system::close(handle) == 0;
  return closedClean && !failed;
#else
  return system::close(handle) == 0;
#endif
}

std::int32_t remove(const char* path) {
  if (path == nullptr) return -1;
#if defined(CONVERT_FILE_IO_SEAM)
  if (seam::strike(Operation::remove, path)) return -1;
#endif
  return system::remove(path) == 0 ? 0 : -1;
}

Same sameFile(const char* a, const char* b, Entry* bEntry) {
  if (bEntry != nullptr) *bEntry = Entry::unknown;
  if (a == nullptr || b == nullptr) return Same::no;
  system::Look entry;
  if (!lookAtFileName(b, true, entry)) return Same::unknown;
  if (bEntry != nullptr) *bEntry = entry.kind;
  if (entry.kind == Entry::absent) return Same::no;
  // An entry that is no link is the file that a look following links shows.
  system::Look target = entry;
  if (entry.kind == Entry::link && !lookAtFileName(b, false, target)) return Same::unknown;
  if (!target.comparable()) return Same::no;
  system::Look other;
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
    if (!system::nativePath(name, native)) return false;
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
