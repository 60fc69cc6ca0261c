// blockconv's handling of files under hostile but ordinary conditions, the built tool run on real
// files: OUT's directory switched under its path while a run replaces OUT, IN changed or
// replaced by a FIFO while it is read, standard input and output that are one file, a replaced
// OUT's mode and owner, the flushes to disk, two runs for one OUT, and runs killed at any moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "block_file_builder.h"
#include "example_files.h"
#include "example_results.h"
#include "shell_run.h"
#include "work_dir.h"

extern char** environ;

namespace convert::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingSuffix = ".blockconv-staging";

struct ToolRun {
  int status = -1;  // the exit status; -1 when the tool ended by a signal
  std::string err;
};

class BlockconvSafetyTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    fs::create_directory(tmp());
    original_ = exampleOriginal().bytes();
    writeFile("orig.blk", original_);
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(tmp())) << "a file was left in the temporary directory";
    EXPECT_EQ(readFile(dir() / "orig.blk"), original_) << "IN changed";
    WorkDirTest::TearDown();
  }

  [[nodiscard]] fs::path tmp() const { return dir() / "tmp"; }

  // Starts the tool with `arguments` and the variables `env` added, its temporary directory
  // tmp(), standard output to `out`; returns its process. All is made ready before the fork:
  // another thread of this process may be running.
  [[nodiscard]] pid_t start(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& env = {},
                            const fs::path& out = "/dev/null") const {
    std::map<std::string, std::string> variables = env;
    variables["TMPDIR"] = tmp().string();
    // A preloaded library built with the sanitizers comes before their runtime.
    if (env.count("LD_PRELOAD") != 0) variables["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    std::vector<std::string> strings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (variables.count(text.substr(0, text.find('='))) == 0) strings.push_back(text);
    }
    for (const auto& [name, value] : variables) strings.push_back(name + "=" + value);
    std::vector<char*> envp = execArray(strings);
    std::vector<std::string> args = {BLOCKCONV_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = execArray(args);
    const std::string outPath = out.string();
    const std::string errPath = (dir() / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      ::execve(BLOCKCONV_PATH, argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  [[nodiscard]] ToolRun finish(pid_t pid) const {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir() / "stderr")};
  }

  ToolRun blockconv(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env = {}) const {
    return finish(start(arguments, env));
  }

  // Through the shell, for redirections.
  [[nodiscard]] ToolRun shell(const std::string& command) const {
    const std::string line =
        "TMPDIR='" + tmp().string() + "' " + command + " 2>'" + (dir() / "stderr").string() + "'";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir() / "stderr")};
  }

  Bytes original_;
};

// The staging files in `dir`.
std::vector<std::string> stagingFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".blockconv-") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST_F(BlockconvSafetyTest, ADirectorySwitchedUnderOutNeverGivesAFalseSuccess) {
  // rt/current is switched between two release directories as deployments do (a new link
  // renamed over the old one) all through 400 runs that replace rt/current/res.blk. A run that
  // succeeds has put the whole result into one of the two, the directory it checked, and left
  // the other as it was; none leaves a staging file or a partial file.
  fs::create_directories("rt/rel1");
  fs::create_directories("rt/rel2");
  fs::create_directory_symlink("rel1", "rt/current");
  const Bytes expected = exampleThroughLibrary(ExampleRoute::to20);
  const Bytes old(4096, 0x33);
  std::atomic<bool> stop{false};
  std::atomic<long> switches{0};
  std::thread switcher([&] {
    for (int i = 0; !stop; ++i) {
      ::unlink("rt/c.new");
      if (::symlink(i % 2 == 0 ? "rel2" : "rel1", "rt/c.new") == 0 &&
          ::rename("rt/c.new", "rt/current") == 0)
        ++switches;
    }
  });
  int succeeded = 0;
  int falseSuccesses = 0;
  int partial = 0;
  int stagingLeft = 0;
  // A sanitizer build starts the tool some 30 times slower: a quarter of the runs there.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRuns = 100;
#else
  constexpr int kRuns = 400;
#endif
  for (int run = 0; run < kRuns; ++run) {
    writeFile("rt/rel1/res.blk", old);
    writeFile("rt/rel2/res.blk", old);
    const ToolRun tool =
        blockconv({"upgrade", "--force", "--to", "2.0", "orig.blk", "rt/current/res.blk"});
    const Bytes a = readFile("rt/rel1/res.blk");
    const Bytes b = readFile("rt/rel2/res.blk");
    const int whole = (a == expected) + (b == expected);
    const int untouched = (a == old) + (b == old);
    if (whole + untouched != 2) ++partial;
    if (tool.status == 0) {
      ++succeeded;
      if (whole != 1 || untouched != 1) ++falseSuccesses;
    }
    if (!stagingFiles("rt/rel1").empty() || !stagingFiles("rt/rel2").empty()) ++stagingLeft;
  }
  stop = true;
  switcher.join();
  EXPECT_GT(switches.load(), kRuns) << "the directory was switched during the runs";
  EXPECT_EQ(succeeded, kRuns);
  EXPECT_EQ(falseSuccesses, 0) << "exit 0 without the whole result in the checked directory";
  EXPECT_EQ(partial, 0) << "runs that left a partial or empty file";
  EXPECT_EQ(stagingLeft, 0) << "runs that left a staging file";
}

TEST_F(BlockconvSafetyTest, ADirectorySwitchedAtAChosenMomentGetsNothing) {
  // rt/current is switched from rel1 to rel2 just before the staging file is created, and just
  // before the result is renamed (--force) or linked into place: the result lands whole in rel1,
  // the directory checked, and rel2 is left as it was.
  const Bytes expected = exampleThroughLibrary(ExampleRoute::to20);
  const Bytes old(4096, 0x33);
  for (const char* moment : {"staging", "place"}) {
    for (const bool force : {true, false}) {
      SCOPED_TRACE(std::string(moment) + (force ? " --force" : ""));
      fs::remove_all("rt");
      fs::create_directories("rt/rel1");
      fs::create_directories("rt/rel2");
      fs::create_directory_symlink("rel1", "rt/current");
      if (force) {
        writeFile("rt/rel1/res.blk", old);
        writeFile("rt/rel2/res.blk", old);
      }
      std::vector<std::string> command = {"upgrade", "--to", "2.0", "orig.blk",
                                          "rt/current/res.blk"};
      if (force) command.insert(command.begin() + 1, "--force");
      const ToolRun run =
          blockconv(command, {{"LD_PRELOAD", INPUT_FAULTS_PRELOAD},
                              {"BLOCKCONV_TEST_SWITCH_LINK", (dir() / "rt/current").string()},
                              {"BLOCKCONV_TEST_SWITCH_TO", "rel2"},
                              {"BLOCKCONV_TEST_SWITCH_AT", moment}});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(fs::read_symlink("rt/current"), "rel2") << "the directory was switched";
      EXPECT_TRUE(sameBytes(readFile("rt/rel1/res.blk"), expected));
      if (force) {
        EXPECT_EQ(readFile("rt/rel2/res.blk"), old);
      } else {
        EXPECT_FALSE(exists("rt/rel2/res.blk"));
      }
      EXPECT_TRUE(stagingFiles("rt/rel1").empty());
      EXPECT_TRUE(stagingFiles("rt/rel2").empty());
    }
  }
  fs::remove_all("rt");
}

TEST_F(BlockconvSafetyTest, InChangedWhileItIsReadIsRefused) {
  // IN is changed right after the tool's first read of it: one byte written over (the size
  // stays), a record appended, the file cut. Nothing is written; without a change the same run
  // succeeds.
  const fs::path in = dir() / "in.blk";
  const std::vector<std::vector<std::string>> commands = {
      {"upgrade", "--to", "2.0", "in.blk", "out.blk"},
      {"expand", "in.blk", "out.blk"},
      {"run", "cnvrt1", "in.blk", "out.blk"}};
  for (const auto& command : commands) {
    for (const char* change : {"rewrite", "append", "truncate", "none"}) {
      SCOPED_TRACE(command.front() + std::string(" ") + change);
      writeFile(in, original_);
      const ToolRun run = blockconv(command, {{"LD_PRELOAD", INPUT_FAULTS_PRELOAD},
                                              {"BLOCKCONV_TEST_IN", in.string()},
                                              {"BLOCKCONV_TEST_CHANGE", change}});
      const bool refused = std::string(change) != "none";
      EXPECT_EQ(run.status, refused ? 1 : 0) << run.err;
      if (refused) {
        EXPECT_NE(run.err.find("in.blk: changed while it was read; nothing written"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(exists("out.blk"));
      }
      EXPECT_TRUE(stagingFiles(dir()).empty());
      fs::remove("out.blk");
    }
  }
}

TEST_F(BlockconvSafetyTest, AFifoPutInInsPlaceIsNeverWaitedFor) {
  // A FIFO with no writer renamed into IN's place just before the tool opens IN is refused at
  // once; one renamed in just after is never opened: the tool reads the file it opened.
  const fs::path in = dir() / "in.blk";
  const Bytes expected = exampleThroughLibrary(ExampleRoute::to20);
  for (const char* change : {"fifo-before", "fifo-after"}) {
    SCOPED_TRACE(change);
    fs::remove(in);
    writeFile(in, original_);
    const pid_t pid = start({"upgrade", "--to", "2.0", "in.blk", "out.blk"},
                            {{"LD_PRELOAD", INPUT_FAULTS_PRELOAD},
                             {"BLOCKCONV_TEST_IN", in.string()},
                             {"BLOCKCONV_TEST_CHANGE", change}});
    const std::optional<int> ended = waitWithin(pid, std::chrono::seconds(10));
    if (!ended) {
      ADD_FAILURE() << "the tool waited on the FIFO";
      continue;
    }
    const int raw = *ended;
    const std::string err = readText(dir() / "stderr");
    ASSERT_TRUE(fs::is_fifo(in)) << "the FIFO took IN's place";
    if (std::string(change) == "fifo-before") {
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << err;
      EXPECT_NE(err.find("in.blk: is a FIFO; IN must be a regular file"), std::string::npos) << err;
      EXPECT_FALSE(exists("out.blk"));
    } else {
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << err;
      EXPECT_TRUE(sameBytes(readFile("out.blk"), expected));
    }
    fs::remove("out.blk");
  }
  fs::remove(in);
}

TEST_F(BlockconvSafetyTest, StandardInputAndOutputThatAreOneFileAreRefused) {
  const std::string tool = std::string("'") + BLOCKCONV_PATH + "' ";
  for (const char* command : {"upgrade --to 2.0 - - < f >> f", "expand - - < f >> f",
                              "upgrade --to 2.0 - - < f 1<> f", "upgrade --to 2.0 f - >> f"}) {
    SCOPED_TRACE(command);
    writeFile("f", original_);
    const ToolRun run = shell(tool + command);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("-: standard output is IN itself"), std::string::npos) << run.err;
    EXPECT_EQ(readFile("f"), original_) << "f changed";
  }
  // Standard input from one file and standard output to another is a conversion.
  writeFile("f", original_);
  EXPECT_EQ(shell(tool + "upgrade --to 2.0 - - < f > g").status, 0);
  EXPECT_TRUE(sameBytes(readFile("g"), exampleThroughLibrary(ExampleRoute::to20)));
}

TEST_F(BlockconvSafetyTest, AReplacedOutKeepsItsModeAndOwner) {
  const Bytes expected = exampleThroughLibrary(ExampleRoute::to20);
  const bool root = ::getuid() == 0;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"upgrade", "--force", "--to", "2.0", "orig.blk", "out.blk"},
        std::vector<std::string>{"expand", "--force", "orig.blk", "out.blk"}}) {
    SCOPED_TRACE(command.front());
    writeFile("out.blk", Bytes(100, 1));
    ASSERT_EQ(::chmod("out.blk", 0640), 0);
    if (root) {
      ASSERT_EQ(::chown("out.blk", 65534, 65534), 0);
    }
    const ToolRun run = blockconv(command);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(::stat("out.blk", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
    if (command.front() == "upgrade") {
      EXPECT_TRUE(sameBytes(readFile("out.blk"), expected));
    }
    fs::remove("out.blk");
  }
  // A new OUT has the mode the user's mask gives.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_EQ(blockconv({"upgrade", "--to", "2.0", "orig.blk", "out.blk"}).status, 0);
  struct stat info {};
  ASSERT_EQ(::stat("out.blk", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
  EXPECT_TRUE(stagingFiles(dir()).empty());
}

TEST_F(BlockconvSafetyTest, ResultsAreFlushedWhereACrashWouldLoseAFile) {
  // A new OUT is renamed into place without a flush; one that replaces a file is flushed, and
  // its directory after the rename; --sync flushes every result, a batch once per file system.
  const fs::path log = dir() / "sync.log";
  // The flushes of a run, counted by kind: the threads of a batch flush in any order.
  const auto flushes = [&](const std::vector<std::string>& command) {
    fs::remove(log);
    const ToolRun run = blockconv(
        command, {{"LD_PRELOAD", INPUT_FAULTS_PRELOAD}, {"BLOCKCONV_TEST_SYNC_LOG", log.string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, int> counts;
    std::istringstream lines(readText(log));
    for (std::string line; std::getline(lines, line);) ++counts[line];
    std::string text;
    for (const auto& [line, count] : counts) text += std::to_string(count) + " " + line + "\n";
    return text;
  };
  fs::create_directory("in");
  fs::create_directory("batch");
  for (int i = 0; i < 4; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  const std::vector<std::string> batch = {"upgrade",      "--to",     "2.0",       "--sync",
                                          "--output-dir", "batch",    "in/f0.blk", "in/f1.blk",
                                          "in/f2.blk",    "in/f3.blk"};
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"upgrade", "--to", "2.0", "orig.blk", "out.blk"}, ""},
      {{"upgrade", "--force", "--to", "2.0", "orig.blk", "out.blk"},
       "1 fsync directory\n1 fsync file\n"},
      {{"expand", "--sync", "orig.blk", "new.blk"}, "1 fsync directory\n1 fsync file\n"},
      {batch, "1 syncfs directory\n"},
  };
  for (const auto& [command, expected] : cases) {
    std::string text;
    for (const auto& word : command) text += word + " ";
    SCOPED_TRACE(text);
    EXPECT_EQ(flushes(command), expected);
  }
  std::vector<std::string> threads = batch;
  threads.insert(threads.begin() + 1, {"-j", "2", "--force"});
  EXPECT_EQ(flushes(threads), "4 fsync directory\n4 fsync file\n1 syncfs directory\n")
      << "every replaced file is flushed, the batch's file system once at the end";
  fs::remove_all("in");
  fs::remove_all("batch");
}

TEST_F(BlockconvSafetyTest, NoFileButOutAndItsStagingFileIsEverCreated) {
  // Every name the tool creates during a run, one file or a batch on threads, in place too:
  // OUT's staging file, OUT itself (by link or rename), the batch's output directory, the
  // original's backup name in place. No work
  // file, no copy of IN or of the remap file, nothing in the temporary directory.
  const fs::path log = dir() / "create.log";
  fs::create_directory("in");
  for (int i = 0; i < 6; ++i) writeFile("in/f" + std::to_string(i) + ".blk", original_);
  const std::string remap = exampleRemapFile();
  writeFile("tm_data.c", Bytes(remap.begin(), remap.end()));
  std::vector<std::string> batch = {"upgrade", "--remap",      "tm_data.c", "-j",
                                    "4",       "--output-dir", "batch"};
  for (int i = 0; i < 6; ++i) batch.push_back("in/f" + std::to_string(i) + ".blk");
  const std::vector<std::vector<std::string>> commands = {
      {"upgrade", "--remap", "tm_data.c", "orig.blk", "out.blk"},
      {"upgrade", "--force", "--remap", "tm_data.c", "orig.blk", "out.blk"},
      {"expand", "orig.blk", "expanded.blk"},
      {"run", "cnvrt1", "orig.blk", "run.blk"},
      batch,
      {"upgrade", "--to", "2.0", "--in-place", "-j", "2", "in/f0.blk", "in/f1.blk"},
  };
  for (const auto& command : commands) {
    std::string text;
    for (const auto& word : command) text += word + " ";
    SCOPED_TRACE(text);
    fs::remove(log);
    const ToolRun run = blockconv(command, {{"LD_PRELOAD", INPUT_FAULTS_PRELOAD},
                                            {"BLOCKCONV_TEST_CREATE_LOG", log.string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(readText(log));
    std::size_t staged = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::string name = fs::path(line.substr(line.find(' ') + 1)).filename().string();
      const bool staging =
          name.size() > 19 && name[0] == '.' && name.ends_with(".blockconv-staging");
      const bool out = name.ends_with(".blk") || name.ends_with(".blk.orig") ||
                       (line.starts_with("mkdir") && name == "batch");
      EXPECT_TRUE(staging || out) << line;
      staged += staging ? 1 : 0;
    }
    EXPECT_GE(staged, 1u);
    EXPECT_TRUE(fs::is_empty(tmp()));
  }
  fs::remove_all("in");
  fs::remove_all("batch");
}

TEST_F(BlockconvSafetyTest, TwoRunsForOneOutNeverWriteItAtOnce) {
  // The staging file of a live run (its lock held here) makes a second run for that OUT fail
  // and leaves it; once its run is gone (the lock free) the next run removes it and succeeds.
  const std::string staging = std::string(".out.blk") + kStagingSuffix;
  writeFile(staging, Bytes(10, 7));
  const int held = ::open(staging.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ToolRun run = blockconv({"upgrade", "--to", "2.0", "orig.blk", "out.blk"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("out.blk: another run is writing it (its staging file "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(readFile(staging), Bytes(10, 7));
  EXPECT_FALSE(exists("out.blk"));
  ::close(held);
  run = blockconv({"upgrade", "--to", "2.0", "orig.blk", "out.blk"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(sameBytes(readFile("out.blk"), exampleThroughLibrary(ExampleRoute::to20)));
  EXPECT_TRUE(stagingFiles(dir()).empty());
  // Something else of that name is no staging file of this tool's: it is left as it is.
  fs::create_symlink("orig.blk", staging);
  run = blockconv({"upgrade", "--force", "--to", "2.0", "orig.blk", "out.blk"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("is no staging file of this user's; left as it is"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_symlink(staging));
  fs::remove(staging);
}

TEST_F(BlockconvSafetyTest, AKilledRunLeavesNoPartialOutAndTheNextRunCleansUp) {
  // One file replaced, and a batch of four in one process, each killed (SIGKILL) at moments
  // spread over its run and beyond: every OUT is as it was or the whole result, IN is unchanged,
  // and the next run for those OUTs leaves no staging file.
  const Bytes expected = exampleThroughLibrary(ExampleRoute::to20);
  const Bytes old(4096, 0x44);
  fs::create_directory("in");
  fs::create_directory("out");
  std::vector<std::string> batch = {"upgrade",      "--force", "--to", "2.0",
                                    "--output-dir", "out",     "-j",   "1"};
  for (int i = 0; i < 4; ++i) {
    writeFile("in/f" + std::to_string(i) + ".blk", original_);
    batch.push_back("in/f" + std::to_string(i) + ".blk");
  }
  const std::vector<std::string> one = {"upgrade", "--force",  "--to",
                                        "2.0",     "orig.blk", "out/one.blk"};
  // The moments step by a twentieth of how long a run takes here, from 0 until a run's results
  // are all in place (a loaded machine may make runs longer than the one measured).
  constexpr int kSteps = 20;
  int partial = 0;
  for (const bool single : {true, false}) {
    SCOPED_TRACE(single ? "one file" : "a batch");
    const std::vector<std::string>& command = single ? one : batch;
    const std::vector<fs::path> outs =
        single ? std::vector<fs::path>{"out/one.blk"}
               : std::vector<fs::path>{"out/f0.blk", "out/f1.blk", "out/f2.blk", "out/f3.blk"};
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(blockconv(command).status, 0);
    const auto step = (std::chrono::steady_clock::now() - begun) / kSteps;
    int kept = 0;
    bool finished = false;
    for (int moment = 0; moment < 20 * kSteps && !(finished && moment >= kSteps); ++moment) {
      for (const fs::path& out : outs) writeFile(out, old);
      const pid_t pid = start(command);
      std::this_thread::sleep_for(step * moment);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      int replaced = 0;
      for (const fs::path& out : outs) {
        const Bytes now = readFile(out);
        if (now == expected)
          ++replaced;
        else if (now == old)
          ++kept;
        else
          ++partial;
      }
      finished = replaced == static_cast<int>(outs.size());
      for (int i = 0; i < 4; ++i)
        ASSERT_EQ(readFile("in/f" + std::to_string(i) + ".blk"), original_) << "IN changed";
    }
    EXPECT_GT(kept, 0) << "some runs were killed before they placed a result";
    EXPECT_TRUE(finished) << "the last moments came after the run";
  }
  EXPECT_EQ(partial, 0) << "partial OUTs";
  EXPECT_EQ(blockconv(one).status, 0);
  EXPECT_EQ(blockconv(batch).status, 0);
  EXPECT_TRUE(stagingFiles("out").empty());
  fs::remove_all("in");
  fs::remove_all("out");
}

}  // namespace
}  // namespace convert::test
