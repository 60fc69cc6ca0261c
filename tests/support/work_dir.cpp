#include "work_dir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "block_file.h"

namespace convert::test {

void WorkDirTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "convert-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  std::memset(&converterState, 0, sizeof converterState);
}

void WorkDirTest::TearDown() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> WorkDirTest::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace convert::test
