#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace convert::fuzz {

namespace {
std::filesystem::path workDir;
}

void enterWorkDir() {
  if (!workDir.empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "convert-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  workDir = pattern;
  std::filesystem::current_path(workDir);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(workDir, ignored);
  });
}

void writeInput(const char* name, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void clearWorkDir() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(workDir, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace convert::fuzz
