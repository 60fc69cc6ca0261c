#include "blockconv_test.h"

#include <fstream>
#include <system_error>

#include "conversion_checks.h"
#include "example_files.h"

namespace convert::test {

namespace fs = std::filesystem;

SideDir::SideDir() : root_(makeTemporaryDirectory("blockconv-test")) {
  fs::create_directory(tmp());
}

SideDir::~SideDir() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void BlockconvTest::SetUp() {
  WorkDirTest::SetUp();
  side_ = std::make_unique<SideDir>();
  original_ = exampleOriginal().bytes();
  writeFile("orig.blk", original_);
  std::ofstream(dir() / "tm_data.c", std::ios::binary) << exampleRemapFile();
}

void BlockconvTest::TearDown() {
  EXPECT_TRUE(fs::is_empty(side_->tmp())) << "a file was left in the temporary directory";
  EXPECT_EQ(readFile(dir() / "orig.blk"), original_) << "IN changed";
  side_.reset();
  WorkDirTest::TearDown();
}

ToolRun BlockconvTest::blockconv(const std::string& arguments, const char* runner) const {
  return runShell(
      "TMPDIR='" + side_->tmp().string() + "' " + runner + BLOCKCONV_PATH + " " + arguments,
      side_->root());
}

std::vector<std::string> BlockconvTest::written() const {
  std::vector<std::string> names;
  for (const auto& name : files())
    if (name != "orig.blk" && name != "tm_data.c") names.push_back(name);
  return names;
}

std::uint32_t tmxltLength(const Bytes& file, const char* name) {
  const std::size_t header = headerOffset(file, name);
  return static_cast<std::uint32_t>(file[header + 4] << 8 | file[header + 5]);
}

}  // namespace convert::test
