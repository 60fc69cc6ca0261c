// The library's only contact with the file system: every file is opened, read, written,
// positioned, closed and removed through these functions and nothing else. Keeping them in one
// place makes the library's I/O one seam, which the test build can fail on purpose (a chosen
// operation of a chosen kind on a chosen file, with a chosen error) to prove that every function
// keeps its promises when the system does not.
#pragma once

#include <cstdint>
#include <span>

namespace convert::io {

// How a file is opened: "rb" (must exist), "wb" (created or emptied), "w+b" (as "wb", and may
// be read back).
enum class Access : std::uint8_t { read, write, update };

// Whether a symbolic link (on Windows, a reparse point) in the file's place is followed. The work
// files that the library creates under fixed names are opened with `refuse`, so a link planted
// there can never make the library write through it.
enum class Links : std::uint8_t { follow, refuse };

// The kinds of operation that the seam counts and can fail.
enum class Operation : std::uint8_t { open, read, write, seek, close, remove };
inline constexpr std::size_t kOperationKinds = 6;

// An open file. Closed by the destructor on every path (the result of that close is lost, so a
// path that must know whether everything reached the file calls close()).
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  [[nodiscard]] bool isOpen() const { return handle_ >= 0; }
  explicit operator bool() const { return isOpen(); }

 private:
  friend File open(const char* path, Access access, Links links, std::int64_t* regularSize);
  friend std::int64_t read(File& file, std::span<std::uint8_t> buffer);
  friend bool write(File& file, std::span<const std::uint8_t> bytes);
  friend bool seekTo(File& file, std::int64_t offset);
  friend std::int64_t regularFileSize(const File& file);
  friend bool close(File& file);

  int handle_ = -1;  // the system's descriptor
};

// Opens `path`; a file that is not open on failure. A directory never opens, whatever the access.
// `regularSize`, when given, receives what regularFileSize() of the open file would give (-1 when
// it did not open), from the same look at the file that keeps a directory out.
[[nodiscard]] File open(const char* path, Access access, Links links = Links::follow,
                        std::int64_t* regularSize = nullptr);

// Reads up to buffer.size() bytes at the file's position: the count read, 0 at the end of the
// file, -1 on a read error.
[[nodiscard]] std::int64_t read(File& file, std::span<std::uint8_t> buffer);

// Writes all of `bytes` at the file's position; false on any failure, a short write included.
[[nodiscard]] bool write(File& file, std::span<const std::uint8_t> bytes);

// Moves to an absolute offset; false when the system refuses.
[[nodiscard]] bool seekTo(File& file, std::int64_t offset);

// The size of an open regular file, or -1 for anything else (a pipe, a device).
[[nodiscard]] std::int64_t regularFileSize(const File& file);

// Closes the file; true when the close itself succeeded (a full disk can show only here). The
// file is closed afterwards either way.
bool close(File& file);

// Removes `path`: 0 when it was removed, -1 when not, as the runtime's file removal answers.
[[nodiscard]] std::int32_t remove(const char* path);

}  // namespace convert::io
