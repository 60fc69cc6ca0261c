// blockconv as a person runs it: the commands, their exit codes, and the promise that IN is never
// changed and OUT is written only on success.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "block_file_builder.h"
#include "convert/convert.h"
#include "work_dir.h"
#include "xseries_files.h"
#include "zero_run_encoder.h"

namespace convert::test {
namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun blockconv(const std::string& arguments) {
  const std::string command = std::string(BLOCKCONV_PATH) + " " + arguments + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, {}};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int raw = ::pclose(pipe);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

// A compressed file of format 1.3 with the ATDbckup length that layout has.
BlockFile compressed13() {
  return compressed(BlockFile::standard(119798).formatId(1, 3).compressionMark(52, 1));
}

class BlockconvTest : public WorkDirTest {};

TEST_F(BlockconvTest, IdentifyDescribesEachFile) {
  compressed13().writeTo("a.blk");
  const ToolRun run = blockconv("identify a.blk");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("0x13 (1.3)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("compressed   yes"), std::string::npos) << run.output;
  EXPECT_EQ(blockconv("identify a.blk missing.blk").status, 1);
}

TEST_F(BlockconvTest, UpgradeExpandsAndConvertsLeavingTheInputAlone) {
  compressed13().writeTo("a.blk");
  const Bytes before = readFile("a.blk");
  const ToolRun run = blockconv("upgrade a.blk b.blk");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("cnvrt14"), std::string::npos) << run.output;
  EXPECT_EQ(ck_fmid("b.blk"), 0x14);
  EXPECT_EQ(readFile("a.blk"), before);
  EXPECT_EQ(files(), (std::vector<std::string>{"a.blk", "b.blk"}));
}

TEST_F(BlockconvTest, UpgradeFollowsTheChainAndStopsWhereTold) {
  // TMbckup as long as the 3.0 conversion writes it; the step to 9.1 announces 19 bytes more.
  BlockFile format30 = BlockFile::standard(119964).formatId(3, 0).compressionMark(52, 1);
  format30.block("TMbckup").data(patternData(kFormat90TmbckupLength, 5));
  compressed(format30).writeTo("a.blk");
  const ToolRun all = blockconv("upgrade a.blk all.blk");
  ASSERT_EQ(all.status, 0) << all.output;
  EXPECT_EQ(ck_fmid("all.blk"), 0x92);
  for (const char* step : {"cnvrt4:", "cnvrt41:", "cnvrt5:", "cnvrt6:", "cnvrt61:", "cnvrt70:",
                           "cnvrtx10:", "cnvrtx22:"})
    EXPECT_NE(all.output.find(step), std::string::npos) << step << "\n" << all.output;

  compressed(xseriesFile(7, 0, kFormat70AtdLength).compressionMark(53, 1)).writeTo("x.blk");
  const ToolRun xseries = blockconv("upgrade x.blk x92.blk");
  ASSERT_EQ(xseries.status, 0) << xseries.output;
  EXPECT_EQ(ck_fmid("x92.blk"), 0x92);
  for (const char* step : {"cnvrtx10:", "cnvrtx15:", "cnvrtx20:", "cnvrtx21:", "cnvrtx22:"})
    EXPECT_NE(xseries.output.find(step), std::string::npos) << step << "\n" << xseries.output;

  ASSERT_EQ(blockconv("upgrade --to 0x50 a.blk five.blk").status, 0);
  EXPECT_EQ(ck_fmid("five.blk"), 0x50);
  ASSERT_EQ(blockconv("upgrade --to 6.1 a.blk six.blk").status, 0);
  EXPECT_EQ(ck_fmid("six.blk"), 0x61);
  EXPECT_EQ(blockconv("upgrade --to 6.x a.blk bad.blk").status, 2);
  EXPECT_EQ(blockconv("upgrade --to 0x14 a.blk none.blk").status, 1);
  EXPECT_FALSE(exists("none.blk"));
}

TEST_F(BlockconvTest, ExpandAndRunMatchTheLibrary) {
  compressed13().writeTo("a.blk");
  ASSERT_EQ(blockconv("expand a.blk a.exp").status, 0);
  decomp("a.blk", 0x13);
  EXPECT_EQ(readFile("a.exp"), readFile("decomp.0"));

  ASSERT_EQ(blockconv("run cnvrt14 a.exp a.14").status, 0);
  EXPECT_EQ(cnvrt14("decomp.0", "lib.14", 0x13), 3);
  EXPECT_EQ(readFile("a.14"), readFile("lib.14"));
}

// The restore steps expand the user's file first, in the same process, as a host would.
TEST_F(BlockconvTest, RestoreStepsExpandFirst) {
  struct Case {
    const char* step;
    std::int32_t (*restore)(const char*);
    bool storedUncompressed;
  };
  const Case cases[] = {
      {"cnvrt1", cnvrt1, false}, {"cnvrt1", cnvrt1, true}, {"cnvrt2", cnvrt2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.storedUncompressed ? " stored" : " compressed"));
    BlockFile source = BlockFile::standard(c.storedUncompressed ? 116918 : 116921);
    if (!c.storedUncompressed) source = compressed(source.compressionMark(52, 1));
    source.writeTo("a.blk");
    ASSERT_EQ(blockconv(std::string("run ") + c.step + " a.blk a.out").status, 0);
    decomp("a.blk", ck_fmid("a.blk"));
    c.restore("lib.out");
    EXPECT_EQ(readFile("a.out"), readFile("lib.out"));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.blk", "a.out", "lib.out"}));
    for (const auto& name : files()) std::filesystem::remove(name);
  }
}

TEST_F(BlockconvTest, FailuresWriteNothing) {
  BlockFile::standard().without("ATDfrigi").formatId(1, 3).writeTo("broken.blk");
  BlockFile::standard().formatId(1, 3).writeTo("same.blk");
  struct Case {
    const char* arguments;
    int status;
  };
  const Case cases[] = {
      {"upgrade broken.blk out.blk", 1},       // a block is missing
      {"run cnvrt14 broken.blk out.blk", 1},
      {"upgrade missing.blk out.blk", 1},
      {"upgrade same.blk same.blk", 1},
      {"run nosuchstep same.blk out.blk", 2},
      {"upgrade same.blk", 2},
      {"frobnicate", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(blockconv(c.arguments).status, c.status);
    EXPECT_FALSE(exists("out.blk"));
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"broken.blk", "same.blk"}));
}

}  // namespace
}  // namespace convert::test
