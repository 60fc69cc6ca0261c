// blockconv: identify block files and carry them to newer layouts from a shell.
//
// IN is read once into memory and every step of a route runs on those bytes through the library's
// in-memory steps; OUT is written once at the end through a staging file renamed over it. A
// batch runs on threads of this process. Exit status: 0 done, 1 failed, 2 usage.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch.h"
#include "block_scan.h"
#include "convert/convert.h"
#include "docs.h"
#include "header_checks.h"
#include "layouts.h"
#include "outcome.h"
#include "planner.h"
#include "remap_check.h"
#include "safe_output.h"
#include "steps.h"
#include "terminal.h"
#include "tree.h"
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

// The same checks on bytes in memory.
HeaderFlags headerFlags(std::span<const std::uint8_t> bytes) {
  convert::ConverterContext context;
  const convert::BufferScope buffers(context.pool());
  convert::InputFile version(bytes);
  convert::InputFile product(bytes);
  return {convert::newVersionText(version), convert::productIdMarked(product)};
}

json identifyJson(const std::string& name, const Scan& scan, const HeaderFlags& flags) {
  json out = {{"file", name}};
  switch (scan.kind) {
    case ScanKind::unreadable:
      out["kind"] = "unreadable";
      break;
    case ScanKind::notBlockFile:
      out["kind"] = "not a block file";
      break;
    case ScanKind::truncated:
      out["kind"] = "truncated";
      break;
    case ScanKind::blockFile:
      out["kind"] = "block file";
      break;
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
  for (const std::string& name : files) {
    Scan scan;
    HeaderFlags flags;
    if (name == "-") {
      // Standard input is read into memory, as far as a block file can reach.
      std::string error;
      const auto input = readInput("-", name, kLargestBlockFile + 1, error);
      if (!input) return fail(error);
      scan = scanBytes(input->bytes);
      if (scan.formatId >= 0) flags = headerFlags(input->bytes);
    } else {
      const fs::path path = absolute(name);
      scan = scanFile(path);
      if (scan.formatId >= 0) flags = headerFlags(path);
    }
    if (!scan.ok()) status = kExitFailed;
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
  if (rule.unit > 1)
    return "n*" + std::to_string(rule.unit) + "<=" + std::to_string(rule.maxLength);
  return "any";
}

int listLayouts() {
  // A step of two type codes (cnvrt14 18 and 19) is named once.
  const auto join = [](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? std::string("-") : list;
  };
  const auto addOnce = [](std::vector<std::string>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  for (const layouts::Layout& layout : layouts::kLayouts) {
    std::vector<std::string> readBy;
    std::vector<std::string> writtenBy;
    for (const auto& step : layouts::kSteps) {
      if (step.from == layout.id) addOnce(readBy, step.name);
      if (step.to == layout.id) addOnce(writtenBy, step.name);
    }
    std::printf("%-5s format %s, mark at byte %u, ATDbckup bias 0x%X: %s\n",
                std::string(layout.name).c_str(), hexFormat(layout.formatId).c_str(),
                layout.markOffset, layout.atdBias, std::string(layout.summary).c_str());
    std::string lengths;
    for (std::size_t i = 0; i < layouts::kBlockCount; ++i)
      lengths += std::string(i == 0 ? "" : " ") + std::string(layouts::kBlockNames[i]) + " " +
                 ruleText(layout.blocks[i]);
    std::printf("      %s\n      read by: %s; written by: %s\n", lengths.c_str(),
                join(readBy).c_str(), join(writtenBy).c_str());
  }
  return kExitOk;
}

// ---- expand, run

// IN and OUT as the user wrote them, and resolved.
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

// OUT "-" on a terminal: a block file is binary, and would only garble it (as the compressors
// refuse to write to one).
bool binaryToTerminal(const std::string& out) { return out == "-" && isTerminal(1); }
constexpr const char* kBinaryToTerminal =
    "-: standard output is a terminal; a block file is binary (redirect it to a file or a pipe)";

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

// The variant code as ck_fmid reads it from a file header: the format id's byte times 16 with
// the next byte, each -1 past the end, as a signed 16-bit number.
std::int32_t headerFormatId(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t at = convert::BlockHeader::formatId;
  const int high = at < bytes.size() ? bytes[at] : -1;
  const int low = at + 1 < bytes.size() ? bytes[at + 1] : -1;
  return static_cast<std::int16_t>(static_cast<std::int16_t>(high * 16) | low);
}

int expand(const TwoFiles& files, bool fillBB, const std::optional<std::string>& variantText,
           bool force, bool sync) {
  std::optional<long> variant;
  if (variantText && !(variant = parseNumber(*variantText)))
    return usage("--variant: " + *variantText + " is no number (decimal, or 0x and hex digits)");
  if (binaryToTerminal(files.out)) return usage(kBinaryToTerminal);
  std::string error;
  const auto input = readInput(files.inPath, files.in, kLargestBlockFile + 1, error);
  if (!input) return fail(error);
  int status = kExitOk;
  auto output = prepareOutput(files, *input, force, sync, status);
  if (!output) return status;
  convert::ConverterContext context;
  convert::StepOutcome expanded =
      fillBB ? convert::steps::dec2(input->bytes, context, 0)
             : convert::steps::decomp(
                   input->bytes, context,
                   static_cast<int32_t>(variant.value_or(headerFormatId(input->bytes))));
  Scan result;
  result.reason = "nothing was written";
  if (expanded.output) result = scanBytes(expanded.bytes());
  if (!result.ok() || result.compressed())
    return fail(files.in + ": the expansion is incomplete: " +
                (result.ok() ? "it still carries a compression mark" : result.reason));
  if (!output->deliver(expanded.bytes(), error)) return fail(error);
  return kExitOk;
}

struct RunSettings {
  std::string step;
  std::optional<std::string> type;
  std::optional<std::string> remap;
  std::string remapName;          // as the user wrote it
  bool force = false;             // replace an existing OUT
  bool skipLayoutChecks = false;  // run the step whatever IN's layout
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
    if (candidates.empty()) return usage(settings.step + " has no type code " + *settings.type);
  }
  if (binaryToTerminal(files.out)) return usage(kBinaryToTerminal);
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
  if (step == nullptr && !settings.skipLayoutChecks)
    return fail(files.in + ": " + settings.step + " reads layout " +
                std::string(layouts::layout(candidates.front()->from).name) + ": " + off +
                "; nothing written (--skip-layout-checks runs it)");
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
  convert::ConverterContext context;
  if (remap) context.setRemapText(remap->list().listText());
  RunOptions options;
  options.force = settings.skipLayoutChecks;
  options.remap = remap ? &*remap : nullptr;
  options.allowLoss = settings.allowLoss;
  options.inName = files.in;
  const RunResult run = runRoute(input->bytes, scan, {step}, options, context);
  if (!run.ok) return fail(run.error);
  if (!output->deliver(run.bytes(), error)) return fail(error);
  return kExitOk;
}

// ---- upgrade

struct UpgradeCommand {
  BatchInputs inputs;
  std::optional<std::string> to;
  std::optional<std::string> remap;
  bool inPlace = false;
  std::string backupSuffix = ".orig";
  bool backupSuffixGiven = false;
  bool quiet = false;
  bool verbose = false;
  UpgradeSettings settings;
};

int upgrade(UpgradeCommand& command) {
  UpgradeSettings& settings = command.settings;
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
  BatchInputs& inputs = command.inputs;
  const bool batch = inputs.outputDir || command.inPlace || inputs.recursive || inputs.filesFrom;
  if (!batch) {
    if (inputs.files.size() != 2)
      return usage("upgrade takes IN and OUT, or IN... with --output-dir DIR or --in-place");
    if (binaryToTerminal(inputs.files[1]) && !settings.dryRun) return usage(kBinaryToTerminal);
    convert::ConverterContext context;
    prepareContext(context, settings);
    const FileJob job{absolute(inputs.files[0]), absolute(inputs.files[1]), inputs.files[0],
                      inputs.files[1]};
    const json outcome =
        convertFile(job, settings, context, settings.verbosity != Verbosity::quiet);
    // With OUT "-" standard output holds the result: the JSON line goes to standard error.
    if (settings.json)
      std::fprintf(job.out == "-" ? stderr : stdout, "%s\n", dumpLine(outcome).c_str());
    if (!outcome.value("ok", false)) return fail(failureMessage(outcome));
    return kExitOk;
  }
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

// ---- the command line's own messages

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t distance = std::string::npos;
  for (const std::string& candidate : candidates) {
    const std::size_t d = editDistance(word, candidate);
    if (d < distance) {
      distance = d;
      best = candidate;
    }
  }
  return best;
}

std::vector<CLI::App*> allCommands(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

// The first word of the command line that names no command or option, with the message for it;
// empty when every word is known (the parser's complaint is another).
std::string unknownWord(CLI::App& app, const std::vector<std::string>& args) {
  CLI::App* command = nullptr;
  const auto known = [&](const std::string& name) -> const CLI::Option* {
    if (command != nullptr)
      if (const CLI::Option* option = command->get_option_no_throw(name)) return option;
    return app.get_option_no_throw(name);
  };
  const auto unknownOption = [&](const std::string& name) {
    std::vector<std::string> names = optionNames(app);
    if (command != nullptr) {
      const auto own = optionNames(*command);
      names.insert(names.end(), own.begin(), own.end());
    }
    const std::string where = command != nullptr ? " " + command->get_name() : std::string();
    return "unknown option '" + name + "'" + (command != nullptr ? " of" + where : "") +
           "; did you mean '" + nearest(name, names) + "'? ('blockconv" + where +
           " --help' lists them)";
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option* option = known(name);
      if (option == nullptr) return unknownOption(name);
      if (option->get_items_expected_max() > 0 && name == arg) ++i;  // its value
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      // "-j4", "-j 4", "-qv"
      for (std::size_t at = 1; at < arg.size(); ++at) {
        const CLI::Option* option = known(std::string("-") + arg[at]);
        if (option == nullptr) return unknownOption(std::string("-") + arg[at]);
        if (option->get_items_expected_max() > 0) {
          if (at + 1 == arg.size()) ++i;
          break;
        }
      }
      continue;
    }
    if (command != nullptr) continue;  // an operand
    for (CLI::App* candidate : allCommands(app))
      if (candidate->check_name(arg)) command = candidate;
    if (command == nullptr) {
      std::vector<std::string> names;
      for (CLI::App* candidate : allCommands(app)) names.push_back(candidate->get_name());
      return "unknown command '" + arg + "'; did you mean '" + nearest(arg, names) +
             "'? ('blockconv --help' lists the commands)";
    }
  }
  return {};
}

// The parser's complaint in the tool's words.
std::string plainMessage(const CLI::ParseError& error, CLI::App& app) {
  const std::string text = error.what();
  const std::string command = [&] {
    for (CLI::App* sub : allCommands(app))
      if (sub->parsed()) return " " + sub->get_name();
    return std::string();
  }();
  const std::string help = " ('blockconv" + command + " --help')";
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      text == "A subcommand is required") {
    std::string names;
    for (CLI::App* sub : allCommands(app)) names += (names.empty() ? "" : ", ") + sub->get_name();
    return "a command is needed: " + names + " ('blockconv --help')";
  }
  if (const auto at = text.find(": At Most "); at != std::string::npos)
    return text.substr(0, at) + " is given more than once; it takes one value" + help;
  if (const auto at = text.find(" is required"); at != std::string::npos)
    return text.substr(0, at) + " is missing" + help;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)
    return "too many operands: " + text.substr(text.find(':') + 2) + help;
  if (const auto at = text.find(" excludes "); at != std::string::npos)
    return text.substr(0, at) + " and" + text.substr(at + 9) + " cannot be given together" + help;
  // Names and checks of the tool's own ("FILES: an empty file name") as they stand.
  return text + help;
}

}  // namespace

int run(int argc, char** argv) {
  installCleanupHandlers();
  CLI::App app{
      "blockconv: identifies block files and carries them to newer layouts.\n"
      "IN is never changed (but by upgrade --in-place); OUT is written only when the "
      "whole conversion succeeded.\n"
      "Exit status: 0 done, 1 failed, 2 usage."};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  bool generateMan = false;
  bool generateCompletion = false;
  app.add_flag("--generate-man", generateMan)->group("");
  app.add_flag("--generate-completion", generateCompletion)->group("");

  // Every file name the user gives is checked for this.
  const CLI::Validator named(
      [](const std::string& name) {
        return name.empty() ? std::string("an empty file name") : std::string();
      },
      "", "named");

  std::vector<std::string> identifyFiles;
  bool identifyAsJson = false;
  auto* identifyCmd = app.add_subcommand(
      "identify",
      "the layout of each file, its blocks and its compression; exit 1 if any file is "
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
  expandCmd
      ->add_option("OUT", expandFiles.out,
                   "the expanded file ('-': standard output, not a terminal)")
      ->required()
      ->check(named);
  expandCmd->add_flag("--fill-bb", fillBB, "fill with 0xBB (dec2)");
  expandCmd->add_option("--variant", variant, "the variant code (default: IN's format id)")
      ->option_text("CODE");
  expandCmd->add_flag("-f,--force", expandForce, "replace an existing OUT");
  bool expandSync = false;
  expandCmd->add_flag("--sync", expandSync, "flush OUT and its directory to disk");

  // The example remap file's path, found once for both --remap helps.
  const std::string exampleRemap = exampleRemapPath();
  TwoFiles runFiles;
  RunSettings runSettings;
  auto* runCmd = app.add_subcommand("run", "one conversion step ('blockconv steps' lists them)");
  runCmd->add_option("STEP", runSettings.step, "the step")->required();
  runCmd->add_option("IN", runFiles.in, "block file of the layout the step reads")
      ->required()
      ->check(named);
  runCmd->add_option("OUT", runFiles.out, "the result ('-': standard output, not a terminal)")
      ->required()
      ->check(named);
  runCmd
      ->add_option("--type", runSettings.type,
                   "the type code (cnvrt14: 18 or 19; cnvrt4: 48 or 49)")
      ->option_text("CODE");
  runCmd
      ->add_option("--remap", runSettings.remap, "the remap file for cnvrt3 (" + exampleRemap + ")")
      ->check(named)
      ->option_text("FILE");
  runCmd->add_flag("-f,--force", runSettings.force, "replace an existing OUT");
  runCmd->add_flag("--skip-layout-checks", runSettings.skipLayoutChecks,
                   "run the step on an input of another layout");
  runCmd->add_flag("--allow-loss", runSettings.allowLoss,
                   "cnvrt3: use a remap list that drops TMxlt records");
  runCmd->add_flag("--sync", runSettings.sync, "flush OUT and its directory to disk");

  UpgradeCommand upgradeCommand;
  auto& up = upgradeCommand.settings;
  auto& inputs = upgradeCommand.inputs;
  std::string jobsText;
  auto* upgradeCmd = app.add_subcommand(
      "upgrade",
      "plans the route from IN's layout to the target and runs it; with --output-dir "
      "or --in-place, many files");
  upgradeCmd
      ->add_option("FILES", inputs.files,
                   "IN OUT, or IN... with --output-dir or --in-place (directories with -r)")
      ->check(named);
  upgradeCmd
      ->add_option("--to", upgradeCommand.to,
                   "the target layout (default: the newest reachable, 9.2)")
      ->option_text("LAYOUT");
  upgradeCmd
      ->add_option("--remap", upgradeCommand.remap,
                   "the remap file for a route through 3.0 (" + exampleRemap + ")")
      ->check(named)
      ->option_text("FILE");
  upgradeCmd->add_flag("--allow-loss", up.allowLoss, "use a remap list that drops TMxlt records");
  upgradeCmd->add_flag("--dry-run", up.dryRun,
                       "print the plan and check everything a run checks before it writes; "
                       "exit 1 on any problem");
  upgradeCmd->add_flag("-f,--force", up.force, "replace existing outputs");
  upgradeCmd->add_flag("--skip-layout-checks", up.skipLayoutChecks,
                       "run each step whatever its input's layout (the result must still have "
                       "the target's layout)");
  upgradeCmd->add_flag("--sync", up.sync,
                       "flush every OUT and its directory to disk (a batch: once, at its end)");
  upgradeCmd->add_flag("-u,--update", up.update,
                       "skip an IN whose OUT exists, is not older and has the target layout (with "
                       "--in-place: an IN of the target layout); "
                       "replace an OUT that is older or of another layout");
  auto* outputDirOption =
      upgradeCmd
          ->add_option("--output-dir", inputs.outputDir,
                       "convert every IN into this directory (made when missing), under its own "
                       "name, its path below a directory of -r, or its listed path")
          ->check(named)
          ->option_text("DIR");
  upgradeCmd->add_flag("-r,--recursive", inputs.recursive,
                       "take the files below each directory IN");
  upgradeCmd
      ->add_option("--files-from", inputs.filesFrom,
                   "take the inputs listed in FILE, one a line ('-': standard input)")
      ->check(named)
      ->option_text("FILE");
  upgradeCmd->add_flag("-0,--null", inputs.nulSeparated,
                       "the list of --files-from is separated by NUL bytes (find -print0)");
  upgradeCmd
      ->add_flag("--in-place", upgradeCommand.inPlace,
                 "replace each IN by its result, keeping the original as IN plus the "
                 "backup suffix")
      ->excludes(outputDirOption);
  auto* backupSuffixOption =
      upgradeCmd
          ->add_option("--backup-suffix", upgradeCommand.backupSuffix,
                       "the suffix of the original's name with --in-place (default .orig)")
          ->option_text("SUF");
  upgradeCmd
      ->add_option("-j,--jobs", jobsText,
                   "threads converting files at once (default: the number of cores)")
      ->option_text("N");
  upgradeCmd->add_flag("--keep-going", up.keepGoing, "go on after a file failed");
  upgradeCmd->add_flag("--json", up.json,
                       "one JSON line per file and a summary line (on standard error when OUT "
                       "is '-')");
  upgradeCmd->add_flag("-q,--quiet", upgradeCommand.quiet, "print errors only");
  upgradeCmd->add_flag("-v,--verbose", upgradeCommand.verbose,
                       "print each step and each file done");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      app.exit(error);  // --help, --version
      return kExitOk;
    }
    // The build asks for the manual page and the completion without a command.
    if (!generateMan && !generateCompletion) {
      const std::string unknown = unknownWord(app, std::vector<std::string>(argv, argv + argc));
      return usage(unknown.empty() ? plainMessage(error, app) : unknown);
    }
  }
  if (generateMan) {
    std::fputs(manPage(app, kVersion).c_str(), stdout);
    return kExitOk;
  }
  if (generateCompletion) {
    std::string names;
    for (const layouts::Layout& layout : layouts::kLayouts)
      names += (names.empty() ? "" : " ") + std::string(layout.name);
    std::string steps;
    for (const auto& step : layouts::kSteps)
      if (steps.find(std::string(step.name) + " ") == std::string::npos)
        steps += std::string(step.name) + " ";
    std::fputs(bashCompletion(app, {{"--to", names}, {"STEP", steps}}).c_str(), stdout);
    return kExitOk;
  }
  upgradeCommand.backupSuffixGiven = backupSuffixOption->count() != 0;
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
    if (!jobs || *jobs < 1 || *jobs > 256)
      return usage("-j: " + jobsText + " is no count of 1 to 256");
    up.jobs = static_cast<unsigned>(*jobs);
  }
  return upgrade(upgradeCommand);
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
