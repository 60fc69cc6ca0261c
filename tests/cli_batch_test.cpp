// blockconv on an archive as a person migrating one runs it: batches stopped and resumed, trees
// and lists of files, upgrades in place, and the command line's own manners (its messages, a
// terminal, the manual page and the completion). The built tool runs from a shell on copies of
// the example original.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "block_file_builder.h"
#include "convert/convert.h"
#include "example_files.h"
#include "shell_run.h"
#include "work_dir.h"

namespace convert::test {
namespace {

namespace fs = std::filesystem;

using Shell = ShellRun;

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
    ++count;
  return count;
}

// The number that follows "name": in a JSON line.
long jsonNumber(const std::string& line, const std::string& name) {
  const std::size_t at = line.find("\"" + name + "\":");
  if (at == std::string::npos) return -1;
  return std::strtol(line.c_str() + at + name.size() + 3, nullptr, 10);
}

std::string lastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) last = line;
  return last;
}

class BlockconvBatchTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    original_ = exampleOriginal().bytes();
    writeFile("orig.blk", original_);
    std::ofstream(dir() / "tm_data.c", std::ios::binary) << exampleRemapFile();
    fs::create_directory("tmp");
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(dir() / "tmp")) << "a private directory was left behind";
    EXPECT_EQ(readFile(dir() / "orig.blk"), original_) << "IN changed";
    WorkDirTest::TearDown();
  }

  // Runs `script` in sh in the working directory; $BC is the tool.
  [[nodiscard]] Shell shell(const std::string& script) const {
    return runShell(
        "export TMPDIR='" + (dir() / "tmp").string() + "' BC='" + BLOCKCONV_PATH + "'; " + script,
        dir());
  }

  // The example original, to 2.0 by the tool (the quick route), as the files to compare with.
  [[nodiscard]] Bytes result20() const {
    const Shell run = shell("$BC upgrade -q --to 2.0 orig.blk r20.blk");
    EXPECT_EQ(run.status, 0) << run.all();
    Bytes bytes = readFile("r20.blk");
    fs::remove("r20.blk");
    return bytes;
  }

  Bytes original_;
};

// ---- Resumable batches.

TEST_F(BlockconvBatchTest, ABatchInterruptedBySigintIsResumedWithUpdate) {
  constexpr int kFiles = 300;
  fs::create_directory("in");
  std::vector<std::string> args = {BLOCKCONV_PATH, "upgrade", "--remap", "tm_data.c",
                                   "--output-dir", "out",     "-j",      "4",
                                   "--json"};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "in/f" + std::to_string(i) + ".blk";
    writeFile(name, original_);
    args.push_back(name);
  }
  std::string names;
  for (std::size_t i = 9; i < args.size(); ++i) names += " " + args[i];
  const Shell clean = shell("$BC upgrade -q --remap tm_data.c --output-dir clean -j 4" + names);
  ASSERT_EQ(clean.status, 0) << clean.all();

  // The batch and its workers in a process group of their own, as a shell's job, sent SIGINT
  // as the terminal sends it when some files are done.
  const pid_t batch = ::fork();
  if (batch == 0) {
    ::setpgid(0, 0);
    ::setenv("TMPDIR", (dir() / "tmp").c_str(), 1);
    if (std::freopen("first.jsonl", "w", stdout) == nullptr ||
        std::freopen("first.err", "w", stderr) == nullptr)
      ::_exit(127);
    std::vector<char*> argv = execArray(args);
    ::execv(BLOCKCONV_PATH, argv.data());
    ::_exit(127);
  }
  ::setpgid(batch, batch);
  for (int i = 0; i < 4000 && countOf(readText("first.jsonl"), "\n") < 30; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  ::kill(-batch, SIGINT);
  int status = 0;
  ::waitpid(batch, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << "ends by the signal: " << status;

  const std::string first = readText("first.jsonl");
  const std::string summary = lastLine(first);
  ASSERT_NE(summary.find("\"status\":\"summary\""), std::string::npos) << first;
  EXPECT_NE(summary.find("\"stopped_by\":\"SIGINT\""), std::string::npos) << summary;
  const long converted = jsonNumber(summary, "converted");
  const long notTried = jsonNumber(summary, "not_tried");
  EXPECT_EQ(converted + jsonNumber(summary, "skipped") + jsonNumber(summary, "failed") + notTried,
            kFiles);
  EXPECT_EQ(static_cast<long>(countOf(first, "\"status\":\"converted\"")), converted);
  EXPECT_GT(notTried, 0) << "the stop came before the end";
  EXPECT_EQ(jsonNumber(summary, "failed"), 0) << "the files in hand were finished";
  const std::string err = readText("first.err");
  EXPECT_NE(err.find(std::to_string(converted) + " of 300 files converted, 0 failed, 0 skipped, " +
                     std::to_string(notTried) + " not tried"),
            std::string::npos)
      << err;
  std::size_t outputs = 0;
  for (const auto& entry : fs::directory_iterator("out")) {
    EXPECT_NE(first.find("\"output\":\"out/" + entry.path().filename().string() + "\""),
              std::string::npos)
        << entry.path() << " was written and not reported";
    ++outputs;
  }
  EXPECT_EQ(static_cast<long>(outputs), converted);

  // The rerun converts exactly the files that were not done.
  const Shell again =
      shell("$BC upgrade --update --remap tm_data.c --output-dir out -j 4 --json" + names);
  EXPECT_EQ(again.status, 0) << again.err;
  const std::string last = lastLine(again.out);
  EXPECT_EQ(jsonNumber(last, "skipped"), converted) << last;
  EXPECT_EQ(jsonNumber(last, "converted"), kFiles - converted) << last;
  EXPECT_EQ(jsonNumber(last, "not_tried"), 0) << last;
  EXPECT_EQ(static_cast<long>(countOf(again.out, "\"skipped\":true")), converted);
  EXPECT_NE(
      again.err.find(std::to_string(kFiles - converted) + " of 300 files converted, 0 failed, " +
                     std::to_string(converted) + " skipped, 0 not tried"),
      std::string::npos)
      << again.err;
  for (int i = 0; i < kFiles; ++i) {
    fs::path name = "f";
    name += std::to_string(i) + ".blk";
    ASSERT_TRUE(exists("out" / name)) << name;
    EXPECT_TRUE(sameBytes(readFile("out" / name), readFile("clean" / name))) << name;
  }
  fs::remove_all("in");
  fs::remove_all("out");
  fs::remove_all("clean");
  fs::remove("first.jsonl");
  fs::remove("first.err");
}

TEST_F(BlockconvBatchTest, EachFileSaysWhatBecameOfIt) {
  // A batch with --keep-going: one of each outcome, the failures with their kinds.
  fs::create_directories("out");
  writeFile("bad.blk", patternData(300, 2));
  writeFile("taken.blk", original_);
  writeFile("out/taken.blk", original_);  // OUT exists
  writeFile("stale.blk", original_);
  const Shell first = shell("$BC upgrade -q --to 2.0 --output-dir out orig.blk");
  ASSERT_EQ(first.status, 0) << first.all();
  const Shell one = shell("$BC upgrade -u --to 2.0 orig.blk out/orig.blk");
  EXPECT_EQ(one.status, 0) << one.all();
  EXPECT_EQ(one.out, "out/orig.blk: up to date, skipped\n");
  // --update replaces an OUT of another layout (a plain copy of IN), as it does an older one.
  writeFile("out/stale.blk", original_);
  const Shell run = shell(
      "$BC upgrade --to 2.0 --output-dir out --keep-going --json -j 1 --update orig.blk "
      "bad.blk stale.blk; $BC upgrade --to 2.0 --output-dir out --keep-going --json "
      "taken.blk missing.blk");
  struct Case {
    const char* input;
    const char* says;
  };
  const Case cases[] = {
      {"orig.blk",
       "\"ok\":true,\"output\":\"out/orig.blk\",\"skipped\":true,\"status\":\"skipped\""},
      {"bad.blk", "\"error\":{\"kind\":\"input\",\"message\":\"bad.blk: not a block file"},
      {"stale.blk", "\"status\":\"converted\""},
      {"taken.blk", "\"error\":{\"kind\":\"exists\",\"message\":\""},
      {"missing.blk", "\"error\":{\"kind\":\"input\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream lines(run.out);
    std::string found;
    for (std::string line; std::getline(lines, line);)
      if (line.find(std::string("\"input\":\"") + c.input + "\"") != std::string::npos)
        found = line;
    EXPECT_NE(found.find(c.says), std::string::npos) << found;
  }
  EXPECT_TRUE(sameBytes(readFile("out/stale.blk"), readFile("out/orig.blk")));
  EXPECT_EQ(countOf(run.out, "\"status\":\"summary\""), 2u) << run.out;
  EXPECT_NE(run.out.find("\"converted\":1,\"failed\":1,\"not_tried\":0,\"seconds\":"),
            std::string::npos);
  fs::remove_all("out");
  for (const char* name : {"bad.blk", "taken.blk", "stale.blk"}) fs::remove(name);
}

// ---- Trees and lists.

TEST_F(BlockconvBatchTest, TreesAndListsKeepTheirPathsBelowTheOutputDirectory) {
  for (const char* path : {"arch/x.blk", "arch/a/x.blk", "arch/b/x.blk", "arch/b/c/x.blk"}) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, original_);
  }
  const Bytes expected = result20();
  struct Case {
    const char* script;
    const char* outputDir;  // where the tree's paths appear
  };
  const Case cases[] = {
      {"$BC upgrade -q --to 2.0 -r arch --output-dir new/deep", "new/deep"},
      {"$BC upgrade -q --to 2.0 -r -j 3 arch/ --output-dir new/j3", "new/j3"},
      {"cd arch && find . -name '*.blk' -print0 | $BC upgrade -q --to 2.0 --files-from - -0 "
       "-j 2 --output-dir ../new/list0",
       "new/list0"},
      {"cd arch && find . -name '*.blk' > ../list.txt && $BC upgrade -q --to 2.0 "
       "--files-from ../list.txt --output-dir ../new/list",
       "new/list"},
      // The output directory inside the tree holds results, which a second walk leaves alone.
      {"cd arch && $BC upgrade -q --to 2.0 -r -j 2 . --output-dir inner && $BC upgrade -q -u "
       "--to 2.0 -r -j 2 . --output-dir inner",
       "arch/inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Shell run = shell(c.script);
    ASSERT_EQ(run.status, 0) << run.all();
    EXPECT_EQ(run.all(), "");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(c.outputDir))
      if (entry.is_regular_file()) {
        found.push_back(entry.path().lexically_relative(c.outputDir).string());
        EXPECT_TRUE(sameBytes(readFile(entry.path()), expected)) << entry.path();
      }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a/x.blk", "b/c/x.blk", "b/x.blk", "x.blk"}));
  }
  // A directory without -r, and an empty name of the output directory, are refused.
  const Shell noR = shell("$BC upgrade --to 2.0 arch --output-dir new/none");
  EXPECT_EQ(noR.status, 2);
  EXPECT_EQ(noR.err, "blockconv: arch: is a directory (-r converts the files below it)\n");
  const Shell empty = shell("$BC upgrade --to 2.0 orig.blk --output-dir ''");
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("an empty file name"), std::string::npos) << empty.err;
  EXPECT_FALSE(exists("new/none"));
  fs::remove_all("arch");
  fs::remove_all("new");
  fs::remove("list.txt");
}

TEST_F(BlockconvBatchTest, InputsThatWouldShareAnOutAreRefusedNamingBoth) {
  for (const char* path : {"a/x.blk", "b/x.blk"}) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, original_);
  }
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"$BC upgrade --to 2.0 --output-dir out a/x.blk b/x.blk",
       "blockconv: a/x.blk and b/x.blk would both be written to out/x.blk\n"},
      {"$BC upgrade --to 2.0 -r --output-dir out a b",
       "blockconv: a/x.blk and b/x.blk would both be written to out/x.blk\n"},
      {"printf 'a/x.blk\\n./a//x.blk\\n' | $BC upgrade --to 2.0 --files-from - --output-dir out",
       "blockconv: a/x.blk and ./a//x.blk would both be written to out/a/x.blk\n"},
      {"$BC upgrade --to 2.0 --in-place a/x.blk ./a/x.blk",
       "blockconv: ./a/x.blk: named twice (also as a/x.blk)\n"},
      {"echo /abs/x.blk | $BC upgrade --to 2.0 --files-from - --output-dir out",
       "blockconv: --files-from: /abs/x.blk: an absolute path or one leaving its directory (..) "
       "cannot be kept below --output-dir; list paths relative to where blockconv runs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Shell run = shell(c.script);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(exists("out")) << "refused before any work";
    EXPECT_FALSE(exists("a/x.blk.orig"));
  }
  fs::remove_all("a");
  fs::remove_all("b");
}

TEST_F(BlockconvBatchTest, InPlaceKeepsTheOriginalUnderItsBackupName) {
  const Bytes expected = result20();
  writeFile("host.blk", original_);
  writeFile("other.blk", original_);
  struct Case {
    const char* script;
    int status;
    const char* backup;
  };
  const Case cases[] = {
      {"$BC upgrade -q --to 2.0 --in-place host.blk", 0, "host.blk.orig"},
      {"$BC upgrade -q --to 2.0 --in-place --backup-suffix .bak other.blk", 0, "other.blk.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Shell run = shell(c.script);
    EXPECT_EQ(run.status, c.status) << run.all();
    EXPECT_EQ(readFile(c.backup), original_);
    const std::string in = std::string(c.backup).substr(0, std::string(c.backup).rfind('.'));
    EXPECT_TRUE(sameBytes(readFile(in), expected));
  }
  // Once more: the backup's name is taken, and nothing changes.
  const Shell again = shell("$BC upgrade --to 2.0 --in-place --json host.blk");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("\"error\":{\"kind\":\"exists\",\"message\":\"host.blk.orig: exists"),
            std::string::npos)
      << again.out;
  EXPECT_TRUE(sameBytes(readFile("host.blk"), expected));
  EXPECT_EQ(readFile("host.blk.orig"), original_);
  // With --update an IN of the target layout is done: a rerun of a stopped batch in place.
  const Shell update = shell("$BC upgrade --to 2.0 --in-place --update --json host.blk");
  EXPECT_EQ(update.status, 0) << update.all();
  EXPECT_NE(update.out.find("\"skipped\":true"), std::string::npos) << update.out;
  EXPECT_TRUE(sameBytes(readFile("host.blk"), expected));
  for (const auto& name : files())
    EXPECT_EQ(name.find(".blockconv-"), std::string::npos) << "a staging file stayed: " << name;
  for (const char* name : {"host.blk", "host.blk.orig", "other.blk", "other.blk.bak"})
    fs::remove(name);
}

// ---- The command line.

TEST_F(BlockconvBatchTest, UnknownWordsAndParserComplaintsAreSaidPlainly) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"frobnicate",
       "blockconv: unknown command 'frobnicate'; did you mean 'run'? "
       "('blockconv --help' lists the commands)\n"},
      {"idnetify orig.blk", "blockconv: unknown command 'idnetify'; did you mean 'identify'?"},
      {"--bogus", "blockconv: unknown option '--bogus'; did you mean '--help'?"},
      {"upgrade --outptu-dir o orig.blk",
       "blockconv: unknown option '--outptu-dir' of upgrade; did you mean '--output-dir'? "
       "('blockconv upgrade --help' lists them)\n"},
      {"upgrade -x orig.blk o.blk", "blockconv: unknown option '-x' of upgrade; did you mean"},
      {"upgrade --remap a --remap b orig.blk o.blk",
       "blockconv: --remap is given more than once; it takes one value"},
      {"", "blockconv: a command is needed: identify, steps, layouts, expand, run, upgrade"},
      {"upgrade --to '' orig.blk o.blk", "blockconv: --to: an empty layout name"},
      {"upgrade --in-place --output-dir o orig.blk",
       "blockconv: --output-dir and --in-place cannot be given together"},
      {"run cnvrt1", "blockconv: IN is missing ('blockconv run --help')\n"},
      {"upgrade -q -v orig.blk o.blk", "blockconv: -q and -v: choose one\n"},
      {"upgrade -0 --output-dir o orig.blk", "blockconv: -0 is for the list of --files-from\n"},
      {"upgrade --backup-suffix .b --output-dir o orig.blk",
       "blockconv: --backup-suffix is for --in-place\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Shell run = shell(std::string("$BC ") + c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(exists("o.blk"));
  }
}

TEST_F(BlockconvBatchTest, QuietVerboseAndAnAmbiguousTarget) {
  struct Case {
    const char* arguments;
    const char* out;  // a line it prints, or "" for nothing
    const char* err;
  };
  const Case cases[] = {
      {"upgrade -q --to 2.0 orig.blk o.blk", "", ""},
      {"upgrade --to 2.0 orig.blk o.blk", "plan for orig.blk: 1.0 (format 0x10), compressed,", ""},
      {"upgrade -v --to 1.4 orig.blk o.blk", "  done: cnvrt14, 1.2 -> 1.4: ", ""},
      {"upgrade --to 1.3 orig.blk o.blk", "o.blk: 1.3o (format 0x13)",
       "blockconv: orig.blk: --to 1.3 names the layouts 1.3 and 1.3o; taking 1.3o, the one its "
       "steps reach\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Shell run = shell(std::string("$BC ") + c.arguments);
    EXPECT_EQ(run.status, 0) << run.all();
    if (*c.out == '\0')
      EXPECT_EQ(run.out, "");
    else
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.err);
    fs::remove("o.blk");
  }
  const Shell layouts = shell("$BC layouts");
  EXPECT_EQ(layouts.out.find("cnvrt14, cnvrt14"), std::string::npos) << layouts.out;
  EXPECT_NE(layouts.out.find("written by: cnvrt14\n"), std::string::npos) << layouts.out;
}

TEST_F(BlockconvBatchTest, BinaryIsNotWrittenToATerminalAndTheBarNeedsOne) {
  // `script` gives the tool a terminal; its exit status is the tool's.
  fs::create_directory("in");
  for (int i = 0; i < 3; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  struct Case {
    const char* command;
    int status;
    const char* says;  // in what the terminal shows
    bool bar;          // the progress bar's cursor controls
  };
  const Case cases[] = {
      {"$BC upgrade --to 2.0 orig.blk -", 2,
       "blockconv: -: standard output is a terminal; a block file is binary", false},
      {"$BC expand orig.blk -", 2, "standard output is a terminal", false},
      {"$BC run cnvrt1 orig.blk -", 2, "standard output is a terminal", false},
      {"$BC upgrade --to 2.0 orig.blk - | wc -c", 0, "188928", false},
      {"TERM=xterm $BC upgrade --to 2.0 -j 1 -r --output-dir out1 in", 0, "3 of 3 files", true},
      {"TERM=dumb $BC upgrade --to 2.0 -j 1 -r --output-dir out2 in", 0, "3 of 3 files", false},
      {"TERM=xterm NO_COLOR=1 $BC upgrade -q --to 2.0 -r --output-dir out3 in", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Shell run = shell(std::string("script -qec \"") + c.command + "\" /dev/null");
    EXPECT_EQ(run.status, c.status) << run.all();
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\033[K") != std::string::npos, c.bar) << run.out;
    EXPECT_EQ(run.out.find('\033') != std::string::npos, c.bar) << "no colour";
  }
  fs::remove_all("in");
  for (const char* name : {"out1", "out2", "out3"}) fs::remove_all(name);
}

TEST_F(BlockconvBatchTest, ANameThatIsNoUtf8ComesBackFromTheJson) {
  const std::string name = std::string("caf\xe9-\xff\xfe.blk");
  fs::create_directory("in");
  writeFile(fs::path("in") / name, original_);
  const Shell run = shell("$BC upgrade --to 2.0 --output-dir out --json in/*.blk");
  ASSERT_EQ(run.status, 0) << run.all();
  const auto unhex = [](const std::string& line, const std::string& field) {
    const std::size_t at = line.find("\"" + field + "\":\"");
    std::string bytes;
    if (at == std::string::npos) return bytes;
    for (std::size_t i = at + field.size() + 4; i + 1 < line.size() && line[i] != '"'; i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    return bytes;
  };
  EXPECT_EQ(unhex(run.out, "input_hex"), "in/" + name) << run.out;
  EXPECT_EQ(unhex(run.out, "output_hex"), "out/" + name) << run.out;
  const Shell identify = shell("$BC identify --json in/*.blk");
  EXPECT_EQ(unhex(identify.out, "file_hex"), "in/" + name) << identify.out;
  EXPECT_TRUE(exists(unhex(run.out, "output_hex")));
  // The readable field keeps the valid part, U+FFFD for each byte that is not.
  EXPECT_NE(run.out.find("\"input\":\"in/caf\xef\xbf\xbd-\xef\xbf\xbd\xef\xbf\xbd.blk\""),
            std::string::npos)
      << run.out;
  EXPECT_EQ(shell("$BC upgrade --to 2.0 --output-dir out2 --json orig.blk").out.find("_hex"),
            std::string::npos)
      << "a UTF-8 name has no second form";
  fs::remove_all("in");
  fs::remove_all("out");
  fs::remove_all("out2");
}

// The manual page and the completion are the build's, written from the command definitions:
// every option --help shows is in both.
TEST_F(BlockconvBatchTest, TheManualPageAndTheCompletionSayWhatHelpSays) {
  const Shell man =
      shell(std::string("LC_ALL=C MANPAGER=cat MANWIDTH=200 man -l '") + BLOCKCONV_MAN_PAGE + "'");
  ASSERT_EQ(man.status, 0) << man.err;
  const std::string completion = BLOCKCONV_COMPLETION;
  const auto complete = [&](const std::string& words) {
    const Shell run = shell("bash -c 'source \"" + completion + "\"; COMP_WORDS=(" + words +
                            "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _blockconv; "
                            "printf \"%s \" \"${COMPREPLY[@]}\"'");
    EXPECT_EQ(run.status, 0) << run.err;
    return " " + run.out;
  };
  EXPECT_EQ(complete("blockconv up"), " upgrade ");
  EXPECT_EQ(complete("blockconv i"), " identify info ");
  EXPECT_EQ(complete("blockconv upgrade --to 9."), " 9.0 9.1 9.2 ");
  EXPECT_EQ(complete("blockconv run cnvrtx2"), " cnvrtx20 cnvrtx21 cnvrtx22 ");
  for (const char* command : {"identify", "expand", "run", "upgrade"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(man.out.find(std::string("\n   ") + command), std::string::npos);
    const Shell help = shell(std::string("$BC ") + command + " --help");
    const std::string options = complete(std::string("blockconv ") + command + " -");
    // The option column of --help: "  -f,--force  replace ...", "  --to TEXT ...".
    std::istringstream lines(help.out);
    std::size_t seen = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos || line[start] != '-') continue;
      std::istringstream names(line.substr(start, line.find(' ', start) - start));
      for (std::string word; std::getline(names, word, ',');) {
        ++seen;
        EXPECT_NE(options.find(" " + word + " "), std::string::npos) << word << " not completed";
        EXPECT_NE(man.out.find(word), std::string::npos) << word << " not in the manual page";
      }
    }
    EXPECT_GT(seen, 1u);
  }
  for (const char* section : {"SYNOPSIS", "EXIT STATUS", "JSON", "input_hex", "not_tried"})
    EXPECT_NE(man.out.find(section), std::string::npos) << section;
}

}  // namespace
}  // namespace convert::test
