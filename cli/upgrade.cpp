#include "upgrade.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <set>
#include <system_error>

#include "batch.h"
#include "block_scan.h"
#include "convert/convert.h"
#include "outcome.h"
#include "planner.h"
#include "remap_check.h"
#include "terminal.h"
#include "tree.h"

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
namespace {

bool validUtf8(const std::string& text) {
  try {
    static_cast<void>(json(text).dump());
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

std::string hexBytes(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

}  // namespace

std::string dumpLine(const json& value) {
  if (!value.is_object()) return value.dump(-1, ' ', false, json::error_handler_t::replace);
  json line = value;
  for (const char* name : {"input", "output", "file"}) {
    const auto field = value.find(name);
    if (field != value.end() && field->is_string() && !validUtf8(field->get<std::string>()))
      line[std::string(name) + "_hex"] = hexBytes(field->get<std::string>());
  }
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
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

}  // namespace

std::string layoutNames(const std::vector<const layouts::Layout*>& found) {
  std::string names;
  for (const auto* layout : found)
    names += (names.empty() ? "" : " and ") + std::string(layout->name);
  return names;
}

namespace {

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
  const auto fail = [&](FailureKind kind, const std::string& error) {
    setFailure(outcome, kind, error);
    return outcome;
  };
  std::string error;
  // IN is read once, here; the route reads a copy of these bytes in the private directory.
  const auto input = readInput(job.in, job.inName, kLargestBlockFile + 1, error);
  if (!input) return fail(FailureKind::input, error);
  const Scan scan = scanBytes(input->bytes);
  if (!scan.ok())
    return fail(FailureKind::input,
                job.inName + ": " + kindText(scan.kind) + ": " + scan.reason);
  if (scan.layout == nullptr)
    return fail(FailureKind::input, job.inName + ": format " + hexFormat(scan.formatId) +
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
    return fail(FailureKind::route, job.inName + ": no steps lead from " + describeLayout(from) +
                                        " to " + settings.to + " ('blockconv steps' lists them)");
  const layouts::Layout& to = route->empty() ? from : layouts::layout(route->back()->to);
  outcome["to"] = to.name;
  if (targets.size() > 1 && printPlan && settings.verbosity != Verbosity::quiet)
    std::fprintf(stderr, "blockconv: %s: --to %s names the layouts %s; taking %s, the one its "
                         "steps reach\n",
                 job.inName.c_str(), settings.to.c_str(), layoutNames(targets).c_str(),
                 std::string(to.name).c_str());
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
    return fail(FailureKind::remap, job.inName + ": the route to " + std::string(to.name) +
                " runs cnvrt3, which takes the TMxlt records from a remap file; without one they "
                "would be lost. Name one with --remap FILE (" + exampleRemapPath() +
                " keeps every record where it is)");
  if (remap != nullptr) {
    const std::string refused = remap->refusal(source, settings.allowLoss);
    if (!refused.empty()) return fail(FailureKind::remap, refused);
    const std::string loss = remap->refusal(source, false);
    if (!loss.empty() && settings.verbosity != Verbosity::quiet)
      std::fprintf(stderr, "blockconv: warning: %s\n",
                   loss.substr(0, loss.find(". --allow-loss")).c_str());
  }
  // OUT refused because it exists (and --force is not given), or for what it is.
  const auto outputKind = [&] {
    std::error_code code;
    const bool exists = job.out != "-" && fs::is_regular_file(fs::symlink_status(job.out, code));
    return exists && !settings.force && !fs::equivalent(job.out, job.in, code)
               ? FailureKind::exists
               : FailureKind::output;
  };
  if (settings.dryRun) {
    const std::string problem = outputProblem(job, settings.force);
    if (!problem.empty()) return fail(outputKind(), problem);
    outcome["ok"] = true;
    return outcome;
  }
  OutputMode mode;
  mode.force = settings.force;
  mode.sync = settings.sync;
  auto output = Output::prepare(job.out, *input, mode, error);
  if (!output) return fail(outputKind(), error);
  if (dir.path().empty() && !dir.create(error)) return fail(FailureKind::io, error);
  dir.clear();
  if (remap != nullptr && !placeRemapFile(*remap, dir, error))
    return fail(FailureKind::remap, error);
  const auto in = dir.place(*input, error);
  if (!in) return fail(FailureKind::io, error + workSpaceNote());
  RunOptions options;
  options.force = settings.skipLayoutChecks;
  options.haveRemapFile = remap != nullptr;
  options.remap = remap;
  options.allowLoss = settings.allowLoss;
  options.printSteps = verbose && printPlan;
  options.words = words;
  options.inName = job.inName;
  const RunResult run = runRoute(*in, scan, *route, options);
  if (!run.ok) return fail(FailureKind::step, run.error);
  const std::uint64_t bytes = run.finished->size;
  if (!output->deliver(run.result, error)) return fail(FailureKind::io, error);
  dir.clear();
  outcome["ok"] = true;
  outcome["status"] = "converted";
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
    bar_ = settings.verbosity != Verbosity::quiet && progressTerminal(2);
  }

  void add(const json& outcome) {
    outputs_.insert(outcome.value("output", std::string()));
    const bool ok = outcome.value("ok", false);
    if (!ok)
      ++failed_;
    else if (skipped(outcome))
      ++skipped_;
    else
      ++converted_;
    clearBar();
    if (settings_.json) {
      std::printf("%s\n", dumpLine(outcome).c_str());
      std::fflush(stdout);
    } else if (!ok) {
      std::fprintf(stderr, "blockconv: %s\n", failureMessage(outcome).c_str());
    } else if (settings_.verbosity == Verbosity::verbose) {
      std::printf("%s -> %s: %s\n", outcome.value("input", std::string()).c_str(),
                  outcome.value("output", std::string()).c_str(),
                  skipped(outcome) ? "up to date, skipped" : "converted");
      std::fflush(stdout);
    }
    drawBar();
  }

  [[nodiscard]] std::size_t reportedCount() const { return converted_ + skipped_ + failed_; }
  // Some file failed, or was never tried (a worker that ended early, a stop).
  [[nodiscard]] bool anyFailed() const { return failed_ != 0 || reportedCount() < total_; }
  [[nodiscard]] bool anyFailedYet() const { return failed_ != 0; }
  // Whether the file of this output has been reported.
  [[nodiscard]] bool reported(const std::string& output) const {
    return outputs_.count(output) != 0;
  }

  // The summary; `signal` is the signal that stopped the batch, 0 for none.
  void finish(double seconds, int signal) {
    clearBar();
    const std::size_t notTried = total_ - std::min(total_, reportedCount());
    if (settings_.verbosity != Verbosity::quiet) {
      std::FILE* to = settings_.json ? stderr : stdout;
      std::fprintf(to, "%zu of %zu files %s, %zu failed, %zu skipped, %zu not tried (%.2f s)%s\n",
                   converted_, total_, settings_.dryRun ? "planned" : "converted", failed_,
                   skipped_, notTried, seconds, signal != 0 ? stopText(signal).c_str() : "");
      std::fflush(to);
    }
    if (settings_.json) {
      json summary = {{"total", total_},      {"converted", converted_}, {"skipped", skipped_},
                      {"failed", failed_},    {"not_tried", notTried},   {"seconds", seconds}};
      summary["stopped_by"] = signal != 0               ? json(signalName(signal))
                              : notTried != 0 ? json("failure")
                                                        : json(nullptr);
      std::printf("%s\n", dumpLine({{"status", "summary"}, {"summary", summary}}).c_str());
      std::fflush(stdout);
    }
  }

 private:
  static std::string signalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
#ifndef _WIN32
    if (signal == SIGHUP) return "SIGHUP";
#endif
    return std::to_string(signal);
  }
  static std::string stopText(int signal) { return "; stopped by " + signalName(signal); }

  void clearBar() const {
    if (bar_) std::fputs("\r\033[K", stderr);
  }
  void drawBar() const {
    if (!bar_) return;
    constexpr std::size_t kWidth = 30;
    const std::size_t done = reportedCount();
    const std::size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
    std::fprintf(stderr, "[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), done, total_);
    std::fflush(stderr);
  }

  std::size_t total_;
  const UpgradeSettings& settings_;
  bool bar_ = false;
  std::size_t converted_ = 0;
  std::size_t skipped_ = 0;
  std::size_t failed_ = 0;
  std::set<std::string> outputs_;
};

// A stop: the files being converted are finished and reported, no more are started. A worker
// is asked by SIGUSR1 (a file of the batch failed, or the batch was stopped); SIGINT, SIGTERM and
// SIGHUP stop the batch and its workers alike (the terminal sends SIGINT to all of them), and
// the batch then ends by the same signal, after its summary.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void requestStop(int signal) {
  stopRequested = 1;
  if (signal != 0 && stopSignal == 0
#ifndef _WIN32
      && signal != SIGUSR1
#endif
  )
    stopSignal = signal;
}

#ifndef _WIN32
void catchStops(std::initializer_list<int> signals) {
  struct sigaction action {};
  action.sa_handler = requestStop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : signals) ::sigaction(signal, &action, nullptr);
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  int listFd = -1;  // its standard input, which takes the list of jobs
  std::string pending;
};

// Starts the tool itself as worker `index` of `count`, its standard output a pipe and its
// standard input another, into which the batch writes the list of jobs.
// Returns 0, or the system's error number when it could not be started.
int spawnWorker(const std::vector<std::string>& arguments, unsigned index, unsigned count,
                Child& child) {
  // Close-on-exec, so that no other worker holds the pipe open: a worker's line then fails
  // once the batch is gone.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return errno;
  ::fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
  int listFds[2] = {-1, -1};
  if (::pipe(listFds) != 0) {
    const int error = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return error;
  }
  ::fcntl(listFds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(listFds[1], F_SETFD, FD_CLOEXEC);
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
  posix_spawn_file_actions_adddup2(&actions, listFds[0], 0);
  int error = ::posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  if (error != 0)
    error = ::posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ::close(listFds[0]);
  if (error != 0) {
    ::close(pipeFds[0]);
    ::close(listFds[1]);
    return error;
  }
  child.fd = pipeFds[0];
  child.listFd = listFds[1];
  return 0;
}

// Writes the jobs to a worker, which reads all of them before it converts anything. A worker
// that is gone takes no more (SIGPIPE is held off meanwhile).
void giveList(Child& child, const std::string& list) {
  if (child.listFd < 0) return;
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (std::size_t at = 0; at < list.size();) {
    const auto n = ::write(child.listFd, list.data() + at, list.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  std::signal(SIGPIPE, previous);
  ::close(child.listFd);
  child.listFd = -1;
}

// Runs the workers and collects their lines. False, with the system's error number, when not all
// of them could be started: those that did are stopped after the file in hand, and what they did
// is reported.
bool runWorkers(const std::vector<FileJob>& jobs, const UpgradeSettings& settings,
                const std::vector<std::string>& arguments, Report& report, int& error) {
  const std::size_t files = jobs.size();
  constexpr std::size_t kMostWorkers = 256;
  const unsigned count =
      static_cast<unsigned>(std::min<std::size_t>({settings.jobs, files, kMostWorkers}));
  std::vector<Child> workers(count);
  unsigned started = 0;
  for (; started < count; ++started)
    if ((error = spawnWorker(arguments, started, count, workers[started])) != 0) break;
  workers.resize(started);
  const std::string list = writeJobList(jobs);
  for (Child& worker : workers) giveList(worker, list);
  // Without all of them the shares are not all taken: the started ones stop.
  bool stop = false;
  const auto stopWorkers = [&] {
    stop = true;
    for (const Child& worker : workers) ::kill(worker.pid, SIGUSR1);
  };
  if (started < count) stopWorkers();
  for (std::size_t open = started; open > 0;) {
    if (stopRequested != 0 && !stop) stopWorkers();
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
      if (n < 0 && errno == EINTR) continue;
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
        if (!outcome.value("ok", false) && !settings.keepGoing && !stop) stopWorkers();
      }
    }
  }
  for (const Child& child : workers) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return started == count;
}
#endif

// A worker: its share of the files, a JSON line each, nothing else. It ends with the batch: at
// once by the signal the system sends when the batch ends (on Linux), else when its line can no
// longer be written.
int runShare(const std::vector<FileJob>& jobs, const UpgradeSettings& settings,
             std::pair<unsigned, unsigned> share) {
#ifdef __linux__
  const pid_t batch = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != batch) return 1;
#endif
#ifndef _WIN32
  catchStops({SIGUSR1, SIGINT, SIGTERM, SIGHUP});
#endif
  PrivateDir dir;
  for (std::size_t i = share.first; i < jobs.size() && stopRequested == 0; i += share.second) {
    const json outcome = convertFile(jobs[i], settings, dir, false);
    if (std::printf("%s\n", dumpLine(outcome).c_str()) < 0 || std::fflush(stdout) != 0) return 1;
  }
  return 0;
}

// The batch itself; the signal that stopped it is left in stopSignal.
int runBatch(const std::vector<FileJob>& jobs, const UpgradeSettings& settings,
             const std::vector<std::string>& arguments) {
  const auto start = std::chrono::steady_clock::now();
  Report report(jobs.size(), settings);
  bool inProcess = settings.jobs <= 1 || jobs.size() <= 1 || settings.dryRun;
#ifdef _WIN32
  inProcess = true;  // no worker processes on Windows: the files are converted one by one
  static_cast<void>(arguments);
#else
  int error = 0;
  if (!inProcess && !runWorkers(jobs, settings, arguments, report, error)) {
    std::fprintf(stderr, "blockconv: cannot start the worker processes: %s; the files left are "
                         "converted in this one\n", std::strerror(error));
    inProcess = settings.keepGoing || !report.anyFailedYet();
  }
#endif
  if (inProcess) {
    PrivateDir dir;
    for (const FileJob& job : jobs) {
      if (stopRequested != 0) break;
      if (report.reported(job.outName)) continue;  // by a worker
      const json outcome = convertFile(job, settings, dir, settings.dryRun);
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
  report.finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                stopSignal);
  return report.anyFailed() || !synced ? 1 : 0;
}

}  // namespace

int upgradeMany(const std::vector<FileJob>& jobs, const UpgradeSettings& settings,
                std::optional<std::pair<unsigned, unsigned>> worker,
                const std::vector<std::string>& arguments) {
  if (settings.sync) deferSync();  // flushed once at the end, by the batch itself
  if (worker) return runShare(jobs, settings, *worker);
#ifdef _WIN32
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
#else
  catchStops({SIGINT, SIGTERM, SIGHUP});
#endif
  const int status = runBatch(jobs, settings, arguments);
  if (stopSignal != 0) {
    // The private directory is gone; the batch ends as the signal would have ended it.
    std::fflush(nullptr);
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
  }
  return status;
}

}  // namespace blockconv
