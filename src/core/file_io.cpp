#include "file_io.h"

#include <filesystem>
#include <utility>

#include "file_io_system.h"

namespace convert::io {

using system::calls;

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

File open(const char* path, Access access, Links links, std::int64_t* regularSize,
          const File* apartFrom) {
  File file;
  if (regularSize != nullptr) *regularSize = -1;
  if (path == nullptr) return file;
  const int handle = calls().open(path, access, links);
  if (handle < 0) return file;
  // What opened is used only as a regular file, and written only when it is not the file that
  // the same call reads: nothing has been read from it or written to it yet.
  system::Look look;
  bool usable = calls().lookAtOpen(handle, look) && look.kind == Entry::regular;
  if (usable && apartFrom != nullptr && apartFrom->isOpen()) {
    system::Look other;
    usable = calls().lookAtOpen(apartFrom->handle_, other) && !look.sameFileAs(other);
  }
  // A file that is already empty (most often one the open has just created) is not cut: on
  // some file systems a cut to 0 bytes makes the close push every byte written since to disk.
  usable = usable && calls().readyForUse(handle) &&
           (access == Access::read || look.size == 0 || calls().empty(handle));
  if (!usable) {
    calls().drop(handle);
    return file;
  }
  if (regularSize != nullptr) *regularSize = access == Access::read ? look.size : 0;
  file.handle_ = handle;
  return file;
}

std::int64_t read(File& file, std::span<std::uint8_t> buffer) {
  if (!file.isOpen()) return -1;
  return calls().read(file.handle_, buffer.data(), buffer.size());
}

bool write(File& file, std::span<const std::uint8_t> bytes) {
  if (!file.isOpen()) return false;
  return calls().write(file.handle_, bytes.data(), bytes.size());
}

bool seekTo(File& file, std::int64_t offset) {
  if (!file.isOpen() || offset < 0) return false;
  return calls().seek(file.handle_, offset);
}

std::int64_t regularFileSize(const File& file) {
  if (!file.isOpen()) return -1;
  system::Look look;
  return calls().lookAtOpen(file.handle_, look) ? look.size : -1;
}

bool close(File& file) {
  if (!file.isOpen()) return false;
  return calls().close(std::exchange(file.handle_, -1)) == 0;
}

std::int32_t remove(const char* path) {
  if (path == nullptr) return -1;
  return calls().remove(path) == 0 ? 0 : -1;
}

Same sameFile(const char* a, const char* b, Entry* bEntry) {
  if (bEntry != nullptr) *bEntry = Entry::unknown;
  if (a == nullptr || b == nullptr) return Same::no;
  system::Look entry;
  if (!calls().lookAtOwnEntry(b, entry)) return Same::unknown;
  if (bEntry != nullptr) *bEntry = entry.kind;
  if (entry.kind == Entry::absent) return Same::no;
  // An entry that is no link is the file that a look following links shows.
  system::Look target = entry;
  if (entry.kind == Entry::link && !calls().lookAtName(b, target)) return Same::unknown;
  if (!target.comparable()) return Same::no;
  system::Look other;
  if (!calls().lookAtName(a, other)) return Same::unknown;
  return target.sameFileAs(other) ? Same::yes : Same::no;
}

bool resolveAlike(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  std::filesystem::path resolvedA;
  std::filesystem::path resolvedB;
  return calls().resolve(a, resolvedA) && calls().resolve(b, resolvedB) && resolvedA == resolvedB;
}

std::string pathIn(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory).append(1, '/').append(name);
  return path;
}

}  // namespace convert::io
