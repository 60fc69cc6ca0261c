// blockconv run STEP IN OUT: one conversion step of the registry, on IN of the layout it reads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block_scan.h"
#include "command.h"
#include "layouts.h"
#include "planner.h"
#include "remap_check.h"

namespace blockconv {
namespace {

namespace layouts = convert::layouts;

struct RunSettings {
  TwoFiles files;
  std::string step;
  std::optional<std::string> type;
  std::optional<std::string> remap;  // absolute once resolved
  std::string remapName;             // as the user wrote it
  bool force = false;                // replace an existing OUT
  bool skipLayoutChecks = false;     // run the step whatever IN's layout
  bool allowLoss = false;
  bool sync = false;

  void resolve() {
    files.resolve();
    if (!remap) return;
    remapName = *remap;
    remap = absolute(*remap).string();
  }
};

// Of the steps of one name, the first that reads IN's layout (`scan`); null when none does, and
// `off` says how IN differs from what the first of them reads.
const Step* stepReading(const Scan& scan, const std::vector<const Step*>& candidates,
                        std::string& off) {
  for (const Step* candidate : candidates) {
    const std::string why = layoutMismatch(scan, layouts::layout(candidate->from));
    if (why.empty()) return candidate;
    if (off.empty()) off = why;
  }
  return nullptr;
}

int runOne(const RunSettings& settings) {
  const TwoFiles& files = settings.files;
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
  std::string off;
  const Step* step = stepReading(scan, candidates, off);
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
    const std::string refused = remap->refusal(tmxltBeforeCnvrt3(scan), settings.allowLoss);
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

}  // namespace

Command runCommand(CLI::App& app, const std::string& exampleRemap) {
  auto settings = std::make_shared<RunSettings>();
  auto* command = app.add_subcommand("run", "one conversion step ('blockconv steps' lists them)");
  command->add_option("STEP", settings->step, "the step")->required();
  command->add_option("IN", settings->files.in, "block file of the layout the step reads")
      ->required()
      ->check(namedFile());
  command
      ->add_option("OUT", settings->files.out, "the result ('-': standard output, not a terminal)")
      ->required()
      ->check(namedFile());
  command
      ->add_option("--type", settings->type, "the type code (cnvrt14: 18 or 19; cnvrt4: 48 or 49)")
      ->option_text("CODE");
  command
      ->add_option("--remap", settings->remap, "the remap file for cnvrt3 (" + exampleRemap + ")")
      ->check(namedFile())
      ->option_text("FILE");
  command->add_flag("-f,--force", settings->force, "replace an existing OUT");
  command->add_flag("--skip-layout-checks", settings->skipLayoutChecks,
                    "run the step on an input of another layout");
  command->add_flag("--allow-loss", settings->allowLoss,
                    "cnvrt3: use a remap list that drops TMxlt records");
  command->add_flag("--sync", settings->sync, "flush OUT and its directory to disk");
  return {command, [settings] {
            settings->resolve();
            return runOne(*settings);
          }};
}

}  // namespace blockconv
