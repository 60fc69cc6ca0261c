// blockconv's command line as a person meets it: targets and numbers checked before any work,
// and the listings of the registry (steps, layouts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blockconv_test.h"

namespace convert::test {
namespace {

TEST_F(BlockconvTest, TargetsAndNumbersAreCheckedBeforeAnyWork) {
  struct Case {
    const char* arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"upgrade --to 9.9 orig.blk out.blk", 2, "no layout 9.9"},
      {"upgrade --to foo orig.blk out.blk", 2, "no layout foo"},
      {"upgrade --to 1.16 orig.blk out.blk", 2, "no layout 1.16"},  // not (1 << 4) | 16, 2.0
      {"upgrade --to 0x1.0x3 orig.blk out.blk", 2, "no layout 0x1.0x3"},
      {"upgrade --to 020 --dry-run orig.blk out.blk", 0, "1.4 (format 0x14)"},  // decimal 20
      {"upgrade --to 3.1 orig.blk out.blk", 1, "no steps lead from 1.0"},
      {"run cnvrt14 --type 019x orig.blk out.blk", 2, "no number"},
      {"run nosuchstep orig.blk out.blk", 2, "no step named"},
      {"expand --variant -16 orig.blk out.blk", 2,
       "--variant: -16 is no number (decimal, or 0x and hex digits)"},
      {"upgrade -j 0 orig.blk out.blk", 2, "-j: 0 is no count of 1 to 256"},
      {"upgrade -j 257 orig.blk out.blk", 2, "-j: 257 is no count of 1 to 256"},
      {"upgrade -j +3 orig.blk out.blk", 2, "-j: +3 is no count of 1 to 256"},
      {"upgrade -j 0 --help", 0, "Usage"},  // the count is checked once the help is not asked for
      {"upgrade -j 0 --in-place --output-dir out orig.blk", 2, "cannot be given together"},
      {"upgrade orig.blk", 2, "IN and OUT"},
      {"upgrade --to 2.0 orig.blk ''", 2, "FILES: an empty file name"},
      {"run cnvrt1 '' out.blk", 2, "IN: an empty file name"},
      {"identify orig.blk ''", 2, "an empty file name"},
      {"frobnicate", 2, ""},
      {"", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = blockconv(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.all();
    EXPECT_NE(run.all().find(c.message), std::string::npos) << run.all();
  }
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(blockconv("--version").status, 0);
  for (const char* command : {"identify", "steps", "layouts", "expand", "run", "upgrade"}) {
    const ToolRun help = blockconv(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
  }
}

TEST_F(BlockconvTest, StepsAndLayoutsListTheRegistry) {
  const ToolRun steps = blockconv("steps");
  EXPECT_EQ(steps.status, 0);
  EXPECT_EQ(steps.out.rfind("    step             reads    writes work files\n", 0), 0u)
      << steps.out;
  for (const char* line :
       {" 1. cnvrt1           1.0   -> 2.0 ", " 6. cnvrt14 19       1.3   -> 1.4 ",
        " 7. cnvrt3 + algn3   2.0   -> 3.0 ", "19. cnvrtx22         9.1   -> 9.2 "})
    EXPECT_NE(steps.out.find(line), std::string::npos) << line << "\n" << steps.out;
  EXPECT_EQ(steps.out.find("any format"), std::string::npos);
  const ToolRun layouts = blockconv("layouts");
  EXPECT_EQ(layouts.status, 0);
  EXPECT_EQ(std::count(layouts.out.begin(), layouts.out.end(), '\n'), 3 * 20) << layouts.out;
  EXPECT_NE(layouts.out.find("1.3o  format 0x13"), std::string::npos) << layouts.out;
}

}  // namespace
}  // namespace convert::test
