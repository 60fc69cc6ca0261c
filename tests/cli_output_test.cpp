// OUT as blockconv writes it, as careful tools write it: refused when it is no regular file,
// replaced only with --force, placed where the file system makes no hard links, never through a
// staging link, whole after concurrent runs, nothing left on a full file system or a size limit;
// and runs stopped by signals, which leave no staging file behind.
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
#include <string>
#include <thread>
#include <vector>

#include "block_file_builder.h"
#include "blockconv_test.h"

namespace convert::test {
namespace {

namespace fs = std::filesystem;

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
    std::vector<char*> argv = execArray(args);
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
      std::vector<char*> argv = execArray(args);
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
