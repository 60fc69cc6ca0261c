// blockconv expand as a person runs it: an expansion that cannot be completed writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_file_builder.h"
#include "blockconv_test.h"
#include "conversion_checks.h"

namespace convert::test {
namespace {

TEST_F(BlockconvTest, AFailedExpansionIsReported) {
  // The original cut in the middle of ATDfrigi's code: every name is there, the data is not.
  writeFile("cut.blk", cutAfterHeader(original_, "ATDfrigi", 128 + 10));
  for (const char* command : {"expand cut.blk out.blk", "upgrade --to 2.0 cut.blk out.blk"}) {
    SCOPED_TRACE(command);
    const ToolRun run = blockconv(command);
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_NE(run.err.find("incomplete"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ATDfrigi"), std::string::npos) << run.err;
  }
  EXPECT_EQ(written(), (std::vector<std::string>{"cut.blk"}));
}

}  // namespace
}  // namespace convert::test
