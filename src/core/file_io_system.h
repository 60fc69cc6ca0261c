// The system's half of the file layer (file_io.cpp): one implementation per system,
// file_io_posix.cpp and file_io_windows.cpp, of the few calls that differ between them. The
// layer's own rules (only a regular file opens, the output is emptied only once it is seen to be
// another file than the input, the seam's counts) are kept in file_io.cpp over these.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "file_io.h"

#if !defined(_WIN32)
#include <sys/types.h>
#endif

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

// The most bytes that one read or write moves.
#if defined(_WIN32)
inline constexpr std::size_t kLargestTransfer = INT_MAX;
#else
inline constexpr std::size_t kLargestTransfer = SSIZE_MAX;
#endif

// Opens `path` without emptying it and without waiting (for a FIFO's peer, a device's line): the
// descriptor, or -1.
[[nodiscard]] int open(const char* path, Access access, Links links);

// Leaves an open regular file in blocking mode, as any other open would; false on failure.
[[nodiscard]] bool readyForUse(int handle);

// Cuts an open file to 0 bytes.
[[nodiscard]] bool empty(int handle);

// The look at an open file; false when the system does not answer.
[[nodiscard]] bool lookAtOpen(int handle, Look& look);

// The look at a name, links followed; Entry::absent (and true) where nothing has the name.
[[nodiscard]] bool lookAtName(const char* path, Look& look);

// As lookAtName, at the name's own entry (a link not followed; on Windows, followed).
[[nodiscard]] bool lookAtOwnEntry(const char* path, Look& look);

// `path` as std::filesystem takes it: on Windows read in the ANSI code page.
[[nodiscard]] bool nativePath(const char* path, std::filesystem::path& native);

[[nodiscard]] std::int64_t read(int handle, std::uint8_t* bytes, std::size_t count);
[[nodiscard]] std::int64_t write(int handle, const std::uint8_t* bytes, std::size_t count);
[[nodiscard]] bool seek(int handle, std::int64_t offset);
int close(int handle);
int remove(const char* path);

}  // namespace convert::io::system
