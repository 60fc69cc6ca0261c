// The library's only contact with the file system: every file is opened, looked at, read,
// written, positioned, closed and removed, and every name compared or resolved, through these
// functions and nothing else. Keeping them in one place makes the library's I/O one seam, which
// the test build can fail on purpose (a chosen operation of a chosen kind on a chosen file, with
// a chosen error) to prove that every function keeps its promises when the system does not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace convert::io {

// How a file is opened: "rb" (must exist), "wb" (created or emptied), "w+b" (as "wb", and may
// be read back). Whatever the access, only a regular file opens: a FIFO, socket, device or
// directory in its place is refused, without the open waiting for a peer and without a byte
// read or written. On Windows every path is taken in the ANSI code page.
enum class Access : std::uint8_t { read, write, update };

// Whether a symbolic link (on Windows, a reparse point) in the file's place is followed. The work
// files that the library creates under fixed names are opened with `refuse`, so a link planted
// there can never make the library write through it.
enum class Links : std::uint8_t { follow, refuse };

// The kinds of operation that the seam counts and can fail. `status` is every look at a file's
// kind or identity: the look at each file opened, and the same-file test's looks at names.
enum class Operation : std::uint8_t { open, read, write, seek, close, remove, status };
inline constexpr std::size_t kOperationKinds = 7;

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
  friend File open(const char* path, Access access, Links links, std::int64_t* regularSize,
                   const File* apartFrom);
  friend std::int64_t read(File& file, std::span<std::uint8_t> buffer);
  friend bool write(File& file, std::span<const std::uint8_t> bytes);
  friend bool seekTo(File& file, std::int64_t offset);
  friend std::int64_t regularFileSize(const File& file);
  friend bool close(File& file);

  int handle_ = -1;  // the system's descriptor
};

// Opens `path`; a file that is not open on failure. `regularSize`, when given, receives the
// open file's size (-1 when it did not open), from the same look that keeps out what is no
// regular file.
//
// To be written, `path` is opened without being emptied (it is created when absent) and looked
// at first: when it is the file that `apartFrom` has open, whatever names lead to either, it is
// closed as it was and the result is not open. Only then is it emptied.
[[nodiscard]] File open(const char* path, Access access, Links links = Links::follow,
                        std::int64_t* regularSize = nullptr, const File* apartFrom = nullptr);

// Reads up to buffer.size() bytes at the file's position: the count read, 0 at the end of the
// file, -1 on a read error.
[[nodiscard]] std::int64_t read(File& file, std::span<std::uint8_t> buffer);

// Writes all of `bytes` at the file's position; false on any failure, a short write included.
[[nodiscard]] bool write(File& file, std::span<const std::uint8_t> bytes);

// Moves to an absolute offset; false when the system refuses.
[[nodiscard]] bool seekTo(File& file, std::int64_t offset);

// The size of an open file (always a regular one), or -1 when it cannot be looked at.
[[nodiscard]] std::int64_t regularFileSize(const File& file);

// Closes the file; true when the close itself succeeded (a full disk can show only here). The
// file is closed afterwards either way.
bool close(File& file);

// Removes `path`: 0 when it was removed, -1 when not, as the runtime's file removal answers.
[[nodiscard]] std::int32_t remove(const char* path);

// ---- Names

// What a name's own entry is (a link not followed; on Windows, followed).
enum class Entry : std::uint8_t { unknown, absent, regular, directory, link, special };

// Whether a look at a name's own entry shows a symbolic link as one (Entry::link). On Windows it
// does not: the entry of a link shows as what the link leads to.
[[nodiscard]] bool ownEntryShowsLinks();

// Whether two names lead to one file: `unknown` when a look at either failed for another reason
// than its absence, so that a caller refuses rather than guesses.
enum class Same : std::uint8_t { no, yes, unknown };

// Whether `a` and `b` lead (links followed) to one existing regular file or directory: the
// volume and file index on Windows, the device and inode elsewhere, never the names. Two names
// of one FIFO or device are not compared. `b`'s own entry is looked at first and its kind goes
// to `bEntry`: a name of nothing, which `b` most often is, is settled by one look.
[[nodiscard]] Same sameFile(const char* a, const char* b, Entry* bEntry = nullptr);

// Whether `a` and `b` resolve to one absolute path: each made absolute against the current
// directory, its longest existing front resolved (links followed), the rest normalised. False
// when either cannot be resolved.
[[nodiscard]] bool resolveAlike(const char* a, const char* b);

// The path of the file `name` in `directory`, as the system reads a path: `directory`, a
// slash, `name` (an empty directory gives "/name").
[[nodiscard]] std::string pathIn(std::string_view directory, std::string_view name);

}  // namespace convert::io
