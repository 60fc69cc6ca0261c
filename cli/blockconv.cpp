// blockconv: identify block files and carry them to newer layouts from a shell.
//
// Every library call runs inside a private directory of this process on work files of the tool's
// own (the library works on fixed names in the current directory and deletes its converters'
// inputs); IN is only read, and OUT is written at the end through a staging file renamed over
// it. Exit status: 0 done, 1 failed, 2 usage.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "block_scan.h"
#include "convert/convert.h"
#include "layouts.h"
#include "planner.h"
#include "remap_check.h"
#include "safe_output.h"
#include "upgrade.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace blockconv {
namespace layouts = convert::layouts;
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kVersion = "blockconv " CONVERT_VERSION;

int fail(const std::string& message) {
  std::fprintf(stderr, "blockconv: %s\n", message.c_str());
  return kExitFailed;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "blockconv: %s\n", message.c_str());
  return kExitUsage;
}

fs::path absolute(const std::string& path) {
  if (path == "-") return "-";
  std::error_code ignored;
  return fs::absolute(path, ignored);
}

// ---- identify

// The library's answers to the header questions it has checks for.
struct HeaderFlags {
  bool version50 = false;  // ck_vrsn: the version text reads 50 or more
  bool productId = false;  // ck_pbid: one of bytes 16..32 holds 4, 5 or 7
};

HeaderFlags headerFlags(const fs::path& path) {
  const std::string text = path.string();
  return {ck_vrsn(text.c_str()) == 1, ck_pbid(text.c_str()) == 1};
}

json identifyJson(const std::string& name, const Scan& scan, const HeaderFlags& flags) {
  json out = {{"file", name}};
  switch (scan.kind) {
    case ScanKind::unreadable: out["kind"] = "unreadable"; break;
    case ScanKind::notBlockFile: out["kind"] = "not a block file"; break;
    case ScanKind::truncated: out["kind"] = "truncated"; break;
    case ScanKind::blockFile: out["kind"] = "block file"; break;
  }
  if (!scan.reason.empty()) out["reason"] = scan.reason;
  out["size"] = scan.size;
  if (scan.formatId >= 0) {
    out["format_id"] = scan.formatId;
    out["compressed"] = scan.compressed();
    out["mark_offset"] = scan.markOffset;
    out["mark"] = scan.mark;
  }
  if (scan.ok()) {
    out["layout"] = scan.layout != nullptr ? json(scan.layout->name) : json(nullptr);
    if (scan.layout == nullptr) out["mismatch"] = scan.mismatch;
  }
  if (scan.formatId >= 0) {
    out["version_50"] = flags.version50;
    out["product_id"] = flags.productId;
  }
  json blocks = json::array();
  for (const FoundBlock& block : scan.blocks)
    blocks.push_back({{"name", block.name}, {"offset", block.offset}, {"length", block.length}});
  out["blocks"] = blocks;
  return out;
}

void identifyText(const std::string& name, const Scan& scan, const HeaderFlags& flags) {
  switch (scan.kind) {
    case ScanKind::unreadable:
      std::printf("%s: cannot be read: %s\n", name.c_str(), scan.reason.c_str());
      return;
    case ScanKind::notBlockFile:
      std::printf("%s: not a block file: %s\n", name.c_str(), scan.reason.c_str());
      return;
    case ScanKind::truncated:
      std::printf("%s: truncated: %s\n", name.c_str(), scan.reason.c_str());
      if (scan.formatId < 0) return;  // cut before the file header's fields
      break;
    case ScanKind::blockFile:
      if (scan.layout != nullptr)
        std::printf("%s: %s, %s\n", name.c_str(), describeLayout(*scan.layout).c_str(),
                    std::string(scan.layout->summary).c_str());
      if (scan.layout != nullptr) break;
      std::printf("%s: format %s, no known layout: %s\n", name.c_str(),
                    hexFormat(scan.formatId).c_str(), scan.mismatch.c_str());
      break;
  }
  std::printf("  compression  %s (mark byte %u at offset %u)\n",
              scan.compressed() ? "zero-run compressed" : "none", scan.mark, scan.markOffset);
  std::printf("  version 50+  %s\n  product id   %s\n", flags.version50 ? "yes" : "no",
              flags.productId ? "yes" : "no");
  std::printf("  %10s  %-8s  %s\n", "offset", "block", "length");
  for (const FoundBlock& block : scan.blocks)
    std::printf("  %10llu  %-8s  %u\n", static_cast<unsigned long long>(block.offset),
                std::string(block.name).c_str(), block.length);
}

int identify(const std::vector<std::string>& files, bool asJson) {
  if (std::count(files.begin(), files.end(), "-") > 1)
    return usage("-: standard input can be named once");
  int status = kExitOk;
  PrivateDir dir;
  std::vector<fs::path> paths;  // resolved before a copy of standard input enters the directory
  for (const std::string& name : files) paths.push_back(absolute(name));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i];
    fs::path path = paths[i];
    if (name == "-") {
      std::string error;
      const auto copy = dir.takeStandardInput(kLargestBlockFile + 1, error);
      if (!copy) return fail(error);
      path = *copy;
    }
    const Scan scan = scanFile(path);
    if (!scan.ok()) status = kExitFailed;
    const HeaderFlags flags = scan.formatId >= 0 ? headerFlags(path) : HeaderFlags{};
    if (asJson) {
      std::printf("%s\n", dumpLine(identifyJson(name, scan, flags)).c_str());
    } else {
      identifyText(name, scan, flags);
      if (&name != &files.back()) std::printf("\n");
    }
  }
  return status;
}

// ---- steps, layouts

int listSteps() {
  std::printf("    %-16s %-5s    %-5s %s\n", "step", "reads", "writes", "work files");
  for (std::size_t i = 0; i < layouts::kSteps.size(); ++i)
    std::printf("%2zu. %s\n", i + 1, describeStep(layouts::kSteps[i]).c_str());
  std::printf("Every route starts with decomp, which expands IN into \"decomp.0\".\n");
  return kExitOk;
}

std::string ruleText(const layouts::BlockRule& rule) {
  if (rule.fixed)
    return std::to_string(rule.length) +
           (rule.alternate != 0 ? "|" + std::to_string(rule.alternate) : std::string());
  if (rule.unit > 1) return "n*" + std::to_string(rule.unit) + "<=" + std::to_string(rule.maxLength);
  return "any";
}

int listLayouts() {
  for (const layouts::Layout& layout : layouts::kLayouts) {
    std::string readBy;
    std::string writtenBy;
    for (const auto& step : layouts::kSteps) {
      if (step.from == layout.id) readBy += (readBy.empty() ? "" : ", ") + std::string(step.name);
      if (step.to == layout.id) writtenBy += (writtenBy.empty() ? "" : ", ") + std::string(step.name);
    }
    std::printf("%-5s format %s, mark at byte %u, ATDbckup bias 0x%X: %s\n",
                std::string(layout.name).c_str(), hexFormat(layout.formatId).c_str(),
                layout.markOffset, layout.atdBias, std::string(layout.summary).c_str());
    std::string lengths;
    for (std::size_t i = 0; i < layouts::kBlockCount; ++i)
      lengths += std::string(i == 0 ? "" : " ") + std::string(layouts::kBlockNames[i]) + " " +
                 ruleText(layout.blocks[i]);
    std::printf("      %s\n      read by: %s; written by: %s\n", lengths.c_str(),
                readBy.empty() ? "-" : readBy.c_str(), writtenBy.empty() ? "-" : writtenBy.c_str());
  }
  return kExitOk;
}

// ---- expand, run

// IN and OUT as the user wrote them, and resolved before the tool enters its private directory.
struct TwoFiles {
  std::string in;
  std::string out;
  fs::path inPath;
  fs::path outPath;
  void resolve() {
    inPath = absolute(in);
    outPath = absolute(out);
  }
};

// Common checks of IN and OUT for a command that writes one file.
std::optional<Output> prepareOutput(const TwoFiles& files, const InputFile& in, bool force,
                                    bool sync, int& status) {
  std::string error;
  OutputMode mode;
  mode.force = force;
  mode.sync = sync;
  auto output = Output::prepare(files.outPath, in, mode, error);
  if (!output) status = fail(error);
  return output;
}

int expand(const TwoFiles& files, bool fillBB, const std::optional<std::string>& variantText,
           bool force, bool sync) {
  std::optional<long> variant;
  if (variantText && !(variant = parseNumber(*variantText)))
    return usage("--variant: " + *variantText + " is no number (decimal, or 0x and hex digits)");
  PrivateDir dir;
  std::string error;
  const auto input = readInput(files.inPath, files.in, kLargestBlockFile + 1, error);
  if (!input) return fail(error);
  int status = kExitOk;
  auto output = prepareOutput(files, *input, force, sync, status);
  if (!output) return status;
  if (dir.path().empty() && !dir.create(error)) return fail(error);
  const auto in = dir.place(*input, error);
  if (!in) return fail(error + workSpaceNote());
  const std::string inText = in->string();
  if (fillBB)
    dec2(inText.c_str());
  else
    decomp(inText.c_str(), static_cast<int32_t>(variant.value_or(ck_fmid(inText.c_str()))));
  const Scan result = scanFile("decomp.0");
  if (!result.ok() || result.compressed())
    return fail(files.in + ": the expansion is incomplete: " +
                (result.ok() ? "it still carries a compression mark" : result.reason) +
                workSpaceNote());
  if (!output->deliver(dir.path() / "decomp.0", error)) return fail(error);
  return kExitOk;
}

struct RunSettings {
  std::string step;
  std::optional<std::string> type;
  std::optional<std::string> remap;
  std::string remapName;  // as the user wrote it
  bool force = false;
  bool allowLoss = false;
  bool sync = false;
};

int runOne(const TwoFiles& files, const RunSettings& settings) {
  auto candidates = stepsNamed(settings.step);
  if (candidates.empty())
    return usage("no step named " + settings.step + " ('blockconv steps' lists them)");
  if (settings.type) {
    const auto type = parseNumber(*settings.type);
    if (!type) return usage("--type: " + *settings.type + " is no number");
    std::erase_if(candidates, [&](const Step* s) { return s->typeCode != *type; });
    if (candidates.empty())
      return usage(settings.step + " has no type code " + *settings.type);
  }
  PrivateDir dir;
  std::string error;
  const auto input = readInput(files.inPath, files.in, kLargestBlockFile + 1, error);
  if (!input) return fail(error);
  const Scan scan = scanBytes(input->bytes);
  if (!scan.ok())
    return fail(files.in + ": " + (scan.kind == ScanKind::truncated ? "truncated: " : "") +
                scan.reason);
  const Step* step = nullptr;
  std::string off;
  for (const Step* candidate : candidates) {
    const std::string why = layoutMismatch(scan, layouts::layout(candidate->from));
    if (why.empty()) {
      step = candidate;
      break;
    }
    if (off.empty()) off = why;
  }
  if (step == nullptr && !settings.force)
    return fail(files.in + ": " + settings.step + " reads layout " +
                std::string(layouts::layout(candidates.front()->from).name) + ": " + off +
                "; nothing written (--force runs it)");
  if (step == nullptr) step = candidates.front();
  if (step->needsRemapFile && !settings.remap)
    return fail(files.in + ": " + settings.step +
                " takes the TMxlt records from a remap file; without one they would be lost. "
                "Name one with --remap FILE");
  // The list is checked on IN itself, the file that cnvrt3 reads (after its expansion).
  std::optional<RemapCheck> remap;
  if (step->needsRemapFile) {
    remap.emplace(*settings.remap, settings.remapName);
    TmxltSource source = tmxltOf(scan);
    source.readLimits = true;  // the expansion clears the compression mark
    const std::string refused = remap->refusal(source, settings.allowLoss);
    if (!refused.empty()) return fail(refused);
  }
  int status = kExitOk;
  auto output = prepareOutput(files, *input, settings.force, settings.sync, status);
  if (!output) return status;
  if (dir.path().empty() && !dir.create(error)) return fail(error);
  const auto in = dir.place(*input, error);
  if (!in) return fail(error + workSpaceNote());
  if (remap) {
    if (!remap->writeCopy(dir.path() / kRemapFileName, error)) return fail(error);
    set_remap_dir(dir.path().string().c_str());
  }
  RunOptions options;
  options.force = settings.force;
  options.haveRemapFile = remap.has_value();
  options.remap = remap ? &*remap : nullptr;
  options.allowLoss = settings.allowLoss;
  options.inName = files.in;
  const RunResult run = runRoute(*in, scan, {step}, options);
  if (!run.ok) return fail(run.error);
  if (!output->deliver(run.result, error)) return fail(error);
  return kExitOk;
}

// ---- upgrade

struct UpgradeCommand {
  std::vector<std::string> files;
  std::optional<std::string> outputDir;
  std::optional<std::string> remap;
  std::optional<std::string> worker;
  UpgradeSettings settings;
};

int upgrade(UpgradeCommand& command, const std::vector<std::string>& arguments) {
  UpgradeSettings& settings = command.settings;
  if (!settings.to.empty() && layoutsNamed(settings.to).empty())
    return usage("--to: no layout " + settings.to + " ('blockconv layouts' lists them)");
  if (command.remap) {
    settings.remap = absolute(*command.remap);
    settings.remapName = *command.remap;
  }
  if (!command.outputDir) {
    if (command.files.size() != 2)
      return usage("upgrade takes IN and OUT, or IN... with --output-dir DIR");
    UpgradeSettings one = settings;
    PrivateDir dir;
    const FileJob job{absolute(command.files[0]), absolute(command.files[1]), command.files[0],
                      command.files[1]};
    const json outcome = upgradeOne(job, one, dir, true);
    // With OUT "-" standard output holds the result: the JSON line goes to standard error.
    if (settings.json)
      std::fprintf(job.out == "-" ? stderr : stdout, "%s\n", dumpLine(outcome).c_str());
    if (!outcome.value("ok", false)) return fail(outcome.value("error", std::string()));
    return kExitOk;
  }
  // Many files: each keeps its name in DIR.
  const fs::path dir = absolute(*command.outputDir);
  std::error_code code;
  if (!fs::is_directory(dir, code))
    return fail(*command.outputDir + ": " + (code ? code.message() : "not a directory"));
  std::vector<FileJob> jobs;
  std::set<std::string> names;
  for (const std::string& file : command.files) {
    const std::string name = fs::path(file).filename().string();
    if (file == "-") return usage("-: standard input is no input of a batch");
    if (!names.insert(name).second)
      return usage(file + ": a second input named " + name + " would have the same OUT");
    jobs.push_back({absolute(file), dir / name, file, (fs::path(*command.outputDir) / name).string()});
  }
  std::optional<std::pair<unsigned, unsigned>> worker;
  if (command.worker) {
    const auto slash = command.worker->find('/');
    const auto index = parseNumber(command.worker->substr(0, slash));
    const auto count = slash == std::string::npos ? std::nullopt
                                                  : parseNumber(command.worker->substr(slash + 1));
    if (!index || !count || *count == 0 || *index >= *count) return usage("--worker: malformed");
    worker = {static_cast<unsigned>(*index), static_cast<unsigned>(*count)};
  }
  return upgradeMany(jobs, settings, worker, arguments);
}

}  // namespace

int run(int argc, char** argv) {
  installCleanupHandlers();
  CLI::App app{"blockconv: identifies block files and carries them to newer layouts.\n"
               "IN is never changed; OUT is written only when the whole conversion succeeded.\n"
               "Exit status: 0 done, 1 failed, 2 usage."};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);

  // Every file name the user gives is checked for this.
  const CLI::Validator named(
      [](const std::string& name) {
        return name.empty() ? std::string("an empty file name") : std::string();
      },
      "", "named");

  std::vector<std::string> identifyFiles;
  bool identifyAsJson = false;
  auto* identifyCmd = app.add_subcommand(
      "identify", "the layout of each file, its blocks and its compression; exit 1 if any file is "
                  "not a readable block file");
  identifyCmd->alias("info");
  identifyCmd->add_option("FILE", identifyFiles, "block files")->required()->check(named);
  identifyCmd->add_flag("--json", identifyAsJson, "one JSON object per file, a line each");

  auto* stepsCmd = app.add_subcommand("steps", "the conversion steps: what each reads and writes");
  auto* layoutsCmd = app.add_subcommand("layouts", "the layouts: format id, block lengths, steps");

  TwoFiles expandFiles;
  bool fillBB = false;
  bool expandForce = false;
  std::optional<std::string> variant;
  auto* expandCmd = app.add_subcommand("expand", "expands a zero-run-compressed file");
  expandCmd->add_option("IN", expandFiles.in, "block file")->required()->check(named);
  expandCmd->add_option("OUT", expandFiles.out, "the expanded file ('-': standard output)")
      ->required()
      ->check(named);
  expandCmd->add_flag("--fill-bb", fillBB, "fill with 0xBB (dec2)");
  expandCmd->add_option("--variant", variant, "the variant code (default: IN's format id)");
  expandCmd->add_flag("--force", expandForce, "replace an existing OUT");
  bool expandSync = false;
  expandCmd->add_flag("--sync", expandSync, "flush OUT and its directory to disk");

  TwoFiles runFiles;
  RunSettings runSettings;
  auto* runCmd = app.add_subcommand("run", "one conversion step ('blockconv steps' lists them)");
  runCmd->add_option("STEP", runSettings.step, "the step")->required();
  runCmd->add_option("IN", runFiles.in, "block file of the layout the step reads")
      ->required()
      ->check(named);
  runCmd->add_option("OUT", runFiles.out, "the result ('-': standard output)")
      ->required()
      ->check(named);
  runCmd->add_option("--type", runSettings.type, "the type code (cnvrt14: 18 or 19; cnvrt4: 48 or 49)");
  runCmd->add_option("--remap", runSettings.remap, "the remap file for cnvrt3 (" + exampleRemapPath() + ")")
      ->check(named);
  runCmd->add_flag("--allow-loss", runSettings.allowLoss,
                   "cnvrt3: use a remap list that drops TMxlt records");
  runCmd->add_flag("--force", runSettings.force,
                   "run on an input of another layout; replace an existing OUT");
  runCmd->add_flag("--sync", runSettings.sync, "flush OUT and its directory to disk");

  UpgradeCommand upgradeCommand;
  auto& up = upgradeCommand.settings;
  std::string jobsText;
  auto* upgradeCmd = app.add_subcommand(
      "upgrade", "plans the route from IN's layout to the target and runs it; with --output-dir, "
                 "many files");
  upgradeCmd->add_option("FILES", upgradeCommand.files, "IN OUT, or IN... with --output-dir")
      ->required()
      ->check(named);
  upgradeCmd->add_option("--to", up.to, "the target layout (default: the newest reachable, 9.2)");
  upgradeCmd->add_option("--remap", upgradeCommand.remap,
                         "the remap file for a route through 3.0 (" + exampleRemapPath() + ")")
      ->check(named);
  upgradeCmd->add_flag("--allow-loss", up.allowLoss,
                       "use a remap list that drops TMxlt records");
  upgradeCmd->add_flag("--dry-run", up.dryRun,
                       "print the plan and check everything a run checks before it writes; "
                       "exit 1 on any problem");
  upgradeCmd->add_flag_callback("-q,--quiet", [&up] { up.verbosity = Verbosity::quiet; },
                                "errors only");
  upgradeCmd->add_flag_callback("-v,--verbose", [&up] { up.verbosity = Verbosity::verbose; },
                                "the library's calls and work files, and each step as it runs");
  upgradeCmd->add_flag("--force", up.force,
                       "run steps on inputs of another layout; replace existing outputs");
  upgradeCmd->add_flag("--sync", up.sync,
                       "flush every OUT and its directory to disk (a batch: once, at its end)");
  upgradeCmd->add_option("--output-dir", upgradeCommand.outputDir,
                         "convert every IN into this directory, under its own name")
      ->check(named);
  upgradeCmd->add_option("-j,--jobs", jobsText, "worker processes (default: the number of cores)");
  upgradeCmd->add_flag("--keep-going", up.keepGoing, "go on after a file failed");
  upgradeCmd->add_flag("--json", up.json,
                       "one JSON line per file (on standard error when OUT is '-')");
  upgradeCmd->add_option("--worker", upgradeCommand.worker)->group("");  // a child's share

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (identifyCmd->parsed()) return identify(identifyFiles, identifyAsJson);
  if (stepsCmd->parsed()) return listSteps();
  if (layoutsCmd->parsed()) return listLayouts();
  expandFiles.resolve();
  runFiles.resolve();
  if (runSettings.remap) {
    runSettings.remapName = *runSettings.remap;
    runSettings.remap = absolute(*runSettings.remap).string();
  }
  if (expandCmd->parsed()) return expand(expandFiles, fillBB, variant, expandForce, expandSync);
  if (runCmd->parsed()) return runOne(runFiles, runSettings);
  up.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (!jobsText.empty()) {
    const auto jobs = parseNumber(jobsText);
    if (!jobs || *jobs < 1 || *jobs > 256) return usage("-j: " + jobsText + " is no count of 1 to 256");
    up.jobs = static_cast<unsigned>(*jobs);
  }
  return upgrade(upgradeCommand, std::vector<std::string>(argv, argv + argc));
}

}  // namespace blockconv

int main(int argc, char** argv) {
  try {
    return blockconv::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "blockconv: %s\n", error.what());
    return 1;
  }
}
