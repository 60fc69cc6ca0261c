// How the tool takes IN and hands a result to the user.
//
// IN is read once, into memory, from one descriptor; the route runs on those bytes and writes no
// file of its own. A result reaches OUT through a staging file created exclusively beside OUT,
// written once and renamed over it, every step relative to OUT's directory held open from the
// first check to the last step, so OUT is either as it was or one whole result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tool_fs.h"

namespace blockconv {

// Catches SIGINT, SIGTERM and SIGHUP (and ignores SIGXFSZ, so that a file size limit shows as a
// failed write): on a signal every staging file is removed before the process ends with the
// signal. Call once, first.
void installCleanupHandlers();
// What the handler does, for a handler of a batch's own: removes the staging files and ends the
// process with `signal`. Async-signal-safe.
void endBySignal(int signal);

// IN as the tool holds it: its bytes, read once, and what file they came from.
struct InputFile {
  std::vector<std::uint8_t> bytes;
  std::filesystem::path path;  // empty for standard input
  bool identified = false;     // device and inode are those of the file read
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Reads IN ("-": standard input) whole, at most `limit` bytes, from one descriptor: a path is
// opened without waiting and read only when what was opened is a regular file. IN that changed
// while it was read (its size, modification or change time) is refused, and so is standard
// input that is standard output's file. `name` is IN as the user wrote it, for the messages.
std::optional<InputFile> readInput(const std::filesystem::path& in, const std::string& name,
                                   std::uint64_t limit, std::string& error);

// How a result takes OUT's place.
struct OutputMode {
  bool force = false;       // an existing OUT is replaced
  bool replacesIn = false;  // OUT may be IN itself (the file is converted in place); replaces it
  bool sync = false;        // the result and its directory are flushed to disk (--sync)
};

// A batch flushes once at its end (syncFileSystems) in place of once per file with --sync.
void deferSync();
// Flushes the file systems that hold these OUTs, once each; false with `error` on a failure.
bool syncFileSystems(const std::vector<std::filesystem::path>& outs, std::string& error);

// OUT, checked before any work and written at the end.
class Output {
 public:
  ~Output();
  Output(Output&& other) noexcept;
  Output& operator=(Output&&) = delete;
  Output(const Output&) = delete;

  // "-" is standard output, refused when it is IN's file. Otherwise OUT must be absent or a
  // regular file (no device, directory, FIFO or link), not the same file as IN (unless
  // `replacesIn`), and absent unless `force`. OUT's directory is opened here and held: the
  // staging file ".<OUT>.blockconv-staging" is created in it now, exclusively, and locked while
  // this run lives. One left by a run that is gone is removed first; one that a live run holds
  // makes this run fail (two runs never write one OUT at once).
  static std::optional<Output> prepare(const std::filesystem::path& out, const InputFile& in,
                                       const OutputMode& mode, std::string& error);

  // Writes `result` into the staging file and renames that over OUT, in the directory checked.
  // A file replaced keeps its mode (and owner where the system allows), and the result is
  // flushed before the rename and the directory after it; a new OUT is flushed with --sync only.
  // Any failure removes the staging file and leaves OUT as it was.
  bool deliver(std::span<const std::uint8_t> result, std::string& error);

  [[nodiscard]] const std::filesystem::path& path() const { return staging_.out; }

 private:
  Output() = default;
  void discard();

  sys::Staging staging_;  // OUT, its directory and the staging file in it
  bool toStdout_ = false;
  OutputMode mode_;
};

}  // namespace blockconv
