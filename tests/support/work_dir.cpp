#include "work_dir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "block_file.h"
#include "convert/convert.h"

namespace convert::test {

std::filesystem::path makeTemporaryDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at " << (a - actual.begin());
}

void WorkDirTest::SetUp() {
  dir_ = makeTemporaryDirectory("convert-test");
  ASSERT_FALSE(dir_.empty());
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  std::memset(&converterState, 0, sizeof converterState);
  set_remap_dir(nullptr);
}

void WorkDirTest::TearDown() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void WorkDirTest::useRemapDirectory(const std::filesystem::path& directory) {
  set_remap_dir(directory.string().c_str());
}

std::vector<std::string> WorkDirTest::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace convert::test
