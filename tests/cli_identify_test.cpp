// blockconv identify as a person runs it: the answer for every kind of file, as text and as
// JSON lines, and standard input named "-".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "blockconv_test.h"

namespace convert::test {
namespace {

TEST_F(BlockconvTest, StandardInputAndOutputAreDash) {
  const ToolRun in = blockconv("upgrade --to 2.0 - out.blk < orig.blk");
  EXPECT_EQ(in.status, 0) << in.all();
  EXPECT_TRUE(sameBytes(readFile("out.blk"), libraryResult(Route::to20)));
  const ToolRun identify = blockconv("identify - out.blk < orig.blk");
  EXPECT_EQ(identify.status, 0) << identify.all();
  EXPECT_NE(identify.out.find("-: 1.0 (format 0x10)"), std::string::npos) << identify.out;
  EXPECT_NE(identify.out.find("out.blk: 2.0 (format 0x20)"), std::string::npos) << identify.out;
  const ToolRun twice = blockconv("identify - out.blk - < orig.blk");
  EXPECT_EQ(twice.status, 2) << twice.all();
  EXPECT_NE(twice.err.find("standard input can be named once"), std::string::npos) << twice.err;
  EXPECT_EQ(written(), (std::vector<std::string>{"out.blk"}));
}

TEST_F(BlockconvTest, AnEndlessStandardInputIsCutAtTheLargestBlockFile) {
  // Standard input is copied into the private directory only as far as a block file can reach.
  for (const char* command : {"identify -", "upgrade --to 2.0 - out.blk"}) {
    SCOPED_TRACE(command);
    const ToolRun run = blockconv(std::string(command) + " < /dev/zero", "timeout 5 ");
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_NE(run.all().find("-: not a block file: larger than any block file"), std::string::npos)
        << run.all();
  }
  EXPECT_TRUE(written().empty());
}

// ---- identify.

TEST_F(BlockconvTest, IdentifyAnswersForEveryFile) {
  writeFile("random.bin", patternData(5000, 9));
  writeFile("empty.bin", {});
  writeFile("text.txt", Bytes{'h', 'i', '\n'});
  writeFile("f92.blk", libraryResult(Route::to92));
  writeFile("cut.blk", Bytes(original_.begin(), original_.begin() + 60000));
  writeFile("head.blk", Bytes(original_.begin(), original_.begin() + 100));
  const ToolRun good = blockconv("identify orig.blk f92.blk");
  EXPECT_EQ(good.status, 0) << good.all();
  EXPECT_NE(good.out.find("orig.blk: 1.0 (format 0x10)"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("zero-run compressed (mark byte 1 at offset 52)"), std::string::npos);
  EXPECT_NE(good.out.find("f92.blk: 9.2 (format 0x92)"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("at offset 53"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("ATDbckup  116921"), std::string::npos) << good.out;

  const ToolRun bad =
      blockconv("identify random.bin empty.bin text.txt cut.blk head.blk missing.blk");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("random.bin: not a block file"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("empty.bin: not a block file"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("text.txt: not a block file"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("cut.blk: truncated"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("head.blk: truncated: ends inside the TMxlt1 header"), std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("missing.blk: cannot be read"), std::string::npos) << bad.out;

  const ToolRun json = blockconv("info --json orig.blk random.bin");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"layout\":\"1.0\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"kind\":\"not a block file\""), std::string::npos) << json.out;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2);
}

}  // namespace
}  // namespace convert::test
