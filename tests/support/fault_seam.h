// Helpers over the library's fault seam (core/file_io_seam.h): a fault armed for a scope, the
// names of operations and failures for messages, and snapshots of a directory to compare what a
// call left behind with what was there before.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "block_file_builder.h"
#include "file_io_seam.h"

namespace convert::test {

// Arms `fault` for the life of the object (the seam's count starts anew); then no fault, and a
// new count.
class ArmedFault {
 public:
  explicit ArmedFault(const io::seam::Fault& fault) { io::seam::arm(fault); }
  ~ArmedFault() { io::seam::reset(); }
  ArmedFault(const ArmedFault&) = delete;
  ArmedFault& operator=(const ArmedFault&) = delete;
};

[[nodiscard]] const char* operationName(io::Operation operation);
[[nodiscard]] const char* failureName(io::seam::Failure failure);
[[nodiscard]] std::string describe(const io::seam::Fault& fault);

// Every entry of a directory by name: a regular file with its bytes, a symbolic link as the text
// "link to <target>", anything else as "other".
struct Entry {
  std::string kind;  // "file", "link to ...", "other"
  Bytes bytes;
  bool operator==(const Entry&) const = default;
  friend void PrintTo(const Entry& entry, std::ostream* out) {
    *out << entry.kind << " of " << entry.bytes.size() << " bytes";
  }
};
using DirectorySnapshot = std::map<std::string, Entry>;
[[nodiscard]] DirectorySnapshot snapshot(const std::filesystem::path& dir);

// A file header whose every identification answer differs from the failure value 0: format 0x41
// (ck_fmid 65), version text 51.0 (ck_vrsn 1), a 5 at byte 20 (ck_pbid 1), 0xC8 at byte 52
// (vf_file with field 28 and variant 16: -56).
[[nodiscard]] const Bytes& identifiedFile();

// Removes every entry of `dir` (not following links).
void emptyDirectory(const std::filesystem::path& dir);

// The files a call runs on: each name with its bytes.
using NamedFiles = std::vector<std::pair<std::string, const Bytes*>>;

// Empties `dir` and writes `files` into it; with `remapHere` the library looks for its remap
// file in `dir`.
void layOut(const std::filesystem::path& dir, const NamedFiles& files, bool remapHere);

}  // namespace convert::test
