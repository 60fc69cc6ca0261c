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
  const auto route = planRoute(*scan.layout, targetsOf(*scan.layout, settings.to));
  return route ? &endOf(*route, *scan.layout) : nullptr;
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

json skippedOutcome(const FileJob& job) {
  return {{"input", job.inName},
          {"output", job.outName},
          {"ok", true},
          {"skipped", true},
          {"status", "skipped"}};
}

json convertInPlace(const FileJob& job, const UpgradeSettings& settings,
                    convert::ConverterContext& context, bool verbose) {
  const Backup backup{job.in.string() + *settings.inPlaceSuffix,
                      job.inName + *settings.inPlaceSuffix};
  // --update: an IN that has the layout it would be upgraded to is done.
  if (settings.update) {
    const Scan scan = scanFile(job.in);
    if (scan.ok() && scan.layout != nullptr && targetOf(scan, settings) == scan.layout)
      return skippedOutcome(job);
  }
  json outcome = {{"input", job.inName}, {"output", job.inName}, {"backup", backup.name}};
  std::error_code code;
  if (fs::exists(fs::symlink_status(backup.path, code))) {
    setFailure(outcome, FailureKind::exists,
               backup.name + ": exists; the original would be kept under this name");
    return outcome;
  }
  // The result is staged beside IN and renamed over it once the original has its second name.
  FileJob inPlace = job;
  inPlace.out = job.in;
  inPlace.outName = job.inName;
  json converted = upgradeOne(inPlace, settings, context, verbose, &backup);
  converted["output"] = job.inName;
  converted["backup"] = backup.name;
  return converted;
}

}  // namespace

json convertFile(const FileJob& job, const UpgradeSettings& settings,
                 convert::ConverterContext& context, bool verbose) {
  if (settings.inPlaceSuffix) return convertInPlace(job, settings, context, verbose);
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
  return upgradeOne(job, settingsHere, context, verbose);
}

}  // namespace blockconv
