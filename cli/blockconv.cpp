// blockconv: identify block files and carry them to newer layouts from a shell.
//
// IN is read once into memory and every step of a route runs on those bytes through the library's
// in-memory steps; OUT is written once at the end through a staging file renamed over it. A
// batch runs on threads of this process. Each command is defined and run in a file of its own
// (command.h); here are the options of the tool itself and the choice of the command.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "docs.h"
#include "layouts.h"
#include "remap_check.h"
#include "safe_output.h"
#include "usage_messages.h"

namespace blockconv {
namespace {

namespace layouts = convert::layouts;

constexpr const char* kVersion = "blockconv " CONVERT_VERSION;

// The values the completion offers for --to and for run's STEP: every layout, every step once.
std::vector<std::pair<std::string, std::string>> completionValues() {
  std::string names;
  for (const layouts::Layout& layout : layouts::kLayouts)
    names += (names.empty() ? "" : " ") + std::string(layout.name);
  std::string steps;
  for (const auto& step : layouts::kSteps)
    if (steps.find(std::string(step.name) + " ") == std::string::npos)
      steps += std::string(step.name) + " ";
  return {{"--to", names}, {"STEP", steps}};
}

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

  // The example remap file's path, found once for both --remap helps.
  const std::string exampleRemap = exampleRemapPath();
  const std::array defined = {identifyCommand(app),          stepsCommand(app),
                              layoutsCommand(app),           expandCommand(app),
                              runCommand(app, exampleRemap), upgradeCommand(app, exampleRemap)};

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      app.exit(error);  // --help, --version
      return kExitOk;
    }
    // The build asks for the manual page and the completion without a command.
    if (!generateMan && !generateCompletion)
      return usage(usageMessage(error, app, std::vector<std::string>(argv, argv + argc)));
  }
  if (generateMan) {
    std::fputs(manPage(app, kVersion).c_str(), stdout);
    return kExitOk;
  }
  if (generateCompletion) {
    std::fputs(bashCompletion(app, completionValues()).c_str(), stdout);
    return kExitOk;
  }
  for (const Command& command : defined)
    if (command.definition->parsed()) return command.run();
  return kExitUsage;  // the parser has made sure of a command
}

}  // namespace
}  // namespace blockconv

int main(int argc, char** argv) {
  try {
    return blockconv::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "blockconv: %s\n", error.what());
    return 1;
  }
}
