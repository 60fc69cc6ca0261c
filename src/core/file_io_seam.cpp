// The fault seam of the test build: the system's calls wrapped, each counted by the kind of
// operation that file_io.h offers and failed when it is the armed one. Only convert_internal
// links this file; the shipped library links file_io_direct.cpp in its place.
#include "file_io_seam.h"

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "file_io_system.h"

namespace convert::io::seam {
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

void closed(int handle) {
  seamState().openPaths.erase(handle);
  --seamState().tally.openFiles;
}

const system::Calls& direct() { return system::kCalls; }

int open(const char* path, Access access, Links links) {
  if (strike(Operation::open, path)) return -1;
  const int handle = direct().open(path, access, links);
  if (handle >= 0) {
    seamState().openPaths[handle] = path;
    ++seamState().tally.openFiles;
  }
  return handle;
}

bool readyForUse(int handle) { return direct().readyForUse(handle); }
bool empty(int handle) { return direct().empty(handle); }

bool lookAtOpen(int handle, system::Look& look) {
  return !strike(Operation::status, pathOf(handle)) && direct().lookAtOpen(handle, look);
}

bool lookAtName(const char* path, system::Look& look) {
  return !strike(Operation::status, path) && direct().lookAtName(path, look);
}

bool lookAtOwnEntry(const char* path, system::Look& look) {
  return !strike(Operation::status, path) && direct().lookAtOwnEntry(path, look);
}

bool resolve(const char* path, std::filesystem::path& resolved) {
  return !strike(Operation::status, path) && direct().resolve(path, resolved);
}

std::int64_t read(int handle, std::uint8_t* bytes, std::size_t count) {
  if (const auto failure = strike(Operation::read, pathOf(handle))) {
    if (*failure != Failure::shortRead) return -1;
    return direct().read(handle, bytes, count > 1 ? count / 2 : count);
  }
  return direct().read(handle, bytes, count);
}

bool write(int handle, const std::uint8_t* bytes, std::size_t count) {
  if (const auto failure = strike(Operation::write, pathOf(handle))) {
    if (*failure == Failure::shortWrite) {
      const int error = errno;
      direct().write(handle, bytes, count / 2);
      errno = error;
    }
    return false;
  }
  return direct().write(handle, bytes, count);
}

bool seek(int handle, std::int64_t offset) {
  return !strike(Operation::seek, pathOf(handle)) && direct().seek(handle, offset);
}

// A failed close still releases the descriptor, as the system's does.
int close(int handle) {
  const bool failed = strike(Operation::close, pathOf(handle)).has_value();
  closed(handle);
  const int result = direct().close(handle);
  return failed ? -1 : result;
}

// Not an operation of the layer's callers: neither counted nor failed.
void drop(int handle) {
  closed(handle);
  direct().drop(handle);
}

int remove(const char* path) {
  if (strike(Operation::remove, path)) return -1;
  return direct().remove(path);
}

constinit const system::Calls kSeamCalls = {
    open, readyForUse, empty, lookAtOpen, lookAtName, lookAtOwnEntry, resolve,
    read, write,       seek,  close,      drop,       remove};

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

}  // namespace convert::io::seam

namespace convert::io::system {

const Calls& calls() { return seam::kSeamCalls; }

}  // namespace convert::io::system
