// blockconv as a person runs it: the built tool started from a shell, on the example original
// and on files made from it, with the answers checked against the library's own steps run in
// this process. Every test also checks that IN stays as it was and that nothing is left behind:
// no stray file beside IN or OUT, and nothing in the tool's temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "block_file_builder.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "example_files.h"
#include "golden_vectors.h"
#include "sha256.h"
#include "shell_run.h"
#include "work_dir.h"
#include "zero_run_encoder.h"

namespace convert::test {
namespace {

namespace fs = std::filesystem;

using ToolRun = ShellRun;

// The SHA-256 of a file in hexadecimal, by the system's sha256sum.
std::string sha256Of(const fs::path& path) { return sha256Hex(readFile(path)); }

// A side directory outside the test's working directory: the tool's temporary directory
// (TMPDIR), captured output, and the in-process library runs that give the expected answers.
class SideDir {
 public:
  SideDir() {
    std::string pattern = (fs::temp_directory_path() / "blockconv-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    fs::create_directory(tmp());
    fs::create_directory(lib());
  }
  ~SideDir() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  SideDir(const SideDir&) = delete;
  SideDir& operator=(const SideDir&) = delete;

  [[nodiscard]] fs::path tmp() const { return root_ / "tmp"; }
  [[nodiscard]] fs::path lib() const { return root_ / "lib"; }
  [[nodiscard]] const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

class BlockconvTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    side_ = std::make_unique<SideDir>();
    original_ = exampleOriginal().bytes();
    writeFile("orig.blk", original_);
    std::ofstream(dir() / "tm_data.c", std::ios::binary) << exampleRemapFile();
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(side_->tmp())) << "a file was left in the temporary directory";
    EXPECT_EQ(readFile(dir() / "orig.blk"), original_) << "IN changed";
    side_.reset();
    WorkDirTest::TearDown();
  }

  // Runs the tool through the shell, with its temporary directory in the side directory;
  // `runner` is a command that starts it ("timeout 10 ").
  [[nodiscard]] ToolRun blockconv(const std::string& arguments, const char* runner = "") const {
    return runShell(
        "TMPDIR='" + side_->tmp().string() + "' " + runner + BLOCKCONV_PATH + " " + arguments,
        side_->root());
  }

  // The library's own steps on the example original, in this process, in the side directory.
  enum class Route { to92, to14, to12, to20, to30, to85 };
  [[nodiscard]] Bytes libraryResult(Route route) const {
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
    const Bytes bytes = readFile(result);
    set_remap_dir(nullptr);
    for (const auto& entry : fs::directory_iterator(side_->lib())) fs::remove(entry.path());
    fs::current_path(here);
    return bytes;
  }

  // The files of the working directory beside IN and the remap file.
  [[nodiscard]] std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& name : files())
      if (name != "orig.blk" && name != "tm_data.c") names.push_back(name);
    return names;
  }

  std::unique_ptr<SideDir> side_;
  Bytes original_;
};

std::uint32_t tmxltLength(const Bytes& file, const char* name) {
  const std::size_t header = headerOffset(file, name);
  return static_cast<std::uint32_t>(file[header + 4] << 8 | file[header + 5]);
}

// Data bytes of the four TMxlt blocks together.
std::uint32_t tmxltTotal(const Bytes& file) {
  std::uint32_t total = 0;
  for (const char* name : {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4"})
    total += tmxltLength(file, name);
  return total;
}

constexpr std::uint32_t kExampleTmxltBytes = (kExampleTmxltRecords[0] + kExampleTmxltRecords[1] +
                                              kExampleTmxltRecords[2] + kExampleTmxltRecords[3]) *
                                             354;

// ---- The example files and the one command.

TEST_F(BlockconvTest, TheCommittedExamplesAreWhatTheGeneratorMakes) {
  EXPECT_TRUE(sameBytes(readFile(fs::path(EXAMPLES_DIR) / "original.blk"), original_));
  EXPECT_EQ(readText(fs::path(EXAMPLES_DIR) / "tm_data.c"), exampleRemapFile());
}

TEST_F(BlockconvTest, OneCommandTakesTheOriginalToNineTwo) {
  const ToolRun run = blockconv("upgrade -v --remap tm_data.c orig.blk out.blk");
  ASSERT_EQ(run.status, 0) << run.all();
  for (const char* step : {"decomp 16", "cnvrt1 ", "cnvrt3 + algn3", "cnvrt4 48", "cnvrt70",
                           "cnvrtx22", "out.blk: 9.2 (format 0x92)"})
    EXPECT_NE(run.out.find(step), std::string::npos) << step << "\n" << run.out;
  const Bytes out = readFile("out.blk");
  EXPECT_EQ(ck_fmid("out.blk"), 0x92);
  EXPECT_EQ(tmxltTotal(out), kExampleTmxltBytes) << "every TMxlt record is kept";
  EXPECT_TRUE(sameBytes(out, libraryResult(Route::to92)));
  EXPECT_EQ(written(), (std::vector<std::string>{"out.blk"}));
}

TEST_F(BlockconvTest, TheTemporaryDirectoryIsNeverUsed) {
  // The route runs in memory: a temporary directory that is relative, or missing, serves alike.
  fs::create_directory("tmp");
  const ToolRun run =
      blockconv("upgrade --to 3.0 --remap tm_data.c orig.blk out.blk", "env TMPDIR=tmp ");
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(exists("out.blk") && sameBytes(readFile("out.blk"), libraryResult(Route::to30)));
  EXPECT_TRUE(fs::is_empty("tmp")) << "nothing was written in the temporary directory";
  EXPECT_EQ(written(), (std::vector<std::string>{"out.blk", "tmp"}));
  const ToolRun missing = blockconv("upgrade --to 2.0 orig.blk out2.blk", "env TMPDIR=tmp/none ");
  EXPECT_EQ(missing.status, 0) << missing.all();
  EXPECT_TRUE(sameBytes(readFile("out2.blk"), libraryResult(Route::to20)));
}

TEST_F(BlockconvTest, OneCommandTakesTheOriginalToOneFourThroughOneTwo) {
  const ToolRun run = blockconv("upgrade -v --to 1.4 orig.blk out.blk");
  ASSERT_EQ(run.status, 0) << run.all();
  EXPECT_NE(run.out.find("cnvrt2 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("cnvrt14 18"), std::string::npos) << run.out;
  EXPECT_EQ(ck_fmid("out.blk"), 0x14);
  EXPECT_TRUE(sameBytes(readFile("out.blk"), libraryResult(Route::to14)));
  EXPECT_EQ(written(), (std::vector<std::string>{"out.blk"}));
}

TEST_F(BlockconvTest, DryRunPrintsThePlanAndWritesNothing) {
  struct Case {
    const char* to;
    std::vector<const char*> steps;
  };
  const Case cases[] = {
      {"9.2 --remap tm_data.c",
       {"cnvrt1", "cnvrt3 + algn3", "cnvrtx22",
        "tm_data.c: 185 triples; carries 134 of 134 records"}},
      {"1.4", {"cnvrt2", "cnvrt14 18"}},
      {"2.0", {"cnvrt1"}},
      {"0x12", {"cnvrt2"}},
      {"1.3", {"cnvrt13", "1.3o"}},
      {"0x2B", {"cnvrtbri"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const ToolRun run =
        blockconv(std::string("upgrade -v --dry-run --to ") + c.to + " orig.blk out.blk");
    EXPECT_EQ(run.status, 0) << run.all();
    for (const char* step : c.steps) EXPECT_NE(run.out.find(step), std::string::npos) << run.out;
  }
  EXPECT_TRUE(written().empty());
}

TEST_F(BlockconvTest, ARouteThroughThreeZeroWithoutARemapFileIsRefused) {
  const ToolRun run = blockconv("upgrade orig.blk out.blk");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("TMxlt records"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--remap FILE"), std::string::npos) << run.err;
  EXPECT_TRUE(written().empty());
  // A route that does not pass 3.0 needs none.
  EXPECT_EQ(blockconv("upgrade --to 2.0 orig.blk out.blk").status, 0);
  EXPECT_TRUE(sameBytes(readFile("out.blk"), libraryResult(Route::to20)));
}

// ---- What the remap file carries, checked before any step.

TEST_F(BlockconvTest, ARemapListThatWouldDropRecordsIsRefused) {
  std::ofstream("empty.c");
  std::ofstream("garbage.c") << "garbage\n";
  std::ofstream("binary.c", std::ios::binary) << std::string(
      "\x7f"
      "ELF\x01\x00\x00\x10",
      8);
  std::ofstream("one.c") << "0x0 0x0 354\n0x162 0x162 nonsense\n0x2c4 0x2c4 354\n";
  struct Case {
    const char* remap;
    bool anyTriple;
    std::vector<std::string> said;  // in the refusal
  };
  const Case cases[] = {
      {"empty.c",
       false,
       {"empty.c: holds no remap triple (the file is empty)", "none of IN's 134"}},
      {"garbage.c",
       false,
       {"garbage.c: holds no remap triple (the list ends at line 1, which is no "
        "triple",
        "none of IN's 134 TMxlt records"}},
      {"binary.c", false, {"binary.c: holds no remap triple (the list ends at line 1"}},
      // One good line: one record a block, the list ending at the bad second line.
      {"one.c",
       true,
       {"TMxlt1 22,302 of 22,656 bytes (63 records)", "TMxlt2 13,806 of 14,160 bytes",
        "TMxlt4 3,186 of 3,540 bytes (9 records)", "it carries 4 of 134 records",
        "the list ends at line 2, which is no triple", "--allow-loss"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remap);
    for (const std::string& command :
         {std::string("upgrade --remap ") + c.remap + " orig.blk out.blk",
          std::string("upgrade --dry-run --remap ") + c.remap + " orig.blk out.blk"}) {
      const ToolRun refused = blockconv(command);
      EXPECT_EQ(refused.status, 1) << command;
      for (const std::string& words : c.said)
        EXPECT_NE(refused.err.find(words), std::string::npos) << words << "\n" << refused.err;
    }
    EXPECT_TRUE(written().size() == 4 && !exists("out.blk")) << "nothing written";
    const ToolRun allowed =
        blockconv(std::string("upgrade --allow-loss --remap ") + c.remap + " orig.blk out.blk");
    if (!c.anyTriple) {
      EXPECT_EQ(allowed.status, 1) << "a list of no triple is refused even so";
      EXPECT_NE(allowed.err.find("holds no remap triple"), std::string::npos) << allowed.err;
      continue;
    }
    ASSERT_EQ(allowed.status, 0) << allowed.all();
    EXPECT_NE(allowed.out.find("remap file one.c: 1 triple; carries 4 of 134 records"),
              std::string::npos)
        << allowed.out;
    EXPECT_NE(allowed.err.find("warning: one.c: the remap list would drop"), std::string::npos);
    // OUT holds the first record of each TMxlt block, as the library gives it with that list.
    const Bytes out = readFile("out.blk");
    EXPECT_EQ(ck_fmid("out.blk"), 0x92);
    for (const char* name : {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4"})
      EXPECT_EQ(tmxltLength(out, name), 354u) << name;
    EXPECT_NE(blockconv("identify out.blk").out.find("9.2 (format 0x92)"), std::string::npos);
    // The same step alone is refused and allowed alike.
    ASSERT_EQ(blockconv("upgrade --to 2.0 orig.blk f20.blk").status, 0);
    const ToolRun run =
        blockconv(std::string("run cnvrt3 --remap ") + c.remap + " f20.blk f30.blk");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("it carries 4 of 134 records"), std::string::npos) << run.err;
    EXPECT_EQ(
        blockconv(std::string("run cnvrt3 --allow-loss --remap ") + c.remap + " f20.blk f30.blk")
            .status,
        0);
    EXPECT_EQ(tmxltTotal(readFile("f30.blk")), 4 * 354u);
    for (const char* name : {"out.blk", "f20.blk", "f30.blk"}) fs::remove(name);
  }
}

TEST_F(BlockconvTest, ARemapListGivingThreeZeroTooManyRecordsIsRefusedBeforeAnyWork) {
  // An original whose TMxlt1 holds 70 records: the example list carries them all, and layout 3.0
  // holds at most 64 a block.
  BlockFile big = BlockFile::standard(116921).formatId(1, 0);
  big.block("TMxlt1").data(patternData(70 * 354, 7));
  big.block("TMbckup").data(patternData(21847, 4));
  writeFile("big.blk", compressed(big.compressionMark(52, 1)).bytes());
  ASSERT_EQ(blockconv("identify big.blk").status, 0);
  const ToolRun run = blockconv("upgrade --dry-run --allow-loss --remap tm_data.c big.blk out.blk");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find("tm_data.c: the list would give TMxlt1 70 records; layout 3.0 holds at most 64"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(written(), (std::vector<std::string>{"big.blk"}));
}

TEST_F(BlockconvTest, OnlyTheListOfAHugeRemapFileIsCopied) {
  // The example list at the head of a 2 GiB sparse file: the reader takes at most 2369 lines of
  // 256 bytes, and only the list's own lines are given to cnvrt3.
  fs::copy_file("tm_data.c", "huge.c");
  fs::resize_file("huge.c", std::uintmax_t{2} << 30);
  const ToolRun run = blockconv("upgrade -v --to 3.0 --remap huge.c orig.blk out.blk");
  ASSERT_EQ(run.status, 0) << run.all();
  EXPECT_NE(run.out.find("remap file huge.c: 185 triples; carries 134 of 134 records"),
            std::string::npos)
      << run.out;
  const std::string copied =
      "the list ends at line 186, which is no triple \"0x<source> "
      "0x<destination> <count>\"; 606,464 of the file's 2,147,483,648 "
      "bytes read, 3,302 make the list that cnvrt3 is given";
  ASSERT_EQ(exampleRemapFile().size(), 3302u);
  EXPECT_NE(run.out.find(copied), std::string::npos) << run.out;
  EXPECT_TRUE(sameBytes(readFile("out.blk"), libraryResult(Route::to30)));
  fs::remove("huge.c");
}

TEST_F(BlockconvTest, DryRunChecksWhatARunChecksBeforeItWrites) {
  std::ofstream("empty.c");
  writeFile("taken.blk", original_);
  struct Case {
    std::string arguments;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"--remap tm_data.c orig.blk out.blk", 0, "carries 134 of 134 records"},
      {"--remap tm_data.c orig.blk taken.blk", 1, "taken.blk: exists (--force replaces it)"},
      {"--force --remap tm_data.c orig.blk taken.blk", 0, "carries 134 of 134 records"},
      {"--remap tm_data.c orig.blk nodir/out.blk", 1, "nodir/out.blk: directory "},
      {"--force --remap tm_data.c orig.blk orig.blk", 1, "orig.blk: is IN itself"},
      {"--remap empty.c orig.blk out.blk", 1, "empty.c: holds no remap triple"},
      {"--remap missing.c orig.blk out.blk", 1, "missing.c: cannot be read: No such file"},
      {"orig.blk out.blk", 1, "Name one with --remap FILE"},
      {"--to 3.0 --remap tm_data.c taken.blk out.blk", 0, "to 3.0 (format 0x30)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = blockconv("upgrade --dry-run " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.all();
    EXPECT_NE(run.all().find(c.said), std::string::npos) << run.all();
    EXPECT_NE(run.out.find("plan for "), std::string::npos) << "the plan is printed";
  }
  // The plan in the user's terms; the library's calls and work files only with -v, nothing but
  // the problem with -q.
  const ToolRun plain = blockconv("upgrade --dry-run --remap tm_data.c orig.blk out.blk");
  const ToolRun verbose = blockconv("upgrade --dry-run -v --remap tm_data.c orig.blk out.blk");
  for (const char* library : {"srcPath", "decomp.0", "cnvrt4 48"}) {
    EXPECT_EQ(plain.out.find(library), std::string::npos) << library << "\n" << plain.out;
    EXPECT_NE(verbose.out.find(library), std::string::npos) << library << "\n" << verbose.out;
  }
  EXPECT_NE(plain.out.find("IN is only read"), std::string::npos) << plain.out;
  const ToolRun quiet = blockconv("upgrade --dry-run -q --remap tm_data.c orig.blk taken.blk");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "blockconv: taken.blk: exists (--force replaces it)\n");
  // A directory that takes no new file.
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  if (::access("locked", W_OK) != 0) {
    const ToolRun locked = blockconv("upgrade --dry-run --to 2.0 orig.blk locked/out.blk");
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("locked/out.blk: cannot write in "), std::string::npos) << locked.err;
  }
  fs::permissions("locked", fs::perms::owner_all);
  fs::remove("locked");
  EXPECT_EQ(written(), (std::vector<std::string>{"empty.c", "taken.blk"})) << "nothing written";
}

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

TEST_F(BlockconvTest, TheHostsOneThreeAndARestampedOriginalAreTwoLayouts) {
  // The host's own 1.3 (ATDbckup of 119798 bytes) goes on to 1.4 with cnvrt14 19.
  BlockFile host = BlockFile::standard(119798).formatId(1, 3);
  host.block("TMbckup").data(patternData(21847, 4));
  writeFile("h13.blk", compressed(host.compressionMark(52, 1)).bytes());
  const ToolRun up = blockconv("upgrade -v h13.blk h14.blk");
  ASSERT_EQ(up.status, 0) << up.all();
  EXPECT_NE(up.out.find("cnvrt14 19"), std::string::npos) << up.out;
  EXPECT_EQ(ck_fmid("h14.blk"), 0x14);
  // An original restamped as 1.3 keeps the original's ATDbckup: no step reads it.
  ASSERT_EQ(blockconv("upgrade --to 1.3 orig.blk r13.blk").status, 0);
  EXPECT_EQ(ck_fmid("r13.blk"), 0x13);
  EXPECT_NE(blockconv("identify r13.blk").out.find("r13.blk: 1.3o (format 0x13)"),
            std::string::npos);
  const ToolRun none = blockconv("upgrade --to 1.4 r13.blk x.blk");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no steps lead from 1.3o"), std::string::npos) << none.err;
  EXPECT_EQ(written(), (std::vector<std::string>{"h13.blk", "h14.blk", "r13.blk"}));
}

// The known answers of the conformance vectors, made independently of this code: one command
// of the tool gives the file that the vector's chain of library calls gives.
TEST_F(BlockconvTest, OneCommandGivesTheConformanceVectorsResults) {
  std::map<std::string, std::string> sha256;  // "p0 f92" -> hash
  for (const GoldenVector& vector : readGoldenVectors(fs::path(CONVERT_GOLDEN_DIR) / "VECTORS.tsv"))
    sha256[vector.profile + " " + vector.name] = vector.sha256;
  struct Case {
    const char* vector;
    const char* arguments;  // $G is the profile's directory
  };
  const Case cases[] = {
      // The vectors' remap files drop bytes between their copies.
      {"f92", "upgrade --allow-loss --remap $G/tm_data.c $G/orig_z.blk out.blk"},
      {"f30", "upgrade --to 3.0 --allow-loss --remap $G/tm_data.c $G/orig_z.blk out.blk"},
      {"f14", "upgrade --to 1.4 $G/orig_z.blk out.blk"},
      {"f12", "upgrade --to 1.2 $G/orig_z.blk out.blk"},
      {"f20", "upgrade --to 2.0 $G/orig_z.blk out.blk"},
      {"f20_u", "upgrade --to 2.0 $G/orig_u.blk out.blk"},
      {"f13", "upgrade --to 1.3 $G/orig_z.blk out.blk"},
      {"f2b", "upgrade --to 0x2B $G/orig_z.blk out.blk"},
      {"f14_13", "upgrade $G/orig13_z.blk out.blk"},
      {"f40_31", "upgrade --to 4.0 $G/f31.blk out.blk"},
      {"d0_z", "expand $G/orig_z.blk out.blk"},
      {"bb_z", "expand --fill-bb $G/orig_z.blk out.blk"},
      {"zx_d", "expand $G/zx.blk out.blk"},
  };
  for (const char* profile : {"p0", "p1", "p2"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(profile) + " " + c.vector);
      std::string arguments = c.arguments;
      const std::string golden = (fs::path(CONVERT_GOLDEN_DIR) / profile).string();
      for (std::size_t at; (at = arguments.find("$G")) != std::string::npos;)
        arguments.replace(at, 2, golden);
      const ToolRun run = blockconv(arguments);
      ASSERT_EQ(run.status, 0) << run.all();
      EXPECT_EQ(sha256Of("out.blk"), sha256.at(std::string(profile) + " " + c.vector));
      fs::remove("out.blk");
    }
  }
  EXPECT_TRUE(written().empty());
}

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
  const std::size_t frigi = headerOffset(original_, "ATDfrigi");
  writeFile("cut.blk",
            Bytes(original_.begin(), original_.begin() + static_cast<long>(frigi) + 138));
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

// ---- Many files.

TEST_F(BlockconvTest, FiftyFilesOnEightThreads) {
  std::string inputs;
  for (int i = 0; i < 50; ++i) {
    fs::create_directories("in");
    writeFile("in/f" + std::to_string(i) + ".blk", original_);
    inputs += " in/f" + std::to_string(i) + ".blk";
  }
  fs::create_directory("out");
  const ToolRun run = blockconv("upgrade --remap tm_data.c --output-dir out -j 8 --json" + inputs);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 50 + 1) << "and the summary";
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress bar off a terminal";
  std::size_t okLines = 0;
  for (std::size_t at = 0; (at = run.out.find("\"ok\":true", at)) != std::string::npos; ++at)
    ++okLines;
  EXPECT_EQ(okLines, 50u);
  EXPECT_NE(run.err.find("50 of 50 files converted, 0 failed"), std::string::npos) << run.err;
  const Bytes expected = libraryResult(Route::to92);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(run.out.find("\"input\":\"in/f" + std::to_string(i) + ".blk\""), std::string::npos);
    EXPECT_TRUE(sameBytes(readFile("out/f" + std::to_string(i) + ".blk"), expected));
    EXPECT_EQ(readFile("in/f" + std::to_string(i) + ".blk"), original_);
  }
  std::size_t outputs = 0;
  for (const auto& entry : fs::directory_iterator("out")) outputs += entry.is_regular_file();
  EXPECT_EQ(outputs, 50u) << "nothing but the results in the output directory";
}

TEST_F(BlockconvTest, ManyFilesStopAtTheFirstFailureUnlessKeepGoing) {
  fs::create_directory("out");
  writeFile("bad.blk", patternData(300, 2));
  const ToolRun stop = blockconv("upgrade --to 2.0 --output-dir out -j 1 bad.blk orig.blk");
  EXPECT_EQ(stop.status, 1);
  EXPECT_NE(stop.err.find("bad.blk: not a block file"), std::string::npos) << stop.err;
  EXPECT_FALSE(exists("out/orig.blk"));
  const ToolRun go =
      blockconv("upgrade --to 2.0 --output-dir out -j 2 --keep-going bad.blk orig.blk");
  EXPECT_EQ(go.status, 1);
  EXPECT_TRUE(sameBytes(readFile("out/orig.blk"), libraryResult(Route::to20)));
  EXPECT_EQ(blockconv("upgrade --output-dir out orig.blk x/orig.blk").status, 2);
}

TEST_F(BlockconvTest, ABatchStoppedByAFailureReportsEveryFileItWrote) {
  // The files the workers were converting when the failure came are finished and reported:
  // the JSON lines are the record of what is in the output directory.
  fs::create_directories("in");
  fs::create_directory("out");
  writeFile("in/bad.blk", patternData(300, 2));
  std::string inputs;
  for (int i = 0; i < 40; ++i) {
    const std::string name = i == 9 ? "in/bad.blk" : "in/f" + std::to_string(i) + ".blk";
    if (i != 9) writeFile(name, original_);
    inputs += " " + name;
  }
  for (int round = 0; round < 5; ++round) {  // the race is the workers' against the failure
    SCOPED_TRACE(round);
    fs::remove_all("out");
    fs::create_directory("out");
    const ToolRun run = blockconv("upgrade --to 2.0 --output-dir out -j 4 --json" + inputs);
    EXPECT_EQ(run.status, 1);
    std::size_t okLines = 0;
    for (std::size_t at = 0; (at = run.out.find("\"ok\":true", at)) != std::string::npos; ++at)
      ++okLines;
    std::size_t outputs = 0;
    for (const auto& entry : fs::directory_iterator("out")) {
      EXPECT_EQ(entry.path().filename().string().find(".blockconv-"), std::string::npos);
      EXPECT_NE(run.out.find("\"output\":\"" + ("out" / entry.path().filename()).string() + "\""),
                std::string::npos)
          << entry.path() << " was written and not reported";
      ++outputs;
    }
    EXPECT_EQ(okLines, outputs) << run.out;
    EXPECT_LT(outputs, 39u) << "the failure stopped the batch";
    EXPECT_NE(run.err.find(std::to_string(outputs) + " of 40 files converted"), std::string::npos)
        << run.err;
  }
  fs::remove_all("in");
  fs::remove_all("out");
}

TEST_F(BlockconvTest, ABatchWhoseThreadsCannotAllStartConvertsEveryFileOnce) {
  // A limit of three tasks for the user: the batch and two more of its threads start, the
  // third does not, and the three convert every file once. (The leak check at the end would
  // need a task of its own.)
  const std::string runner =
      "env ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 "
      "--clear-groups prlimit --nproc=3 ";
  if (::getuid() != 0 || std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                      std::string(BLOCKCONV_PATH) + "' --version >/dev/null 2>&1")
                                         .c_str()) != 0)
    GTEST_SKIP() << "needs to run as root, and the tool to run as another user";
  fs::create_directories("in");
  fs::create_directory("out");
  for (int i = 0; i < 12; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  for (const fs::path& path : {dir(), dir() / "in", dir() / "out", side_->tmp()})
    fs::permissions(path, fs::perms::all);
  fs::permissions(side_->root(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(side_->root().parent_path(), fs::perms::others_exec, fs::perm_options::add);
  const ToolRun run =
      blockconv("upgrade --to 2.0 --output-dir out -j 4 --json in/f*.blk", runner.c_str());
  EXPECT_EQ(run.status, 0) << run.all();
  const Bytes expected = libraryResult(Route::to20);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const std::string line = "\"input\":\"in/f" + std::to_string(i) + ".blk\"";
    const std::size_t first = run.out.find(line);
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(line, first + 1), std::string::npos) << "converted twice\n" << run.out;
    const std::string out = "out/f" + std::to_string(i) + ".blk";
    EXPECT_TRUE(exists(out) && sameBytes(readFile(out), expected));
  }
  EXPECT_NE(run.err.find("12 of 12 files converted, 0 failed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("threads started of 4"), std::string::npos) << run.err;
  fs::remove_all("in");
  fs::remove_all("out");
}

TEST_F(BlockconvTest, ABatchTakesInputsAfterADoubleDash) {
  // "--" ends the options, for a name that starts with '-', on a batch of two threads.
  fs::create_directories("in");
  fs::create_directory("out");
  writeFile("-x.blk", original_);
  writeFile("in/2", original_);
  const ToolRun run = blockconv("upgrade --to 2.0 --output-dir out -j 2 --json -- -x.blk in/2");
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2 + 1) << run.out;  // and the summary
  const Bytes expected = libraryResult(Route::to20);
  EXPECT_TRUE(exists("out/-x.blk") && sameBytes(readFile("out/-x.blk"), expected));
  EXPECT_TRUE(exists("out/2") && sameBytes(readFile("out/2"), expected));
  EXPECT_EQ(written(), (std::vector<std::string>{"-x.blk", "in", "out"}));
}

// ---- OUT, written as careful tools write it.

TEST_F(BlockconvTest, OutThatIsNoRegularFileIsRefusedBeforeAnyWork) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  fs::create_directory("dir");
  writeFile("victim", Bytes{1, 2, 3});
  fs::create_symlink("victim", "link");
  for (const char* out : {"fifo", "dir", "link"}) {
    for (const char* force : {"", "--force "}) {
      SCOPED_TRACE(std::string(force) + out);
      const ToolRun run = blockconv(std::string("upgrade --to 2.0 ") + force + "orig.blk " + out);
      EXPECT_EQ(run.status, 1) << run.all();
      EXPECT_NE(run.err.find("OUT must be a regular file or absent"), std::string::npos) << run.err;
    }
  }
  EXPECT_TRUE(fs::is_fifo("fifo"));
  EXPECT_TRUE(fs::is_directory("dir") && fs::is_empty("dir"));
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_EQ(readFile("victim"), (Bytes{1, 2, 3}));
  EXPECT_EQ(written(), (std::vector<std::string>{"dir", "fifo", "link", "victim"}));
}

TEST_F(BlockconvTest, AnExistingOutIsReplacedOnlyWithForce) {
  writeFile("out.blk", Bytes{7});
  const ToolRun refused = blockconv("upgrade --to 2.0 orig.blk out.blk");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("exists (--force replaces it)"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile("out.blk"), Bytes{7});
  EXPECT_EQ(blockconv("upgrade --force --to 2.0 orig.blk out.blk").status, 0);
  EXPECT_TRUE(sameBytes(readFile("out.blk"), libraryResult(Route::to20)));
  EXPECT_EQ(blockconv("upgrade --force --to 2.0 orig.blk orig.blk").status, 1);  // IN itself
  EXPECT_EQ(written(), (std::vector<std::string>{"out.blk"}));
}

#ifdef NO_HARD_LINKS_PRELOAD
TEST_F(BlockconvTest, OutIsPlacedWhereTheFileSystemMakesNoHardLinks) {
  // Without --force the result takes OUT's name by a hard link, which never replaces a file;
  // where there are none, by a rename that refuses to replace, and where that is refused too, by
  // a copy into OUT created exclusively. Each gives the whole result under OUT's usual mode.
  ASSERT_EQ(blockconv("upgrade --to 2.0 orig.blk linked.blk").status, 0);
  const auto mode = fs::status(dir() / "linked.blk").permissions();
  const std::string preload =
      std::string("env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='") +
      NO_HARD_LINKS_PRELOAD + "' ";
  const struct {
    const char* out;
    std::string runner;
  } cases[] = {{"renamed.blk", preload},
               {"copied.blk", preload + "BLOCKCONV_TEST_NO_RENAME_NOREPLACE=1 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const ToolRun run =
        blockconv(std::string("upgrade --to 2.0 orig.blk ") + c.out, c.runner.c_str());
    EXPECT_EQ(run.status, 0) << run.all();
    EXPECT_TRUE(sameBytes(readFile(c.out), libraryResult(Route::to20)));
    EXPECT_EQ(fs::status(dir() / c.out).permissions(), mode);
    const ToolRun again =
        blockconv(std::string("upgrade --to 2.0 orig.blk ") + c.out, c.runner.c_str());
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists (--force replaces it)"), std::string::npos) << again.err;
  }
  EXPECT_EQ(written(), (std::vector<std::string>{"copied.blk", "linked.blk", "renamed.blk"}));
}
#endif

TEST_F(BlockconvTest, AnOutOfALongNameIsWritten) {
  const std::string name = std::string(240, 'n') + ".blk";
  const ToolRun run = blockconv("upgrade --to 2.0 orig.blk " + name);
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(exists(name) && sameBytes(readFile(name), libraryResult(Route::to20)));
  EXPECT_EQ(written(), (std::vector<std::string>{name}));
}

TEST_F(BlockconvTest, OutsDirectoryIsCheckedFirstAndDashIsStandardOutput) {
  const ToolRun missing = blockconv("upgrade --to 2.0 orig.blk nodir/out.blk");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nodir"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
  const ToolRun toStdout = blockconv("upgrade --to 2.0 orig.blk -");
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_TRUE(
      sameBytes(Bytes(toStdout.out.begin(), toStdout.out.end()), libraryResult(Route::to20)));
  EXPECT_NE(toStdout.err.find("cnvrt1"), std::string::npos) << "the plan goes to standard error";
  const ToolRun withJson = blockconv("upgrade --json --to 2.0 orig.blk -");
  EXPECT_EQ(withJson.status, 0) << withJson.err;
  EXPECT_TRUE(
      sameBytes(Bytes(withJson.out.begin(), withJson.out.end()), libraryResult(Route::to20)))
      << "nothing but the result on standard output";
  EXPECT_NE(withJson.err.find("\"ok\":true,\"output\":\"-\""), std::string::npos) << withJson.err;
  // Standard output appending to IN would change IN.
  const fs::path err = side_->root() / "stderr";
  const int raw = std::system(("TMPDIR='" + side_->tmp().string() + "' " + BLOCKCONV_PATH +
                               " upgrade --to 2.0 orig.blk - >> orig.blk 2>'" + err.string() + "'")
                                  .c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  EXPECT_NE(readText(err).find("-: standard output is IN itself"), std::string::npos)
      << readText(err);
  EXPECT_TRUE(written().empty());
}

TEST_F(BlockconvTest, AStagingSymlinkIsNeverWrittenThrough) {
  writeFile("victim", Bytes{1, 2, 3});
  // The staging names of earlier versions of the tool, and names of the staging pattern.
  for (const char* name :
       {"out.blk.blockconv-part", ".out.blk.blockconv-XXXXXX", ".out.blk.blockconv-"})
    fs::create_symlink("victim", name);
  EXPECT_EQ(blockconv("upgrade --to 2.0 orig.blk out.blk").status, 0);
  EXPECT_EQ(readFile("victim"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(sameBytes(readFile("out.blk"), libraryResult(Route::to20)));
  EXPECT_EQ(written(), (std::vector<std::string>{".out.blk.blockconv-", ".out.blk.blockconv-XXXXXX",
                                                 "out.blk", "out.blk.blockconv-part", "victim"}));
}

TEST_F(BlockconvTest, ConcurrentRunsOntoOneOutLeaveOneWholeResult) {
  // Two routes of different results, eight runs each, all at once.
  std::string script;
  for (int i = 0; i < 16; ++i)
    script += std::string("'") + BLOCKCONV_PATH + "' upgrade --force --to " +
              (i % 2 == 0 ? "2.0" : "1.2") + " orig.blk out.blk >/dev/null 2>&1 & ";
  script += "wait";
  const std::string runner = (side_->root() / "many.sh").string();
  std::ofstream(runner) << "export TMPDIR='" << side_->tmp().string() << "'\n" << script << "\n";
  ASSERT_EQ(std::system(("sh '" + runner + "'").c_str()), 0);
  const Bytes out = readFile("out.blk");
  const Bytes f20 = libraryResult(Route::to20);
  const Bytes f12 = libraryResult(Route::to12);
  EXPECT_TRUE(out == f20 || out == f12) << "OUT is a mix of results";
  EXPECT_EQ(written(), (std::vector<std::string>{"out.blk"}));
}

TEST_F(BlockconvTest, AFailedExpansionIsReported) {
  // The original cut in the middle of ATDfrigi's code: every name is there, the data is not.
  const std::size_t frigi = headerOffset(original_, "ATDfrigi");
  writeFile("cut.blk",
            Bytes(original_.begin(), original_.begin() + static_cast<long>(frigi) + 128 + 10));
  for (const char* command : {"expand cut.blk out.blk", "upgrade --to 2.0 cut.blk out.blk"}) {
    SCOPED_TRACE(command);
    const ToolRun run = blockconv(command);
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_NE(run.err.find("incomplete"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ATDfrigi"), std::string::npos) << run.err;
  }
  EXPECT_EQ(written(), (std::vector<std::string>{"cut.blk"}));
}

TEST_F(BlockconvTest, AReadErrorOnInIsAFailure) {
  // Reading this process's own memory at offset 0 fails with EIO.
  const ToolRun run = blockconv("upgrade --to 2.0 /proc/self/mem out.blk");
  EXPECT_EQ(run.status, 1) << run.all();
  EXPECT_NE(run.err.find("read error: Input/output error"), std::string::npos) << run.err;
  EXPECT_TRUE(written().empty());
}

TEST_F(BlockconvTest, ANearlyFullFileSystemForOutLeavesNothing) {
  // A file system of 96 KiB for OUT where a private mount is possible; otherwise a file size
  // limit, under which the library's own writes fail first.
  const fs::path mount = dir() / "small";
  fs::create_directory(mount);
  const std::string tool = std::string("'") + BLOCKCONV_PATH + "' upgrade --to 2.0 '" +
                           (dir() / "orig.blk").string() + "' '" + (mount / "out.blk").string() +
                           "'";
  const std::string env = "TMPDIR='" + side_->tmp().string() + "' ";
  const fs::path err = side_->root() / "stderr";
  const std::string mounted = env + "unshare -rm sh -c \"mount -t tmpfs -o size=96k none '" +
                              mount.string() + "' && " + tool + " 2>'" + err.string() +
                              "'; s=\\$?; ls -A '" + mount.string() + "' >&2; exit \\$s\"";
  int raw = std::system((mounted + " 2>/dev/null").c_str());
  std::string message = readText(err);
  if (message.find("No space left on device") == std::string::npos) {
    raw = std::system(
        (env + "sh -c \"ulimit -f 192; exec " + tool + "\" 2>'" + err.string() + "'").c_str());
    message = readText(err);
  }
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << message;
  EXPECT_TRUE(message.find("No space left on device") != std::string::npos ||
              message.find("too large") != std::string::npos ||
              message.find("failed") != std::string::npos)
      << message;
  EXPECT_TRUE(fs::is_empty(mount)) << "no staging file and no OUT";
  EXPECT_EQ(message.find(".blockconv-"), std::string::npos) << message;
}

TEST_F(BlockconvTest, AFileSizeLimitFailsTheWriteOfOut) {
  // The route keeps its files in memory: a size limit below OUT's size fails OUT's one write,
  // and the staging file goes with it.
  const std::string tool = std::string("'") + BLOCKCONV_PATH + "' upgrade --to 2.0 '" +
                           (dir() / "orig.blk").string() + "' '" + (dir() / "out.blk").string() +
                           "'";
  const fs::path err = side_->root() / "stderr";
  const int raw = std::system(("sh -c \"ulimit -f 100; TMPDIR='" + side_->tmp().string() +
                               "' exec " + tool + "\" 2>'" + err.string() + "'")
                                  .c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << readText(err);
  EXPECT_NE(readText(err).find("out.blk: File too large"), std::string::npos) << readText(err);
  EXPECT_TRUE(written().empty());
}

// ---- Signals.

// Starts the tool on many files (on `jobs` threads), waits until its first OUT is there.
pid_t startLongRun(const fs::path& tmp, const char* jobs = "1", int files = 400) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<std::string> args = {BLOCKCONV_PATH, "upgrade", "--to", "2.0",    "--output-dir",
                                     "out",          "-j",      jobs,   "--force"};
    for (int i = 0; i < files; ++i) args.push_back("in/f" + std::to_string(i) + ".blk");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    ::execv(BLOCKCONV_PATH, argv.data());
    ::_exit(127);
  }
  std::error_code ignored;
  for (int i = 0; i < 20000 && fs::is_empty("out", ignored); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return pid;
}

TEST_F(BlockconvTest, SignalsLeaveNoStagingFileAndDeadRunsAreCleanedLater) {
  fs::create_directory("in");
  fs::create_directory("out");
  for (int i = 0; i < 400; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  const auto stagingFiles = [] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("out"))
      if (entry.path().filename().string().find(".blockconv-") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  };
  for (const char* jobs : {"1", "4"}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::to_string(signal) + " -j " + jobs);
      const pid_t pid = startLongRun(side_->tmp(), jobs);
      ::kill(pid, signal);
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
      EXPECT_EQ(stagingFiles(), std::vector<std::string>{});
      EXPECT_TRUE(fs::is_empty(side_->tmp())) << "nothing goes to the temporary directory";
      for (const auto& entry : fs::directory_iterator("out")) fs::remove(entry.path());
    }
  }
  // A killed run may leave a staging file beside OUT, and nothing else.
  const pid_t killed = startLongRun(side_->tmp(), "4");
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  EXPECT_TRUE(fs::is_empty(side_->tmp()));
  std::vector<std::string> staging = stagingFiles();
  for (const std::string& name : staging) {
    const std::string out =
        name.substr(1, name.size() - 1 - std::string(".blockconv-staging").size());
    EXPECT_EQ(blockconv("upgrade --force --to 2.0 orig.blk out/" + out).status, 0) << name;
    EXPECT_FALSE(exists("out/" + name));
    EXPECT_TRUE(sameBytes(readFile("out/" + out), libraryResult(Route::to20)));
  }
  fs::remove_all("in");
  fs::remove_all("out");
}

TEST_F(BlockconvTest, ARunOnAnotherMachineKeepsItsStagingFile) {
  // Machines that share an output directory each clean up after their own dead runs only. The
  // other machine is a namespace of its own host name and process numbers, its batch stopped
  // while a staging file of its own is in the directory; its process number is one that no
  // process of this machine has.
  fs::create_directory("in");
  fs::create_directory("out");
  for (int i = 0; i < 200; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  pid_t free = 30000;
  while (::kill(free, 0) == 0 || errno != ESRCH) ++free;
  std::string batch =
      std::string("'") + BLOCKCONV_PATH + "' upgrade --to 2.0 --output-dir out -j 1";
  for (int i = 0; i < 200; ++i) batch += " in/f" + std::to_string(i) + ".blk";
  const std::string other = "TMPDIR='" + side_->tmp().string() +
                            "' exec unshare -rfpu --mount-proc sh -c 'hostname blockconv-other && "
                            "echo " +
                            std::to_string(free - 1) + " >/proc/sys/kernel/ns_last_pid && " +
                            batch + " >/dev/null; true'";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", other.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  fs::path staging;
  for (int i = 0; i < 2000 && staging.empty(); ++i) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("out", ignored))
      if (entry.path().filename().string().find(".blockconv-") != std::string::npos) {
        ::killpg(pid, SIGSTOP);
        // Stopped between creating the staging file and locking it, the run would look gone:
        // only a staging file that its run holds counts.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) ::close(fd);
        if (held)
          staging = entry.path();
        else
          ::killpg(pid, SIGCONT);
        break;
      }
    if (staging.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (staging.empty()) {
    ::killpg(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    fs::remove_all("in");
    fs::remove_all("out");
    GTEST_SKIP() << "no namespace of its own for the other machine here";
  }
  const std::string name = staging.filename().string();
  const ToolRun here = blockconv("upgrade --to 2.0 orig.blk out/mine.blk");
  EXPECT_EQ(here.status, 0) << here.all();
  // A run here for the other machine's OUT finds its staging file held and leaves it.
  const std::string theirs =
      name.substr(1, name.size() - 1 - std::string(".blockconv-staging").size());
  const ToolRun same = blockconv("upgrade --force --to 2.0 orig.blk out/" + theirs);
  EXPECT_EQ(same.status, 1) << same.all();
  EXPECT_NE(same.err.find("another run is writing it"), std::string::npos) << same.err;
  EXPECT_TRUE(fs::exists(staging)) << name << ": a live run's staging file was removed";
  ::killpg(pid, SIGKILL);
  ::killpg(pid, SIGCONT);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all("in");
  fs::remove_all("out");
  for (const auto& entry : fs::directory_iterator(side_->tmp())) fs::remove_all(entry.path());
}

TEST_F(BlockconvTest, ASignalJustAfterAFileLeavesNoStagingFile) {
  // A batch in one process, stopped the moment it reports its first file: it is then making the
  // next file's staging file, which must not outlive it. Ten tries.
  fs::create_directory("in");
  fs::create_directory("out");
  constexpr int kFiles = 20;
  for (int i = 0; i < kFiles; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  for (int attempt = 0; attempt < 10; ++attempt) {
    int lines[2];
    ASSERT_EQ(::pipe(lines), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", side_->tmp().c_str(), 1);
      ::dup2(lines[1], 1);
      ::close(lines[0]);
      ::close(lines[1]);
      std::vector<std::string> args = {BLOCKCONV_PATH, "upgrade", "--to", "2.0",     "--output-dir",
                                       "out",          "-j",      "1",    "--force", "--json"};
      for (int i = 0; i < kFiles; ++i) args.push_back("in/f" + std::to_string(i) + ".blk");
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(BLOCKCONV_PATH, argv.data());
      ::_exit(127);
    }
    ::close(lines[1]);
    for (char c = 0; c != '\n' && ::read(lines[0], &c, 1) == 1;) {
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(lines[0]);
    for (const auto& entry : fs::directory_iterator("out"))
      EXPECT_EQ(entry.path().filename().string().find(".blockconv-"), std::string::npos)
          << "try " << attempt << ": " << entry.path();
    EXPECT_TRUE(fs::is_empty(side_->tmp())) << "try " << attempt;
  }
  fs::remove_all("in");
  fs::remove_all("out");
}

TEST_F(BlockconvTest, NothingOfAKilledBatchGoesOn) {
  constexpr int kFiles = 100;
  fs::create_directory("in");
  fs::create_directory("out");
  for (int i = 0; i < kFiles; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  // Whatever the killed batch might have started would become this process's child.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t batch = startLongRun(side_->tmp(), "4", kFiles);
  ::kill(batch, SIGKILL);
  ::waitpid(batch, nullptr, 0);
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  std::size_t outputs = 0;
  // A staging file of a file in flight may stay (the next run for its OUT removes it).
  for (const auto& entry : fs::directory_iterator("out"))
    if (entry.path().filename().string().find(".blockconv-") == std::string::npos) ++outputs;
  EXPECT_LT(outputs, static_cast<std::size_t>(kFiles)) << "the batch went on after its kill";
  fs::remove_all("in");
  fs::remove_all("out");
}

}  // namespace
}  // namespace convert::test
