// Where the tool keeps the library's work files and how it hands a result to the user.
//
// The library works on fixed work-file names in the current directory and deletes its
// converters' inputs, so every library call runs inside a private directory (created 0700,
// removed on every exit path, signals included) on work files of the tool's own. A result
// reaches OUT through a staging file created exclusively beside OUT and renamed over it, so OUT
// is either as it was or one whole result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace blockconv {

// Catches SIGINT, SIGTERM and SIGHUP (and ignores SIGXFSZ, so that a file size limit shows as a
// failed write): on a signal the private directory and any staging file are removed before the
// process ends with the signal. Call once, first.
void installCleanupHandlers();

// Removes private directories of this tool's naming left in the temporary directory by runs
// that are gone: only those of this user whose recorded process no longer exists.
void removeStaleDirectories();

// The private directory of this process, entered as the current directory while it lives.
class PrivateDir {
 public:
  PrivateDir() = default;
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  // Creates and enters it; false with `error` set when that fails.
  bool create(std::string& error);
  // Removes every work file the library or the tool may have left in it (between batch files);
  // the remap file and a copy of standard input stay.
  void clear() const;
  // Copies standard input into the directory (creating it first if need be): IN given as "-".
  // The copy ends after `limit` bytes (the rest is not read): an endless input would fill the
  // temporary directory.
  std::optional<std::filesystem::path> takeStandardInput(std::uint64_t limit, std::string& error);
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The remap file's name in the private directory, and every name the tool and the library use
// there.
inline constexpr const char* kRemapFileName = "tm_data.c";
inline constexpr const char* kStdinFileName = "stdin.0";  // IN given as "-"
inline constexpr const char* kWorkFileNames[] = {"decomp.0", "restore.0", "temp.0", "cnvrt3.0",
                                                 "tm_data.c", "stdin.0",   "a.0",    "b.0"};

// OUT, checked before any work and written at the end.
class Output {
 public:
  ~Output();
  Output(Output&& other) noexcept;
  Output& operator=(Output&&) = delete;
  Output(const Output&) = delete;

  // "-" is standard output. Otherwise OUT must be absent or a regular file (no device,
  // directory, FIFO or link), not the same file as IN, and absent unless `force`; its directory
  // must take a new file: the staging file is created there now, exclusively, under a fresh name.
  static std::optional<Output> prepare(const std::filesystem::path& out,
                                       const std::filesystem::path& in, bool force,
                                       std::string& error);

  // Moves (same file system) or copies `result` into the staging file and renames that over
  // OUT. Any failure removes the staging file and leaves OUT as it was.
  bool deliver(const std::filesystem::path& result, std::string& error);

  [[nodiscard]] const std::filesystem::path& path() const { return out_; }

 private:
  Output() = default;
  void discard();

  std::filesystem::path out_;
  std::filesystem::path staging_;
  int fd_ = -1;  // the staging file, open for writing
  bool toStdout_ = false;
  bool force_ = false;
};

// Copies `from` into `to` (created exclusively, mode 0600) with every write and the close
// checked; used for the remap file.
bool copyFileChecked(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& error);

}  // namespace blockconv
