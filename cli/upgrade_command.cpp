// blockconv upgrade: plans the route from IN's layout to the target and runs it, for IN and OUT,
// or for many files into --output-dir or in place (a batch, on threads: upgrade.h).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch.h"
#include "command.h"
#include "outcome.h"
#include "planner.h"
#include "tree.h"
#include "upgrade.h"

namespace blockconv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct UpgradeOptions {
  BatchInputs inputs;
  std::optional<std::string> to;
  std::optional<std::string> remap;
  std::string jobs;  // as the user wrote it; empty: the number of cores
  bool inPlace = false;
  std::string backupSuffix = ".orig";
  bool backupSuffixGiven = false;
  bool quiet = false;
  bool verbose = false;
  UpgradeSettings settings;
};

// -j: a number of 1 to 256 threads.
std::optional<unsigned> jobCount(const std::string& text) {
  const auto jobs = parseNumber(text);
  if (!jobs || *jobs < 1 || *jobs > 256) return std::nullopt;
  return static_cast<unsigned>(*jobs);
}

// The options of every form of upgrade, checked and taken into `command.settings`: the status
// of a usage error, or kExitOk.
int takeCommonOptions(UpgradeOptions& command) {
  UpgradeSettings& settings = command.settings;
  settings.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (!command.jobs.empty()) {
    const auto jobs = jobCount(command.jobs);
    if (!jobs) return usage("-j: " + command.jobs + " is no count of 1 to 256");
    settings.jobs = *jobs;
  }
  if (command.to) {
    if (command.to->empty())
      return usage("--to: an empty layout name ('blockconv layouts' lists them)");
    if (layoutsNamed(*command.to).empty())
      return usage("--to: no layout " + *command.to + " ('blockconv layouts' lists them)");
    settings.to = *command.to;
  }
  if (command.quiet && command.verbose) return usage("-q and -v: choose one");
  settings.verbosity = command.quiet     ? Verbosity::quiet
                       : command.verbose ? Verbosity::verbose
                                         : Verbosity::normal;
  if (command.remap) {
    settings.remap = absolute(*command.remap);
    settings.remapName = *command.remap;
    // Read and checked once for every file of the run.
    settings.remapCheck = std::make_shared<const RemapCheck>(*settings.remap, settings.remapName);
  }
  return kExitOk;
}

// IN OUT.
int upgradeOneFile(const UpgradeOptions& command) {
  const UpgradeSettings& settings = command.settings;
  const std::vector<std::string>& files = command.inputs.files;
  if (files.size() != 2)
    return usage("upgrade takes IN and OUT, or IN... with --output-dir DIR or --in-place");
  if (binaryToTerminal(files[1]) && !settings.dryRun) return usage(kBinaryToTerminal);
  convert::ConverterContext context;
  prepareContext(context, settings);
  const FileJob job{absolute(files[0]), absolute(files[1]), files[0], files[1]};
  const json outcome = convertFile(job, settings, context, settings.verbosity != Verbosity::quiet);
  // With OUT "-" standard output holds the result: the JSON line goes to standard error.
  if (settings.json)
    std::fprintf(job.out == "-" ? stderr : stdout, "%s\n", dumpLine(outcome).c_str());
  if (!outcome.value("ok", false)) return fail(failureMessage(outcome));
  return kExitOk;
}

// IN... into --output-dir, or each in place.
int upgradeBatch(UpgradeOptions& command) {
  UpgradeSettings& settings = command.settings;
  const BatchInputs& inputs = command.inputs;
  if (inputs.nulSeparated && !inputs.filesFrom) return usage("-0 is for the list of --files-from");
  if (command.backupSuffixGiven && !command.inPlace)
    return usage("--backup-suffix is for --in-place");
  if (command.inPlace) {
    if (command.backupSuffix.empty()) return usage("--backup-suffix: an empty suffix");
    settings.inPlaceSuffix = command.backupSuffix;
  } else if (!inputs.outputDir) {
    return usage("a batch needs --output-dir DIR (or --in-place)");
  }
  if (inputs.files.empty() && !inputs.filesFrom)
    return usage("upgrade: no input (name files, or --files-from FILE)");
  std::string error;
  auto jobs = gatherJobs(inputs, error);
  if (!jobs) return usage(error);
  if (const auto targets = layoutsNamed(settings.to);
      targets.size() > 1 && settings.verbosity != Verbosity::quiet)
    std::fprintf(stderr,
                 "blockconv: --to %s names the layouts %s; each file goes to the one its "
                 "steps reach\n",
                 settings.to.c_str(), layoutNames(targets).c_str());
  if (inputs.outputDir && !settings.dryRun) {
    // The output directory is made when it is missing (its parents too).
    std::error_code code;
    const fs::path dir = absolute(*inputs.outputDir);
    if (!fs::is_directory(dir, code) && !fs::create_directories(dir, code) &&
        !fs::is_directory(dir, code))
      return fail(*inputs.outputDir + ": " + (code ? code.message() : "not a directory"));
  }
  return upgradeMany(*jobs, settings);
}

int upgrade(UpgradeOptions& command) {
  if (const int status = takeCommonOptions(command); status != kExitOk) return status;
  const BatchInputs& inputs = command.inputs;
  const bool batch = inputs.outputDir || command.inPlace || inputs.recursive || inputs.filesFrom;
  return batch ? upgradeBatch(command) : upgradeOneFile(command);
}

}  // namespace

Command upgradeCommand(CLI::App& app, const std::string& exampleRemap) {
  auto options = std::make_shared<UpgradeOptions>();
  auto& up = options->settings;
  auto& inputs = options->inputs;
  auto* command = app.add_subcommand(
      "upgrade",
      "plans the route from IN's layout to the target and runs it; with --output-dir "
      "or --in-place, many files");
  command
      ->add_option("FILES", inputs.files,
                   "IN OUT, or IN... with --output-dir or --in-place (directories with -r)")
      ->check(namedFile());
  command->add_option("--to", options->to, "the target layout (default: the newest reachable, 9.2)")
      ->option_text("LAYOUT");
  command
      ->add_option("--remap", options->remap,
                   "the remap file for a route through 3.0 (" + exampleRemap + ")")
      ->check(namedFile())
      ->option_text("FILE");
  command->add_flag("--allow-loss", up.allowLoss, "use a remap list that drops TMxlt records");
  command->add_flag("--dry-run", up.dryRun,
                    "print the plan and check everything a run checks before it writes; "
                    "exit 1 on any problem");
  command->add_flag("-f,--force", up.force, "replace existing outputs");
  command->add_flag("--skip-layout-checks", up.skipLayoutChecks,
                    "run each step whatever its input's layout (the result must still have "
                    "the target's layout)");
  command->add_flag("--sync", up.sync,
                    "flush every OUT and its directory to disk (a batch: once, at its end)");
  command->add_flag("-u,--update", up.update,
                    "skip an IN whose OUT exists, is not older and has the target layout (with "
                    "--in-place: an IN of the target layout); "
                    "replace an OUT that is older or of another layout");
  auto* outputDir =
      command
          ->add_option("--output-dir", inputs.outputDir,
                       "convert every IN into this directory (made when missing), under its own "
                       "name, its path below a directory of -r, or its listed path")
          ->check(namedFile())
          ->option_text("DIR");
  command->add_flag("-r,--recursive", inputs.recursive, "take the files below each directory IN");
  command
      ->add_option("--files-from", inputs.filesFrom,
                   "take the inputs listed in FILE, one a line ('-': standard input)")
      ->check(namedFile())
      ->option_text("FILE");
  command->add_flag("-0,--null", inputs.nulSeparated,
                    "the list of --files-from is separated by NUL bytes (find -print0)");
  command
      ->add_flag("--in-place", options->inPlace,
                 "replace each IN by its result, keeping the original as IN plus the "
                 "backup suffix")
      ->excludes(outputDir);
  auto* backupSuffix =
      command
          ->add_option("--backup-suffix", options->backupSuffix,
                       "the suffix of the original's name with --in-place (default .orig)")
          ->option_text("SUF");
  command
      ->add_option("-j,--jobs", options->jobs,
                   "threads converting files at once (default: the number of cores)")
      ->option_text("N");
  command->add_flag("--keep-going", up.keepGoing, "go on after a file failed");
  command->add_flag("--json", up.json,
                    "one JSON line per file and a summary line (on standard error when OUT "
                    "is '-')");
  command->add_flag("-q,--quiet", options->quiet, "print errors only");
  command->add_flag("-v,--verbose", options->verbose, "print each step and each file done");
  return {command, [options, backupSuffix] {
            options->backupSuffixGiven = backupSuffix->count() != 0;
            return upgrade(*options);
          }};
}

}  // namespace blockconv
