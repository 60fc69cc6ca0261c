#include "batch.h"

#include <system_error>

#include "block_scan.h"
#include "outcome.h"
#include "planner.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace blockconv {
namespace {

// The layout that `scan`'s file is upgraded to, as upgradeOne plans it; null when there is none.
const Layout* targetOf(const Scan& scan, const UpgradeSettings& settings) {
  if (!scan.ok() || scan.layout == nullptr) return nullptr;
  if (settings.to.empty()) return &newestReachable(*scan.layout);
  const auto route = planRoute(*scan.layout, layoutsNamed(settings.to));
  if (!route) return nullptr;
  return route->empty() ? scan.layout : &convert::layouts::layout(route->back()->to);
}

// --update: OUT is a regular file no older than IN (cp -u), of the layout IN is upgraded to.
bool upToDate(const FileJob& job, const UpgradeSettings& settings) {
  std::error_code code;
  if (job.out == "-" || !fs::is_regular_file(fs::symlink_status(job.out, code))) return false;
  const auto outTime = fs::last_write_time(job.out, code);
  if (code) return false;
  const auto inTime = fs::last_write_time(job.in, code);
  if (code || outTime < inTime) return false;
  const Layout* target = targetOf(scanFile(job.in), settings);
  const Scan out = scanFile(job.out);
  return target != nullptr && out.ok() && out.layout == target;
}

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

json skippedOutcome(const FileJob& job) {
  return {{"input", job.inName},
          {"output", job.outName},
          {"ok", true},
          {"skipped", true},
          {"status", "skipped"}};
}

json convertInPlace(const FileJob& job, const UpgradeSettings& settings, PrivateDir& dir,
                    bool verbose) {
  const fs::path backup = job.in.string() + *settings.inPlaceSuffix;
  const std::string backupName = job.inName + *settings.inPlaceSuffix;
  // --update: an IN that has the layout it would be upgraded to is done.
  if (settings.update) {
    const Scan scan = scanFile(job.in);
    if (scan.ok() && scan.layout != nullptr && targetOf(scan, settings) == scan.layout)
      return skippedOutcome(job);
  }
  json outcome = {{"input", job.inName}, {"output", job.inName}, {"backup", backupName}};
  std::error_code code;
  if (fs::exists(fs::symlink_status(backup, code))) {
    setFailure(outcome, FailureKind::exists,
               backupName + ": exists; the original would be kept under this name");
    return outcome;
  }
  std::string error;
  if (dir.path().empty() && !dir.create(error)) {
    setFailure(outcome, FailureKind::io, error);
    return outcome;
  }
  // The result is first delivered into the private directory, then staged beside IN and
  // renamed over it once the original has its second name.
  const fs::path result = dir.path() / "in-place.0";
  fs::remove(result, code);
  FileJob intoDir = job;
  intoDir.out = result;
  intoDir.outName = job.inName;
  json converted = upgradeOne(intoDir, settings, dir, verbose);
  converted["output"] = job.inName;
  converted["backup"] = backupName;
  if (!converted.value("ok", false) || settings.dryRun) return converted;
  auto output = Output::prepare(job.in, fs::path(), true, error);
  if (!output) {
    fs::remove(result, code);
    setFailure(converted, FailureKind::output, error);
    return converted;
  }
  if (!keepOriginal(job.in, backup, backupName, error)) {
    fs::remove(result, code);
    setFailure(converted, FailureKind::exists, error);
    return converted;
  }
  if (!output->deliver(result, error)) {
    fs::remove(result, code);
    fs::remove(backup, code);
    setFailure(converted, FailureKind::io, error);
  }
  return converted;
}

}  // namespace

json convertFile(const FileJob& job, const UpgradeSettings& settings, PrivateDir& dir,
                 bool verbose) {
  if (settings.inPlaceSuffix) return convertInPlace(job, settings, dir, verbose);
  if (settings.update && upToDate(job, settings)) {
    if (verbose && settings.verbosity != Verbosity::quiet)
      std::fprintf(settings.json ? stderr : stdout, "%s: up to date, skipped\n",
                   job.outName.c_str());
    return skippedOutcome(job);
  }
  UpgradeSettings settingsHere = settings;
  // --update replaces an OUT that is older than IN or of another layout, as cp -u does.
  if (settings.update) settingsHere.force = true;
  // Below --output-dir the directories of a tree are made as its files need them.
  if (!settings.dryRun && job.makeParent) {
    std::error_code code;
    fs::create_directories(job.out.parent_path(), code);
  }
  return upgradeOne(job, settingsHere, dir, verbose);
}

}  // namespace blockconv
