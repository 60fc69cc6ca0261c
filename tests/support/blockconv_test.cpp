#include "blockconv_test.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "conversion_checks.h"
#include "convert/convert.h"
#include "example_files.h"

namespace convert::test {

namespace fs = std::filesystem;

SideDir::SideDir() {
  std::string pattern = (fs::temp_directory_path() / "blockconv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  fs::create_directory(tmp());
  fs::create_directory(lib());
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

Bytes BlockconvTest::libraryResult(Route route) const {
  const fs::path here = fs::current_path();
  fs::current_path(side_->lib());
  writeFile("in.blk", original_);
  decomp("in.blk", 0x10);
  std::string result;
  if (route == Route::to14 || route == Route::to12) {
    cnvrt2("f12");
    result = "f12";
    if (route == Route::to14) {
      cnvrt14("f12", "f14", 18);
      result = "f14";
    }
  } else {
    cnvrt1("f20");
    result = "f20";
  }
  if (route == Route::to92 || route == Route::to30 || route == Route::to85) {
    std::ofstream("tm_data.c", std::ios::binary) << exampleRemapFile();
    set_remap_dir(side_->lib().string().c_str());
    fs::rename("f20", "temp.0");
    cnvrt3(0);
    algn3("f30");
    result = "f30";
  }
  if (route == Route::to92 || route == Route::to85) {
    using Step = std::int32_t (*)(const char*, const char*, std::int32_t);
    const std::pair<Step, const char*> chain[] = {
        {cnvrt4, "f40"},   {cnvrt41, "f41"},  {cnvrt5, "f50"},   {cnvrt6, "f60"},
        {cnvrt61, "f61"},  {cnvrt70, "f70"},  {cnvrtx10, "f80"}, {cnvrtx15, "f85"},
        {cnvrtx20, "f90"}, {cnvrtx21, "f91"}, {cnvrtx22, "f92"},
    };
    for (const auto& [step, name] : chain) {
      step(result.c_str(), name, 48);
      result = name;
      if (route == Route::to85 && result == "f85") break;
    }
  }
  Bytes bytes = readFile(result);
  set_remap_dir(nullptr);
  for (const auto& entry : fs::directory_iterator(side_->lib())) fs::remove(entry.path());
  fs::current_path(here);
  return bytes;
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
