#include "safe_output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

#include "staging_slots.h"
#include "tool_fs.h"

namespace fs = std::filesystem;

namespace blockconv {
namespace {

constexpr std::string_view kStagingSuffix = ".blockconv-staging";

// Set once by a batch: --sync flushes its file systems at the end, not each file.
bool syncDeferred = false;

extern "C" void onSignal(int signal) { endBySignal(signal); }

using sys::errorText;

// What a file that is not regular is, for a message.
std::string kindText(sys::Kind kind) {
  switch (kind) {
    case sys::Kind::directory:
      return "a directory";
    case sys::Kind::fifo:
      return "a FIFO";
    case sys::Kind::link:
      return "a symbolic link";
    case sys::Kind::socket:
      return "a socket";
    case sys::Kind::regular:
    case sys::Kind::other:
      break;
  }
  return "not a regular file";
}

// The staging file's name for OUT's name: ".<OUT>.blockconv-staging", so that a later run for
// the same OUT finds one left behind by its name. A long name is cut, with a hash of the whole
// name in place of the rest, so that the staging name is no longer than a name can be.
std::string stagingNameFor(const std::string& name) {
  constexpr std::size_t kNameKept = 200;
  if (name.size() <= kNameKept) return "." + name + std::string(kStagingSuffix);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "." + name.substr(0, kNameKept - 20) + "-" + hex + std::string(kStagingSuffix);
}

}  // namespace

void endBySignal(int signal) {
  removeArmedStaging();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installCleanupHandlers() {
  sys::readCreationMask();
  sys::catchStopSignals(onSignal, false);
  sys::ignoreWriteSignals();
}

// ---- IN.

namespace {

// Reads `fd` to its end, at most `limit` bytes, into `bytes` (sized for the first read, doubled
// as it fills) and cuts `bytes` to what was read; false, with errno, on a read error.
bool readToEnd(int fd, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
  std::size_t got = 0;
  while (got < limit) {
    if (got == bytes.size())
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(got * 2, limit)));
    const auto n = sys::readFull(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) return false;
    got += static_cast<std::size_t>(n);
    if (got < bytes.size()) break;  // the end of the file
  }
  bytes.resize(got);
  return true;
}

}  // namespace

std::optional<InputFile> readInput(const fs::path& in, const std::string& name, std::uint64_t limit,
                                   std::string& error) {
  InputFile input;
  const bool standard = in == "-";
  sys::Descriptor owned;
  int fd = 0;
  if (!standard) {
    owned.fd = sys::openToRead(in);
    if (owned.fd < 0) {
      error = name + ": cannot be read: " + errorText(errno);
      return std::nullopt;
    }
    fd = owned.fd;
  } else {
    sys::readStandardInputAsBinary();
  }
  sys::Look before;
  if (!sys::lookAt(fd, before)) {
    error = name + ": cannot be read: " + errorText(errno);
    return std::nullopt;
  }
  const bool regular = before.kind == sys::Kind::regular;
  if (!standard && !regular) {
    error = name + ": is " + kindText(before.kind) + "; IN must be a regular file";
    return std::nullopt;
  }
  if (!standard) sys::makeBlocking(fd);
  // Standard output that is IN's file (`IN - >> IN`, `- - < IN >> IN`) would change IN.
  sys::Look output;
  if (regular && sys::filesHaveIdentity() && sys::lookAt(1, output) && before.sameFileAs(output)) {
    error = "-: standard output is IN itself";
    return std::nullopt;
  }
  input.path = standard ? fs::path() : in;
  input.identified = sys::filesHaveIdentity();
  input.device = before.device;
  input.inode = before.inode;
  input.bytes.resize(static_cast<std::size_t>(
      std::min<std::uint64_t>(regular ? before.size + 1 : 1 << 16, limit)));
  if (!readToEnd(fd, limit, input.bytes)) {
    error = name + ": read error: " + errorText(errno);
    return std::nullopt;
  }
  const std::size_t got = input.bytes.size();
  if (regular) {
    // Read from the start to the end, a path's bytes are its size; a rewrite in between changes
    // the size or the times.
    sys::Look after;
    const bool whole = standard || got >= limit || static_cast<std::uint64_t>(got) == before.size;
    if (!sys::lookAt(fd, after) || after.changedFrom(before) || !whole) {
      error = name + ": changed while it was read; nothing written";
      return std::nullopt;
    }
  }
  return input;
}

// ---- Flushing.

void deferSync() { syncDeferred = true; }

bool syncFileSystems(const std::vector<fs::path>& outs, std::string& error) {
  std::vector<fs::path> dirs;
  for (const fs::path& out : outs)
    if (out != "-") dirs.push_back(out.parent_path());
  std::sort(dirs.begin(), dirs.end());
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  fs::path failed;
  const int flushError = sys::flushFileSystems(dirs, failed);
  if (flushError != 0) {
    error = failed.string() + ": flushing to disk: " + errorText(flushError);
    return false;
  }
  return true;
}

// ---- OUT.

Output::~Output() {
  discard();
  if (staging_.dir >= 0) sys::close(staging_.dir);
}

Output::Output(Output&& other) noexcept
    : staging_(std::move(other.staging_)), toStdout_(other.toStdout_), mode_(other.mode_) {
  other.staging_.slot = -1;
  other.staging_.fd = -1;
  other.staging_.dir = -1;
  other.staging_.name.clear();
}

void Output::discard() {
  // The name goes before the descriptor, and with it the lock: once the lock is free another
  // run may take the name.
  if (!staging_.name.empty()) {
    sys::removeStagingName(staging_);
    disarmStaging(staging_.slot);
  }
  staging_.name.clear();
  if (staging_.fd >= 0) sys::close(staging_.fd);
  staging_.fd = -1;
}

std::optional<Output> Output::prepare(const fs::path& out, const InputFile& in,
                                      const OutputMode& mode, std::string& error) {
  Output output;
  output.mode_ = mode;
  output.mode_.force = mode.force || mode.replacesIn;
  sys::Look inLook;
  inLook.device = in.device;
  inLook.inode = in.inode;
  if (out == "-") {
    sys::Look outLook;
    if (sys::lookAt(1, outLook) && outLook.kind == sys::Kind::regular && in.identified &&
        outLook.sameFileAs(inLook)) {
      error = "-: standard output is IN itself";
      return std::nullopt;
    }
    output.toStdout_ = true;
    return output;
  }
  std::error_code code;
  sys::Staging& staging = output.staging_;
  staging.out = fs::absolute(out, code);
  staging.outName = staging.out.filename().string();
  if (staging.outName.empty() || staging.outName == "." || staging.outName == "..") {
    error = out.string() + ": names no file; OUT must be a regular file or absent";
    return std::nullopt;
  }
  sys::OutLook found;
  std::string why;
  if (!sys::openDirectoryAndLook(staging, in.path, in.identified, inLook, found, why)) {
    error = out.string() + ": " + why;
    return std::nullopt;
  }
  if (found.exists) {
    if (found.kind != sys::Kind::regular) {
      error =
          out.string() + ": is " + kindText(found.kind) + "; OUT must be a regular file or absent";
      return std::nullopt;
    }
    if (found.isIn && !mode.replacesIn) {
      error = out.string() + ": is IN itself";
      return std::nullopt;
    }
    if (!output.mode_.force) {
      error = out.string() + ": exists (--force replaces it)";
      return std::nullopt;
    }
  }
  if (!sys::createStaging(staging, stagingNameFor(staging.outName), out.string(), error))
    return std::nullopt;
  return output;
}

bool Output::deliver(std::span<const std::uint8_t> result, std::string& error) {
  const auto* data = reinterpret_cast<const char*>(result.data());
  if (toStdout_) {
    if (!sys::writeAll(1, data, result.size())) {
      error = "standard output: " + errorText(errno);
      return false;
    }
    return true;
  }
  const auto fail = [&](const std::string& why) {
    error = staging_.out.string() + ": " + why;
    discard();
    return false;
  };
  // One write of the whole result into the locked staging file.
  if (!sys::writeAll(staging_.fd, data, result.size())) return fail(errorText(errno));
  const bool syncNow = mode_.sync && !syncDeferred;
  // OUT was checked before the first step; whatever took its place since is not renamed over
  // unless it is a regular file.
  const sys::OutLook now = sys::lookAgain(staging_);
  if (now.exists && now.kind != sys::Kind::regular)
    return fail("is no longer a regular file; left as it is");
  if (now.exists && !mode_.force) return fail("exists (--force replaces it)");
  std::string why;
  bool stagingLeft = false;
  if (!sys::place(staging_, mode_.force, now, now.exists || syncNow, why, stagingLeft)) {
    if (stagingLeft) return fail(why);
    error = staging_.out.string() + ": " + why;
    return false;
  }
  return true;
}

}  // namespace blockconv
