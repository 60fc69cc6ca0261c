// Checks that every two-path converter must pass: a failure returns 0 and leaves the source as it
// was, and files the converter cannot use are refused without touching anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block_file_builder.h"

namespace convert::test {

using TwoPathConverter = std::int32_t (*)(const char* srcPath, const char* dstPath,
                                          std::int32_t typeCode);

// Offset of the header whose name is the first occurrence of `name` in `file`; throws when the
// name does not occur.
std::size_t headerOffset(const Bytes& file, const std::string& name);

// The first bytes of `file`, up to `extra` bytes after the start of the header named `name`.
Bytes cutAfterHeader(const Bytes& file, const std::string& name, std::size_t extra);

struct FailingSource {
  std::string name;
  Bytes bytes;
};

// Each source, written to "src.bin" in the current directory, makes the conversion return 0 and
// is left as it was.
void expectFailuresKeepTheSource(TwoPathConverter convert, std::int32_t typeCode,
                                 const std::vector<FailingSource>& sources);

// With `good` in "src.bin" as the only file of the current directory: a missing source, a
// destination that cannot be created, both paths naming one file (by two spellings and by a hard
// link) and a full disk each give 0, and "src.bin" stays the only file, unchanged.
void expectRefusals(TwoPathConverter convert, std::int32_t typeCode, const Bytes& good);

// A second name of an existing file, under /proc/self/fd: it opens the file, but removing it
// fails, even for root. Empty where the system has no such names.
class UndeletableName {
 public:
  explicit UndeletableName(const std::string& path);
  ~UndeletableName();
  UndeletableName(const UndeletableName&) = delete;
  UndeletableName& operator=(const UndeletableName&) = delete;

  [[nodiscard]] bool empty() const { return name_.empty(); }
  [[nodiscard]] const char* c_str() const { return name_.c_str(); }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace convert::test
