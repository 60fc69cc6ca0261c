// blockconv upgrade as a person runs it: one command from the example original to any layout,
// the plan of --dry-run, what the remap file carries checked before any step, the answers of
// the conformance vectors, and batches of many files on threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "blockconv_test.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "example_files.h"
#include "golden_vectors.h"
#include "sha256.h"
#include "zero_run_encoder.h"

namespace convert::test {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of a file in hexadecimal.
std::string sha256Of(const fs::path& path) { return sha256Hex(readFile(path)); }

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
  writeFile("empty.c", {});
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
  writeFile("empty.c", {});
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
  // need a task of its own.) The limit counts every task of the user on the machine, so the
  // user is one of this run's own, which nothing else runs as.
  const std::string id =
      std::to_string(3'000'000'000u + static_cast<unsigned>(::getpid()) % 1'000'000u);
  const std::string user = "--reuid=" + id + " --regid=" + id;
  const std::string runner =
      "env ASAN_OPTIONS=detect_leaks=0 setpriv " + user + " --clear-groups prlimit --nproc=3 ";
  if (::getuid() != 0 || std::system(("setpriv " + user + " --clear-groups '" +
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

}  // namespace
}  // namespace convert::test
