// The system's half of the file layer (file_io.cpp): every call the layer makes on the file
// system, as one table of operations. Each system fills the table once (file_io_posix.cpp,
// file_io_windows.cpp); the layer's own rules (only a regular file opens, the output is emptied
// only once it is seen to be another file than the input) are kept in file_io.cpp over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "file_io.h"

namespace convert::io::system {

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

struct Calls {
  // Opens `path` without emptying it and without waiting (for a FIFO's peer, a device's line):
  // the descriptor, or -1.
  int (*open)(const char* path, Access access, Links links);
  // Leaves an open regular file in blocking mode, as any other open would; false on failure.
  bool (*readyForUse)(int handle);
  // Cuts an open file to 0 bytes.
  bool (*empty)(int handle);
  // The look at an open file; false when the system does not answer.
  bool (*lookAtOpen)(int handle, Look& look);
  // The look at a name, links followed; Entry::absent (and true) where nothing has the name.
  bool (*lookAtName)(const char* path, Look& look);
  // As lookAtName, at the name's own entry (a link not followed; on Windows, followed).
  bool (*lookAtOwnEntry)(const char* path, Look& look);
  // The name made absolute against the current directory, its longest existing front resolved
  // (links followed), the rest normalised; false when it cannot be.
  bool (*resolve)(const char* path, std::filesystem::path& resolved);
  // Reads up to `count` bytes (at most what one call of the system moves): the count read, 0 at
  // the end, -1 on an error.
  std::int64_t (*read)(int handle, std::uint8_t* bytes, std::size_t count);
  // Writes all `count` bytes, going on after a partial write; false at the first failure.
  bool (*write)(int handle, const std::uint8_t* bytes, std::size_t count);
  bool (*seek)(int handle, std::int64_t offset);
  // Closes a file that the layer handed out: 0, or -1 (the descriptor is released either way).
  int (*close)(int handle);
  // Closes a descriptor that open() refused before handing it out.
  void (*drop)(int handle);
  int (*remove)(const char* path);
};

// This system's own calls.
extern const Calls kCalls;

// The calls that the layer makes: this system's own in the shipped library (file_io_direct.cpp),
// the fault seam's over them in the test build (file_io_seam.cpp).
[[nodiscard]] const Calls& calls();

// The resolution of a name already read as the system reads one (the second half of resolve).
[[nodiscard]] inline bool resolveNative(const std::filesystem::path& native,
                                        std::filesystem::path& resolved) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(native, error);
  if (error) return false;
  resolved = std::filesystem::weakly_canonical(absolute, error);
  return !error;
}

}  // namespace convert::io::system
