// The file layer's calls on Windows. Every path is given to the A functions (CreateFileA,
// GetFileAttributesA, _unlink), which read it in the ANSI code page, or converted once with that
// code page for the wide ones; never to std::filesystem as it stands.
#include <climits>
#include <cstdio>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "file_io_system.h"

namespace convert::io::system {

namespace {

using SystemSize = unsigned int;  // the count type of _read and _write

// As much of `count` bytes as one _read or _write moves.
constexpr std::size_t oneTransfer(std::size_t count) { return count < INT_MAX ? count : INT_MAX; }

HANDLE osHandle(int handle) { return reinterpret_cast<HANDLE>(_get_osfhandle(handle)); }

Look lookAtHandle(HANDLE handle) {
  Look look;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return look;
  const DWORD type = GetFileType(handle);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    look.kind = Entry::directory;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    look.kind = Entry::link;  // opened as the link itself
  else
    look.kind = type == FILE_TYPE_DISK ? Entry::regular : Entry::special;
  look.volume = info.dwVolumeSerialNumber;
  look.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  if (look.kind == Entry::regular)
    look.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                          info.nFileSizeLow);
  return look;
}

// A pipe or a device answers GetFileInformationByHandle not at all or as no disk file.
bool lookAtOpen(int handle, Look& look) {
  const HANDLE system = osHandle(handle);
  if (system == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(system) != FILE_TYPE_DISK) {
    look = Look{};
    look.kind = Entry::special;
    return true;
  }
  look = lookAtHandle(system);
  return look.kind != Entry::unknown;
}

// Opens with CreateFileA, which reads the path in the ANSI code page as every other call here
// does, and hands the handle to the runtime. Nothing is emptied here. A directory does not open
// without FILE_FLAG_BACKUP_SEMANTICS; with `refuse` a reparse point opens as itself and is then
// refused by its look.
int open(const char* path, Access access, Links links) {
  DWORD desired = GENERIC_READ;
  int runtimeFlags = _O_BINARY | _O_RDONLY;
  if (access == Access::write) {
    desired = GENERIC_WRITE;
    runtimeFlags = _O_BINARY | _O_WRONLY;
  } else if (access == Access::update) {
    desired = GENERIC_READ | GENERIC_WRITE;
    runtimeFlags = _O_BINARY | _O_RDWR;
  }
  const DWORD disposition = access == Access::read ? OPEN_EXISTING : OPEN_ALWAYS;
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == Links::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE system = CreateFileA(path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    disposition, flags, nullptr);
  if (system == INVALID_HANDLE_VALUE) return -1;
  const int handle = _open_osfhandle(reinterpret_cast<intptr_t>(system), runtimeFlags);
  if (handle < 0) CloseHandle(system);
  return handle;
}

bool readyForUse(int) { return true; }  // no open here waits, so none is left non-blocking

bool empty(int handle) { return _chsize_s(handle, 0) == 0; }

// A name's entry: the attributes for its absence, then the file itself opened for no access
// (links followed) and looked at.
bool lookAtName(const char* path, Look& look) {
  look = Look{};
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      look.kind = Entry::absent;
      return true;
    }
    return false;
  }
  const HANDLE system = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    // A dangling link, or a device that opens for no access only as itself.
    look.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Entry::absent : Entry::special;
    return true;
  }
  look = GetFileType(system) == FILE_TYPE_DISK ? lookAtHandle(system) : Look{Entry::special};
  CloseHandle(system);
  return look.kind != Entry::unknown;
}
bool lookAtOwnEntry(const char* path, Look& look) { return lookAtName(path, look); }

// The name in the ANSI code page's reading, as std::filesystem must be given it on Windows.
bool resolve(const char* path, std::filesystem::path& resolved) {
  const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (count <= 0) return false;
  std::vector<wchar_t> text(static_cast<std::size_t>(count));
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, text.data(), count) != count)
    return false;
  return resolveNative(std::filesystem::path(text.data()), resolved);
}

std::int64_t read(int handle, std::uint8_t* bytes, std::size_t count) {
  return _read(handle, bytes, static_cast<SystemSize>(oneTransfer(count)));
}
bool write(int handle, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const int put = _write(handle, bytes, static_cast<SystemSize>(oneTransfer(count)));
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}
bool seek(int handle, std::int64_t offset) { return _lseeki64(handle, offset, SEEK_SET) >= 0; }
int close(int handle) { return _close(handle); }
void drop(int handle) { _close(handle); }
int remove(const char* path) { return _unlink(path); }

}  // namespace

constinit const Calls kCalls = {open,           readyForUse, empty, lookAtOpen, lookAtName,
                                lookAtOwnEntry, resolve,     read,  write,      seek,
                                close,          drop,        remove};

}  // namespace convert::io::system

namespace convert::io {

// A link in a name's place shows as what it leads to (CreateFileA follows it).
bool ownEntryShowsLinks() { return false; }

}  // namespace convert::io
