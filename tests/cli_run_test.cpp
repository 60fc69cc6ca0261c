// blockconv run as a person runs it: one step of the library on IN of the layout it reads, the
// layout checks of its input and its result, and the remap file of cnvrt3.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "blockconv_test.h"
#include "conversion_checks.h"
#include "example_files.h"

namespace convert::test {
namespace {

namespace fs = std::filesystem;

// ---- Layout checks.

TEST_F(BlockconvTest, AnInputOfAnotherLayoutIsRefusedWithWhatIsOff) {
  // A 3.0 file whose first header says 4.1: its ATDbckup is 3.0's, not 4.1's.
  Bytes f30 = libraryResult(Route::to30);
  writeFile("f30.blk", f30);
  f30[54] = 4;
  f30[55] = 1;
  writeFile("wrong.blk", f30);
  const std::string atdOffset = std::to_string(headerOffset(f30, "ATDbckup"));
  struct Case {
    const char* arguments;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"run cnvrt5 wrong.blk out.blk",
       {"cnvrt5 reads layout 4.1", "ATDbckup", "offset " + atdOffset, "123200", "119963"}},
      {"upgrade wrong.blk out.blk", {"format 0x41", "ATDbckup", "123200", "119963"}},
      {"run cnvrt14 f30.blk out.blk", {"cnvrt14 reads layout", "format id 0x30"}},
      {"run cnvrt3 --remap tm_data.c f30.blk out.blk", {"cnvrt3 reads layout 2.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = blockconv(c.arguments);
    EXPECT_EQ(run.status, 1) << run.all();
    for (const auto& text : c.named)
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
  }
  EXPECT_EQ(written(), (std::vector<std::string>{"f30.blk", "wrong.blk"}));
}

TEST_F(BlockconvTest, AResultNotOfTheTargetLayoutIsAFailure) {
  // An 8.5 file whose TMxlt4 says one byte more than its 10 whole records (the byte is fill):
  // cnvrtx20 copies the block as its header says, and what it writes is no file of layout 9.0,
  // whose TMxlt blocks hold whole records.
  Bytes f85 = libraryResult(Route::to85);
  const std::size_t tmxlt4 = headerOffset(f85, "TMxlt4");
  ASSERT_EQ(tmxltLength(f85, "TMxlt4"), kExampleTmxltRecords[3] * 354);
  ++f85[tmxlt4 + 5];
  writeFile("in.blk", f85);
  const ToolRun refused = blockconv("run cnvrtx20 in.blk out.blk");
  EXPECT_EQ(refused.status, 1) << refused.all();
  const ToolRun run = blockconv("run --skip-layout-checks cnvrtx20 in.blk out.blk");
  EXPECT_EQ(run.status, 1) << run.all();
  EXPECT_NE(run.err.find("not of layout 9.0"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("TMxlt4"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("found 3541"), std::string::npos) << run.err;
  EXPECT_EQ(written(), (std::vector<std::string>{"in.blk"}));
}

TEST_F(BlockconvTest, AFailedStepNamesInAsTheUserNamedIt) {
  writeFile("f30.blk", libraryResult(Route::to30));
  writeFile("cut.blk", cutAfterHeader(original_, "ATDfrigi", 128 + 10));
  struct Case {
    const char* arguments;
    const char* message;  // the message, or how it starts
  };
  const Case cases[] = {
      {"run --skip-layout-checks cnvrt14 f30.blk out.blk",
       "blockconv: f30.blk: cnvrt14 wrote a file that is not of layout 1.4: TMbckup at offset "
       "48128: 1.4 has 21847 data bytes, found 19457\n"},
      {"run --skip-layout-checks cnvrt1 f30.blk out.blk",
       "blockconv: f30.blk: cnvrt1 failed: wrote no complete result (its input \"decomp.0\" "
       "stayed)"},
      {"upgrade --to 2.0 - out.blk < cut.blk",
       "blockconv: -: decomp: the expansion is incomplete: ATDfrigi at offset "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = blockconv(c.arguments);
    EXPECT_EQ(run.status, 1);
    const std::string message = c.message;
    EXPECT_EQ(run.err.substr(run.err.find("blockconv: "), message.size()), message) << run.err;
  }
  EXPECT_EQ(written(), (std::vector<std::string>{"cut.blk", "f30.blk"}));
}

TEST_F(BlockconvTest, ARemapFileThatIsNoRegularFileIsRefused) {
  writeFile("f20.blk", libraryResult(Route::to20));
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  fs::create_directory("dir");
  for (const char* command : {"run cnvrt3", "upgrade --to 3.0"}) {
    for (const char* remap : {"fifo", "dir"}) {
      SCOPED_TRACE(std::string(command) + " " + remap);
      // A FIFO with no writer must not keep the tool waiting.
      const ToolRun run =
          blockconv(std::string(command) + " --remap " + remap + " f20.blk out.blk", "timeout 10 ");
      EXPECT_EQ(run.status, 1) << run.all();
      EXPECT_NE(run.err.find(std::string(remap) + ": not a regular file"), std::string::npos)
          << run.err;
    }
  }
  EXPECT_EQ(written(), (std::vector<std::string>{"dir", "f20.blk", "fifo"}));
}

TEST_F(BlockconvTest, RunMatchesTheLibraryStep) {
  writeFile("f20.blk", libraryResult(Route::to20));
  const ToolRun run = blockconv("run cnvrt3 --remap tm_data.c f20.blk f30.blk");
  ASSERT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(sameBytes(readFile("f30.blk"), libraryResult(Route::to30)));
  ASSERT_EQ(blockconv("run cnvrt1 orig.blk r20.blk").status, 0);
  EXPECT_TRUE(sameBytes(readFile("r20.blk"), libraryResult(Route::to20)));
  EXPECT_EQ(written(), (std::vector<std::string>{"f20.blk", "f30.blk", "r20.blk"}));
}

}  // namespace
}  // namespace convert::test
