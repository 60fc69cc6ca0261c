// Runs each test inside a fresh temporary directory, since the library's work files
// ("decomp.0", "restore.0", ...) are relative to the current directory, and starts each test
// with the library state as it is at load.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "block_file_builder.h"

namespace convert::test {

// A new directory under the temporary directory, its name `prefix` and six characters of its
// own; empty when none could be made.
[[nodiscard]] std::filesystem::path makeTemporaryDirectory(const std::string& prefix);

// Equal, or where the two first differ: whole files compared without printing their bytes.
::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected);

class WorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  [[nodiscard]] static bool exists(const std::filesystem::path& path) {
    return std::filesystem::exists(path);
  }
  // Points the library's remap-file directory at `directory`.
  static void useRemapDirectory(const std::filesystem::path& directory);
  // The names of the files in the working directory, sorted.
  [[nodiscard]] std::vector<std::string> files() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace convert::test
