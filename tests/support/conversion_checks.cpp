#include "conversion_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace convert::test {

std::size_t headerOffset(const Bytes& file, const std::string& name) {
  const auto it = std::search(file.begin(), file.end(), name.begin(), name.end());
  if (it == file.end()) throw std::out_of_range("no block " + name);
  return static_cast<std::size_t>(it - file.begin()) - 8;
}

Bytes cutAfterHeader(const Bytes& file, const std::string& name, std::size_t extra) {
  return Bytes(file.begin(),
               file.begin() + static_cast<std::ptrdiff_t>(headerOffset(file, name) + extra));
}

void expectFailuresKeepTheSource(TwoPathConverter convert, std::int32_t typeCode,
                                 const std::vector<FailingSource>& sources) {
  for (const FailingSource& source : sources) {
    SCOPED_TRACE(source.name);
    writeFile("src.bin", source.bytes);
    EXPECT_EQ(convert("src.bin", "dst.bin", typeCode), 0);
    EXPECT_EQ(readFile("src.bin"), source.bytes);
  }
}

void expectRefusals(TwoPathConverter convert, std::int32_t typeCode, const Bytes& good) {
  writeFile("src.bin", good);
  EXPECT_EQ(convert("missing.bin", "dst.bin", typeCode), 0);
  EXPECT_FALSE(std::filesystem::exists("dst.bin"));
  EXPECT_EQ(convert("src.bin", "no-such-dir/dst.bin", typeCode), 0);
  EXPECT_EQ(convert("src.bin", "./src.bin", typeCode), 0);
  std::filesystem::create_hard_link("src.bin", "link.bin");
  EXPECT_EQ(convert("src.bin", "link.bin", typeCode), 0);
  std::filesystem::remove("link.bin");
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(convert("src.bin", "/dev/full", typeCode), 0);
  }
  EXPECT_EQ(readFile("src.bin"), good);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"src.bin"});
}

UndeletableName::UndeletableName(const std::string& path) {
  if (!std::filesystem::exists("/proc/self/fd")) return;
  fd_ = ::open(path.c_str(), O_RDONLY);
  if (fd_ >= 0) name_ = "/proc/self/fd/" + std::to_string(fd_);
}

UndeletableName::~UndeletableName() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace convert::test
