#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "block_file_builder.h"
#include "convert/convert.h"
#include "work_dir.h"
#include "zero_run_encoder.h"

namespace convert::test {
namespace {

struct Restamp {
  const char* name;
  std::function<std::int32_t(const char*, std::int32_t)> run;
  std::uint8_t byte54;
  std::uint8_t byte55;
  std::int32_t formatId;
};

const Restamp kRestamps[] = {
    {"cnvrt13", [](const char* p, std::int32_t f) { return cnvrt13(p, f); }, 1, 3, 0x13},
    {"cnvrtbri", [](const char* p, std::int32_t f) { return cnvrtbri(p, f); }, 2, 11, 0x2B},
};

// A compressed work file with tags in every header and the format id 0x0A, 0x0B.
Bytes workFile(std::uint8_t seed) {
  BlockFile file = compressed(BlockFile::standard());
  for (Block& block : file.blocks()) block.tag(0x10, seed, 0xFA);
  return file.formatId(0x0A, 0x0B).compressionMark(52, 1).versionText("51.0").bytes();
}

// `input` with the file header's tag cleared and its format id bytes replaced.
Bytes restamped(Bytes input, const Restamp& restamp) {
  input[1] = input[2] = input[3] = 0;
  input[54] = restamp.byte54;
  input[55] = restamp.byte55;
  return input;
}

std::set<std::size_t> differingOffsets(const Bytes& a, const Bytes& b) {
  std::set<std::size_t> offsets;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) offsets.insert(i);
  return offsets;
}

class RestampTest : public WorkDirTest {};

TEST_F(RestampTest, ReadsTheChosenWorkFileAndDeletesIt) {
  const Bytes decompFile = workFile(1);
  const Bytes tempFile = workFile(2);
  const std::set<std::size_t> stamped = {1, 2, 3, 54, 55};
  // Only the low byte of fromDecomp counts, as a signed character.
  for (const std::int32_t fromDecomp : {1, 257, -255, 0, 2, 256, -1}) {
    const bool readsDecomp = static_cast<std::int8_t>(fromDecomp) == 1;
    for (const Restamp& restamp : kRestamps) {
      SCOPED_TRACE(std::string(restamp.name) + " " + std::to_string(fromDecomp));
      writeFile("decomp.0", decompFile);
      writeFile("temp.0", tempFile);
      writeFile("out.bin", Bytes(5000, 0x33));  // replaced, not patched

      EXPECT_EQ(restamp.run("out.bin", fromDecomp), 0);
      const Bytes& input = readsDecomp ? decompFile : tempFile;
      const Bytes out = readFile("out.bin");
      EXPECT_EQ(out, restamped(input, restamp));
      const std::set<std::size_t> changed = differingOffsets(input, out);
      EXPECT_TRUE(std::includes(stamped.begin(), stamped.end(), changed.begin(), changed.end()));
      EXPECT_EQ(ck_fmid("out.bin"), restamp.formatId);
      EXPECT_EQ(exists("decomp.0"), !readsDecomp);
      EXPECT_EQ(exists("temp.0"), readsDecomp);
      if (readsDecomp)
        EXPECT_EQ(readFile("temp.0"), tempFile);
      else
        EXPECT_EQ(readFile("decomp.0"), decompFile);
    }
  }
}

TEST_F(RestampTest, FileAlreadyInTheTargetLayoutComesOutUnchanged) {
  for (const Restamp& restamp : kRestamps) {
    SCOPED_TRACE(restamp.name);
    const Bytes input = restamped(workFile(1), restamp);
    writeFile("decomp.0", input);
    restamp.run("out.bin", 1);
    EXPECT_EQ(readFile("out.bin"), input);
  }
}

TEST_F(RestampTest, ShortWorkFiles) {
  const Bytes header = workFile(1);
  for (const Restamp& restamp : kRestamps) {
    SCOPED_TRACE(restamp.name);
    // One whole header is enough.
    const Bytes one(header.begin(), header.begin() + 128);
    writeFile("decomp.0", one);
    restamp.run("out.bin", 1);
    EXPECT_EQ(readFile("out.bin"), restamped(one, restamp));
    EXPECT_FALSE(exists("decomp.0"));

    // A header cut short is not restamped: the work file stays and `path` is not opened.
    std::filesystem::remove("out.bin");
    const Bytes cut(header.begin(), header.begin() + 127);
    writeFile("decomp.0", cut);
    EXPECT_EQ(restamp.run("out.bin", 1), 0);
    EXPECT_EQ(readFile("decomp.0"), cut);
    EXPECT_FALSE(exists("out.bin"));
  }
}

TEST_F(RestampTest, WorkFileStaysUnlessTheOutputWasWrittenInFull) {
  const Bytes input = workFile(1);
  std::filesystem::create_directory("dir");
  struct Case {
    const char* name;
    const char* path;
    std::int32_t fromDecomp;
  };
  std::vector<Case> cases = {
      {"path in a missing directory", "no/such/dir/out.bin", 1},
      {"path is a directory", "dir", 0},
      {"path is the work file", "./decomp.0", 1},
      {"path is the other name of the work file", "temp.0", 0},
  };
  if (exists("/dev/full")) cases.push_back({"path on a full disk", "/dev/full", 1});
  for (const Restamp& restamp : kRestamps) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(restamp.name) + ", " + c.name);
      writeFile("decomp.0", input);
      writeFile("temp.0", input);
      EXPECT_EQ(restamp.run(c.path, c.fromDecomp), 0);
      EXPECT_EQ(readFile("decomp.0"), input);
      EXPECT_EQ(readFile("temp.0"), input);
    }
  }
}

TEST_F(RestampTest, MissingWorkFileWritesNothing) {
  for (const Restamp& restamp : kRestamps) {
    SCOPED_TRACE(restamp.name);
    writeFile("decomp.0", workFile(1));
    EXPECT_EQ(restamp.run("out.bin", 0), 0);  // "temp.0" is missing
    EXPECT_FALSE(exists("out.bin"));
    EXPECT_TRUE(exists("decomp.0"));
  }
}

}  // namespace
}  // namespace convert::test
