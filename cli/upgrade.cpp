#include "upgrade.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "batch.h"
#include "block_scan.h"
#include "convert/convert.h"
#include "outcome.h"
#include "planner.h"
#include "remap_check.h"
#include "terminal.h"
#include "tool_fs.h"
#include "tree.h"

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

std::string layoutNames(const std::vector<const layouts::Layout*>& found) {
  std::string names;
  for (const auto* layout : found)
    names += (names.empty() ? "" : " and ") + std::string(layout->name);
  return names;
}

namespace {

// The original of an IN replaced in place keeps its bytes under `backup`: a hard link, which
// never replaces a file, or where the file system has none a copy that refuses to.
bool keepOriginal(const fs::path& in, const fs::path& backup, const std::string& name,
                  std::string& error) {
  std::error_code code;
  fs::create_hard_link(in, backup, code);
  if (code && code != std::errc::file_exists) {
    code.clear();
    fs::copy_file(in, backup, fs::copy_options::none, code);
  }
  if (code) error = name + ": " + code.message() + "; IN stays as it was";
  return !code;
}

// What a run checks of OUT before any work, without creating anything: absent, or a regular file
// that may be replaced, and a directory that takes a new file.
std::string outputProblem(const FileJob& job, bool force, bool inPlace) {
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
    if (!inPlace && fs::equivalent(job.out, job.in, code)) return job.outName + ": is IN itself";
    if (!force) return job.outName + ": exists (--force replaces it)";
  }
  const fs::path dir = job.out.parent_path();
  if (!fs::is_directory(fs::status(dir, code)))
    return job.outName + ": directory " + dir.string() + ": " +
           (code ? code.message() : std::string("not a directory"));
  if (!sys::mayCreateIn(dir))
    return job.outName + ": cannot write in " + dir.string() + ": " + sys::errorText(errno);
  return {};
}

}  // namespace

void prepareContext(convert::ConverterContext& context, const UpgradeSettings& settings) {
  if (settings.remapCheck && settings.remapCheck->error().empty())
    context.setRemapText(settings.remapCheck->list().listText());
}

namespace {

using Route = std::vector<const layouts::Step*>;

// The plan as upgrade prints it before any work: IN, the route, what the remap file carries and
// where the result goes; -v adds the library's steps.
void showPlan(std::FILE* words, const FileJob& job, const Scan& scan, const layouts::Layout& to,
              const Route& route, const RemapCheck* remap, bool verbose) {
  std::fprintf(words, "plan for %s: %s%s, %s bytes, %s TMxlt records, to %s\n", job.inName.c_str(),
               describeLayout(*scan.layout).c_str(), scan.compressed() ? ", compressed" : "",
               grouped(scan.size).c_str(), grouped(tmxltRecords(scan)).c_str(),
               describeLayout(to).c_str());
  for (const auto& line : describeRoute(scan, route)) std::fprintf(words, "  %s\n", line.c_str());
  if (remap != nullptr && remap->error().empty()) {
    std::fprintf(words, "  remap file %s\n", remap->summary(tmxltBeforeCnvrt3(scan)).c_str());
    if (verbose) std::fprintf(words, "    %s\n", remap->details().c_str());
  }
  const std::string destination = job.out == "-" ? std::string("standard output")
                                                 : job.outName + " once every step has succeeded";
  std::fprintf(words, "  IN is only read; the result goes to %s\n", destination.c_str());
  if (verbose) {
    std::fprintf(words, "  library steps, each on the bytes in memory:\n");
    for (const auto& line : describePlan(scan, route))
      std::fprintf(words, "    %s\n", line.c_str());
  }
  std::fflush(words);
}

// Why the route's remap file refuses IN (empty: it does not); a loss that --allow-loss lets
// through is still said, as a warning.
std::string remapRefusal(const FileJob& job, const UpgradeSettings& settings,
                         const layouts::Layout& to, const Scan& scan, const RemapCheck* remap) {
  if (!settings.remap)
    return job.inName + ": the route to " + std::string(to.name) +
           " runs cnvrt3, which takes the TMxlt records from a remap file; without one they "
           "would be lost. Name one with --remap FILE (" +
           exampleRemapPath() + " keeps every record where it is)";
  if (remap == nullptr) return {};
  const TmxltSource source = tmxltBeforeCnvrt3(scan);
  std::string refused = remap->refusal(source, settings.allowLoss);
  if (!refused.empty()) return refused;
  const std::string loss = remap->refusal(source, false);
  if (!loss.empty() && settings.verbosity != Verbosity::quiet)
    std::fprintf(stderr, "blockconv: warning: %s\n",
                 loss.substr(0, loss.find(". --allow-loss")).c_str());
  return {};
}

// OUT refused because it exists (and --force is not given), or for what it is.
FailureKind outputFailure(const FileJob& job, bool force) {
  std::error_code code;
  const bool exists = job.out != "-" && fs::is_regular_file(fs::symlink_status(job.out, code));
  return exists && !force && !fs::equivalent(job.out, job.in, code) ? FailureKind::exists
                                                                    : FailureKind::output;
}

// The route from IN's layout to --to's layout (the one of them that IN's steps reach, said when
// `tell`), or else to the newest layout reachable. Nothing, with the message, when no steps lead
// there.
std::optional<Route> chooseRoute(const FileJob& job, const UpgradeSettings& settings,
                                 const layouts::Layout& from, bool tell, std::string& error) {
  const auto targets = targetsOf(from, settings.to);
  auto route = planRoute(from, targets);
  if (!route) {
    error = job.inName + ": no steps lead from " + describeLayout(from) + " to " + settings.to +
            " ('blockconv steps' lists them)";
    return std::nullopt;
  }
  if (targets.size() > 1 && tell)
    std::fprintf(stderr,
                 "blockconv: %s: --to %s names the layouts %s; taking %s, the one its "
                 "steps reach\n",
                 job.inName.c_str(), settings.to.c_str(), layoutNames(targets).c_str(),
                 std::string(endOf(*route, from).name).c_str());
  return route;
}

// Hands the finished file to OUT, its buffer then given back to the context. In place, the
// original takes its second name first, and loses it again when OUT is not written. Nothing when
// OUT has the result; else the kind of the failure, with the message in `error`.
std::optional<FailureKind> deliver(const FileJob& job, Output& output, RunResult& run,
                                   convert::ConverterContext& context, const Backup* backup,
                                   std::string& error) {
  const auto recycle = [&] {
    if (run.result) context.recycle(std::move(*run.result));
    run.result.reset();
  };
  if (backup != nullptr && !keepOriginal(job.in, backup->path, backup->name, error)) {
    recycle();
    return FailureKind::exists;
  }
  const bool delivered = output.deliver(run.bytes(), error);
  recycle();
  if (delivered) return std::nullopt;
  if (backup != nullptr) {
    std::error_code code;
    fs::remove(backup->path, code);
  }
  return FailureKind::io;
}

}  // namespace

json upgradeOne(const FileJob& job, const UpgradeSettings& settings,
                convert::ConverterContext& context, bool printPlan, const Backup* backup) {
  json outcome = {{"input", job.inName}, {"output", job.outName}, {"ok", false}};
  const auto fail = [&](FailureKind kind, const std::string& error) {
    setFailure(outcome, kind, error);
    return outcome;
  };
  std::string error;
  // IN is read once, here; the route runs on these bytes in memory.
  const auto input = readInput(job.in, job.inName, kLargestBlockFile + 1, error);
  if (!input) return fail(FailureKind::input, error);
  const Scan scan = scanBytes(input->bytes);
  if (!scan.ok())
    return fail(FailureKind::input,
                job.inName + ": " + describeKind(scan.kind) + ": " + scan.reason);
  if (scan.layout == nullptr)
    return fail(FailureKind::input, job.inName + ": format " + hexFormat(scan.formatId) +
                                        " is of no layout the steps know: " + scan.mismatch);
  const layouts::Layout& from = *scan.layout;
  outcome["from"] = from.name;
  const bool talk = printPlan && settings.verbosity != Verbosity::quiet;
  const auto route = chooseRoute(job, settings, from, talk, error);
  if (!route) return fail(FailureKind::route, error);
  const layouts::Layout& to = endOf(*route, from);
  outcome["to"] = to.name;
  json steps = json::array({"decomp"});
  bool needsRemap = false;
  for (const auto* step : *route) {
    steps.push_back(step->name);
    needsRemap = needsRemap || step->needsRemapFile;
  }
  outcome["steps"] = steps;
  const RemapCheck* remap = needsRemap ? settings.remapCheck.get() : nullptr;
  const bool verbose = settings.verbosity == Verbosity::verbose;
  // With OUT "-" the result goes to standard output, with --json its JSON line: the words then go
  // to standard error.
  std::FILE* words = job.out == "-" || settings.json ? stderr : stdout;
  if (talk) showPlan(words, job, scan, to, *route, remap, verbose);
  // Everything a run checks before it writes, so that --dry-run answers as the run would.
  if (needsRemap) {
    const std::string refused = remapRefusal(job, settings, to, scan, remap);
    if (!refused.empty()) return fail(FailureKind::remap, refused);
  }
  if (settings.dryRun) {
    const std::string problem = outputProblem(job, settings.force, backup != nullptr);
    if (!problem.empty()) return fail(outputFailure(job, settings.force), problem);
    outcome["ok"] = true;
    return outcome;
  }
  OutputMode mode;
  mode.force = settings.force;
  mode.replacesIn = backup != nullptr;
  mode.sync = settings.sync;
  auto output = Output::prepare(job.out, *input, mode, error);
  if (!output) return fail(outputFailure(job, settings.force), error);
  RunOptions options;
  options.force = settings.skipLayoutChecks;
  options.remap = remap;
  options.allowLoss = settings.allowLoss;
  options.printSteps = verbose && printPlan;
  options.words = words;
  options.inName = job.inName;
  RunResult run = runRoute(input->bytes, scan, *route, options, context);
  if (!run.ok) return fail(FailureKind::step, run.error);
  const std::uint64_t bytes = run.finished->size;
  if (const auto failure = deliver(job, *output, run, context, backup, error))
    return fail(*failure, error);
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
  Report(std::size_t total, const UpgradeSettings& settings) : total_(total), settings_(settings) {
    bar_ = settings.verbosity != Verbosity::quiet && progressTerminal(2);
  }

  void add(const json& outcome) {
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
  // Some file failed, or was never tried (a stop).
  [[nodiscard]] bool anyFailed() const { return failed_ != 0 || reportedCount() < total_; }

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
      json summary = {{"total", total_},   {"converted", converted_}, {"skipped", skipped_},
                      {"failed", failed_}, {"not_tried", notTried},   {"seconds", seconds}};
      summary["stopped_by"] = signal != 0     ? json(signalName(signal))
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
    if (sys::isHangup(signal)) return "SIGHUP";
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
};

// A stop: the files being converted are finished and reported, no more are started. SIGINT,
// SIGTERM and SIGHUP stop the batch, which then ends by the same signal, after its summary; a
// second one ends it at once, its staging files removed (a thread that was just creating one
// leaves it to the next run for that OUT, which finds it by its name). Lock-free atomics, so
// that the handler may touch them.
std::atomic<int> stopRequested{0};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void requestStop(int signal) {
  if (stopRequested.exchange(1) != 0) endBySignal(signal);
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
  sys::catchAgain(signal, requestStop);
}

void catchStops() { sys::catchStopSignals(requestStop, true); }

// The batch itself: `settings.jobs` threads, each with a converter context of its own, take the
// files in order; the report takes one outcome at a time. The signal that stopped it is left in
// stopSignal.
int runBatch(const std::vector<FileJob>& jobs, const UpgradeSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  Report report(jobs.size(), settings);
  constexpr std::size_t kMostThreads = 256;
  // A dry run prints each file's plan: one file after another.
  const std::size_t count =
      settings.dryRun ? 1
                      : std::max<std::size_t>(
                            1, std::min<std::size_t>({settings.jobs, jobs.size(), kMostThreads}));
  std::mutex reporting;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failedStop{false};
  // The threads start work together, once every one of them has been tried: a thread that ran
  // out of files before the next was started would otherwise make how many start a matter of
  // timing.
  std::atomic<bool> allTried{false};
  const auto work = [&] {
    allTried.wait(false);
    convert::ConverterContext context;
    prepareContext(context, settings);
    while (stopRequested.load() == 0 && !failedStop.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) break;
      const json outcome = convertFile(jobs[i], settings, context, settings.dryRun);
      const std::lock_guard<std::mutex> held(reporting);
      report.add(outcome);
      if (!outcome.value("ok", false) && !settings.keepGoing) failedStop.store(true);
    }
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back(work);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "blockconv: %zu threads started of %zu: %s\n", threads.size() + 1, count,
                 error.what());
  }
  allTried = true;
  allTried.notify_all();
  work();
  for (std::thread& thread : threads) thread.join();
  bool synced = true;
  if (settings.sync && !settings.dryRun) {
    std::vector<fs::path> outs;
    outs.reserve(jobs.size());
    for (const FileJob& job : jobs) outs.push_back(job.out);
    std::string why;
    synced = syncFileSystems(outs, why);
    if (!synced) std::fprintf(stderr, "blockconv: %s\n", why.c_str());
  }
  report.finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                stopSignal.load());
  return report.anyFailed() || !synced ? 1 : 0;
}

}  // namespace

int upgradeMany(const std::vector<FileJob>& jobs, const UpgradeSettings& settings) {
  if (settings.sync) deferSync();  // flushed once at the end, by the batch itself
  catchStops();
  const int status = runBatch(jobs, settings);
  if (const int signal = stopSignal.load(); signal != 0) {
    // Every staging file is gone; the batch ends as the signal would have ended it.
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return status;
}

}  // namespace blockconv
