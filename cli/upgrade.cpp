#include "upgrade.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <set>
#include <system_error>

#include "block_scan.h"
#include "convert/convert.h"
#include "planner.h"
#include "remap_check.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
extern char** environ;
#else
#include <io.h>
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace blockconv {
namespace layouts = convert::layouts;
// One JSON line; names that are no UTF-8 keep their other characters.
std::string dumpLine(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

std::string kindText(ScanKind kind) {
  switch (kind) {
    case ScanKind::unreadable: return "cannot be read";
    case ScanKind::notBlockFile: return "not a block file";
    case ScanKind::truncated: return "truncated";
    case ScanKind::blockFile: break;
  }
  return "a block file";
}

// The remap file, read and checked once per process: every file of a batch uses one list.
const RemapCheck& remapCheck(const UpgradeSettings& settings) {
  static const RemapCheck check(*settings.remap, settings.remapName.empty()
                                                     ? settings.remap->string()
                                                     : settings.remapName);
  return check;
}

// Puts the remap file's list into the private directory once per process and points the library
// at it.
bool placeRemapFile(const RemapCheck& remap, PrivateDir& dir, std::string& error) {
  static bool placed = false;
  if (placed) return true;
  if (!remap.writeCopy(dir.path() / kRemapFileName, error)) return false;
  set_remap_dir(dir.path().string().c_str());
  placed = true;
  return true;
}

bool writable(const fs::path& dir) {
#ifdef _WIN32
  return ::_access(dir.string().c_str(), 2) == 0;
#else
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
#endif
}

// What a run checks of OUT before any work, without creating anything: absent, or a regular file
// that may be replaced, and a directory that takes a new file.
std::string outputProblem(const FileJob& job, bool force) {
  if (job.out == "-") return {};
  std::error_code code;
  const auto status = fs::symlink_status(job.out, code);
  if (fs::exists(status)) {
    if (fs::is_symlink(status) || !fs::is_regular_file(status))
      return job.outName + ": is " +
             (fs::is_symlink(status)     ? "a symbolic link"
              : fs::is_directory(status) ? "a directory"
                                         : "not a regular file") +
             "; OUT must be a regular file or absent";
    if (fs::equivalent(job.out, job.in, code)) return job.outName + ": is IN itself";
    if (!force) return job.outName + ": exists (--force replaces it)";
  }
  const fs::path dir = job.out.parent_path();
  if (!fs::is_directory(fs::status(dir, code)))
    return job.outName + ": directory " + dir.string() + ": " +
           (code ? code.message() : std::string("not a directory"));
  if (!writable(dir))
    return job.outName + ": cannot write in " + dir.string() + ": " + std::strerror(errno);
  return {};
}

}  // namespace

json upgradeOne(const FileJob& job, const UpgradeSettings& settings, PrivateDir& dir,
                bool printPlan) {
  json outcome = {{"input", job.inName}, {"output", job.outName}, {"ok", false}};
  const auto fail = [&](const std::string& error) {
    outcome["error"] = error;
    return outcome;
  };
  std::string error;
  // IN is read once, here; the route reads a copy of these bytes in the private directory.
  const auto input = readInput(job.in, job.inName, kLargestBlockFile + 1, error);
  if (!input) return fail(error);
  const Scan scan = scanBytes(input->bytes);
  if (!scan.ok()) return fail(job.inName + ": " + kindText(scan.kind) + ": " + scan.reason);
  if (scan.layout == nullptr)
    return fail(job.inName + ": format " + hexFormat(scan.formatId) +
                " is of no layout the steps know: " + scan.mismatch);
  const layouts::Layout& from = *scan.layout;
  outcome["from"] = from.name;
  std::vector<const layouts::Layout*> targets;
  if (settings.to.empty())
    targets.push_back(&newestReachable(from));
  else
    targets = layoutsNamed(settings.to);
  const auto route = planRoute(from, targets);
  if (!route)
    return fail(job.inName + ": no steps lead from " + describeLayout(from) + " to " +
                settings.to + " ('blockconv steps' lists them)");
  const layouts::Layout& to = route->empty() ? from : layouts::layout(route->back()->to);
  outcome["to"] = to.name;
  json steps = json::array({"decomp"});
  bool needsRemap = false;
  for (const auto* step : *route) {
    steps.push_back(step->name);
    needsRemap = needsRemap || step->needsRemapFile;
  }
  outcome["steps"] = steps;
  const RemapCheck* remap = needsRemap && settings.remap ? &remapCheck(settings) : nullptr;
  const TmxltSource source = tmxltBeforeCnvrt3(scan);
  const bool verbose = settings.verbosity == Verbosity::verbose;
  const bool talk = printPlan && settings.verbosity != Verbosity::quiet;
  // With OUT "-" the result goes to standard output, with --json its JSON line: the words then go
  // to standard error.
  std::FILE* words = job.out == "-" || settings.json ? stderr : stdout;
  if (talk) {
    std::fprintf(words, "plan for %s: %s%s, %s bytes, %s TMxlt records, to %s\n",
                 job.inName.c_str(), describeLayout(from).c_str(),
                 scan.compressed() ? ", compressed" : "", grouped(scan.size).c_str(),
                 grouped(tmxltRecords(scan)).c_str(), describeLayout(to).c_str());
    for (const auto& line : describeRoute(scan, *route)) std::fprintf(words, "  %s\n", line.c_str());
    if (remap != nullptr && remap->error().empty()) {
      std::fprintf(words, "  remap file %s\n", remap->summary(source).c_str());
      if (verbose) std::fprintf(words, "    %s\n", remap->details().c_str());
    }
    const std::string destination = job.out == "-" ? std::string("standard output")
                                                   : job.outName + " once every step has succeeded";
    std::fprintf(words, "  IN is only read; the result goes to %s\n", destination.c_str());
    if (verbose) {
      std::fprintf(words, "  library calls, on work files in a private directory:\n");
      for (const auto& line : describePlan(scan, *route))
        std::fprintf(words, "    %s\n", line.c_str());
    }
    std::fflush(words);
  }
  // Everything a run checks before it writes, so that --dry-run answers as the run would.
  if (needsRemap && !settings.remap)
    return fail(job.inName + ": the route to " + std::string(to.name) +
                " runs cnvrt3, which takes the TMxlt records from a remap file; without one they "
                "would be lost. Name one with --remap FILE (" + exampleRemapPath() +
                " keeps every record where it is)");
  if (remap != nullptr) {
    const std::string refused = remap->refusal(source, settings.allowLoss);
    if (!refused.empty()) return fail(refused);
    const std::string loss = remap->refusal(source, false);
    if (!loss.empty() && settings.verbosity != Verbosity::quiet)
      std::fprintf(stderr, "blockconv: warning: %s\n",
                   loss.substr(0, loss.find(". --allow-loss")).c_str());
  }
  if (settings.dryRun) {
    const std::string problem = outputProblem(job, settings.force);
    if (!problem.empty()) return fail(problem);
    outcome["ok"] = true;
    return outcome;
  }
  OutputMode mode;
  mode.force = settings.force;
  mode.sync = settings.sync;
  auto output = Output::prepare(job.out, *input, mode, error);
  if (!output) return fail(error);
  if (dir.path().empty() && !dir.create(error)) return fail(error);
  dir.clear();
  if (remap != nullptr && !placeRemapFile(*remap, dir, error)) return fail(error);
  const auto in = dir.place(*input, error);
  if (!in) return fail(error + workSpaceNote());
  RunOptions options;
  options.force = settings.force;
  options.haveRemapFile = remap != nullptr;
  options.remap = remap;
  options.allowLoss = settings.allowLoss;
  options.printSteps = verbose && printPlan;
  options.words = words;
  options.inName = job.inName;
  const RunResult run = runRoute(*in, scan, *route, options);
  if (!run.ok) return fail(run.error);
  const std::uint64_t bytes = run.finished->size;
  if (!output->deliver(run.result, error)) return fail(error);
  dir.clear();
  outcome["ok"] = true;
  outcome["bytes"] = bytes;
  if (talk)
    std::fprintf(words, "%s: %s, %s bytes, %s TMxlt records\n", job.outName.c_str(),
                 describeLayout(to).c_str(), grouped(bytes).c_str(),
                 grouped(tmxltRecords(*run.finished)).c_str());
  return outcome;
}

namespace {

// Progress on a terminal, a summary at the end, a JSON line per file with --json.
class Report {
 public:
  Report(std::size_t total, const UpgradeSettings& settings)
      : total_(total), settings_(settings) {
#ifdef _WIN32
    bar_ = false;
#else
    bar_ = ::isatty(2) != 0;
#endif
  }

  void add(const json& outcome) {
    ++done_;
    outputs_.insert(outcome.value("output", std::string()));
    const bool ok = outcome.value("ok", false);
    if (!ok) ++failed_;
    clearBar();
    if (settings_.json) {
      std::printf("%s\n", dumpLine(outcome).c_str());
      std::fflush(stdout);
    } else if (!ok) {
      std::fprintf(stderr, "blockconv: %s\n", outcome.value("error", std::string()).c_str());
    }
    drawBar();
  }

  // Some file failed, or was never tried (a worker that ended early).
  [[nodiscard]] bool anyFailed() const { return failed_ != 0 || done_ < total_; }
  [[nodiscard]] bool anyFailedYet() const { return failed_ != 0; }
  // Whether the file of this output has been reported.
  [[nodiscard]] bool reported(const std::string& output) const {
    return outputs_.count(output) != 0;
  }

  void finish(double seconds) {
    clearBar();
    std::FILE* to = settings_.json ? stderr : stdout;
    std::fprintf(to, "%zu of %zu files converted, %zu failed (%.2f s)\n", done_ - failed_, total_,
                 failed_, seconds);
    if (done_ < total_) std::fprintf(to, "%zu files not tried\n", total_ - done_);
  }

 private:
  void clearBar() const {
    if (bar_) std::fputs("\r\033[K", stderr);
  }
  void drawBar() const {
    if (!bar_) return;
    constexpr std::size_t kWidth = 30;
    const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    std::fprintf(stderr, "[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), done_, total_);
    std::fflush(stderr);
  }

  std::size_t total_;
  const UpgradeSettings& settings_;
  bool bar_ = false;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::set<std::string> outputs_;
};

// A worker asked to stop (SIGUSR1, when a file of the batch failed) finishes the file it is
// converting, reports it and takes no more.
volatile std::sig_atomic_t stopRequested = 0;

#ifndef _WIN32
extern "C" void requestStop(int) { stopRequested = 1; }

// The children of a batch, ended with SIGTERM when the batch is stopped by a signal.
pid_t children[256];
volatile std::sig_atomic_t childCount = 0;

extern "C" void forwardSignal(int signal) {
  for (std::sig_atomic_t i = 0; i < childCount; ++i) ::kill(children[i], SIGTERM);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::string pending;
};

// Starts the tool itself as worker `index` of `count`, its standard output a pipe.
// Returns 0, or the system's error number when it could not be started.
int spawnWorker(const std::vector<std::string>& arguments, unsigned index, unsigned count,
                Child& child) {
  // Close-on-exec, so that no other worker holds the pipe open: a worker's line then fails
  // once the batch is gone.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return errno;
  ::fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
  // The share goes right after "upgrade": after a "--" among the arguments it would be an input,
  // and the child would start workers of its own.
  std::vector<std::string> args = arguments;
  const auto command = std::find(args.begin() + 1, args.end(), "upgrade");
  args.insert(command == args.end() ? args.end() : command + 1,
              "--worker=" + std::to_string(index) + "/" + std::to_string(count));
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  int error = ::posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  if (error != 0)
    error = ::posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (error != 0) {
    ::close(pipeFds[0]);
    return error;
  }
  child.fd = pipeFds[0];
  return 0;
}

// Runs the workers and collects their lines. False, with the system's error number, when not all
// of them could be started: those that did are stopped after the file in hand, and what they did
// is reported.
bool runWorkers(std::size_t files, const UpgradeSettings& settings,
                const std::vector<std::string>& arguments, Report& report, int& error) {
  const unsigned count = static_cast<unsigned>(
      std::min<std::size_t>({settings.jobs, files, std::size(children)}));
  std::vector<Child> workers(count);
  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  unsigned started = 0;
  for (; started < count; ++started) {
    if ((error = spawnWorker(arguments, started, count, workers[started])) != 0) break;
    children[started] = workers[started].pid;
    childCount = static_cast<std::sig_atomic_t>(started + 1);
  }
  workers.resize(started);
  // Without all of them the shares are not all taken: the started ones stop.
  bool stop = started < count;
  if (stop)
    for (const Child& worker : workers) ::kill(worker.pid, SIGUSR1);
  for (std::size_t open = started; open > 0;) {
    std::vector<pollfd> fds;
    for (const Child& child : workers)
      if (child.fd >= 0) fds.push_back({child.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (Child& child : workers) {
      if (child.fd < 0) continue;
      const auto ready = std::find_if(fds.begin(), fds.end(),
                                      [&](const pollfd& p) { return p.fd == child.fd; });
      if (ready == fds.end() || ready->revents == 0) continue;
      char buffer[4096];
      const auto n = ::read(child.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(child.fd);
        child.fd = -1;
        --open;
        continue;
      }
      child.pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = child.pending.find('\n')) != std::string::npos;) {
        const json outcome = json::parse(child.pending.substr(0, end), nullptr, false);
        child.pending.erase(0, end + 1);
        if (outcome.is_discarded()) continue;
        report.add(outcome);
        if (!outcome.value("ok", false) && !settings.keepGoing && !stop) {
          stop = true;
          for (const Child& worker : workers) ::kill(worker.pid, SIGUSR1);
        }
      }
    }
  }
  for (const Child& child : workers) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
  }
  childCount = 0;
  installCleanupHandlers();  // the batch may go on converting files itself
  return started == count;
}
#endif

}  // namespace

int upgradeMany(const std::vector<FileJob>& jobs, const UpgradeSettings& settings,
                std::optional<std::pair<unsigned, unsigned>> worker,
                const std::vector<std::string>& arguments) {
  PrivateDir dir;
  if (settings.sync) deferSync();  // flushed once at the end, by the batch itself
  if (worker) {
    // A child: its share of the files, a JSON line each, nothing else. It ends with the batch:
    // at once by the signal the system sends when the batch ends (on Linux), else when its line
    // can no longer be written.
#ifdef __linux__
    const pid_t batch = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != batch) return 1;
#endif
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
#endif
    for (std::size_t i = worker->first; i < jobs.size() && stopRequested == 0;
         i += worker->second) {
      const json outcome = upgradeOne(jobs[i], settings, dir, false);
      if (std::printf("%s\n", dumpLine(outcome).c_str()) < 0 || std::fflush(stdout) != 0)
        return 1;
    }
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  Report report(jobs.size(), settings);
  bool inProcess = settings.jobs <= 1 || jobs.size() <= 1 || settings.dryRun;
#ifdef _WIN32
  inProcess = true;  // no worker processes on Windows: the files are converted one by one
  static_cast<void>(arguments);
#else
  int error = 0;
  if (!inProcess && !runWorkers(jobs.size(), settings, arguments, report, error)) {
    std::fprintf(stderr, "blockconv: cannot start the worker processes: %s; the files left are "
                         "converted in this one\n", std::strerror(error));
    inProcess = settings.keepGoing || !report.anyFailedYet();
  }
#endif
  if (inProcess) {
    for (const FileJob& job : jobs) {
      if (report.reported(job.outName)) continue;  // by a worker
      const json outcome = upgradeOne(job, settings, dir, settings.dryRun);
      report.add(outcome);
      if (!outcome.value("ok", false) && !settings.keepGoing) break;
    }
  }
  bool synced = true;
  if (settings.sync && !settings.dryRun) {
    std::vector<fs::path> outs;
    for (const FileJob& job : jobs) outs.push_back(job.out);
    std::string why;
    synced = syncFileSystems(outs, why);
    if (!synced) std::fprintf(stderr, "blockconv: %s\n", why.c_str());
  }
  report.finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return report.anyFailed() || !synced ? 1 : 0;
}

}  // namespace blockconv
