// blockconv steps: the conversion steps of the registry, what each reads and writes.
#include <cstdio>

#include "command.h"
#include "layouts.h"
#include "planner.h"

namespace blockconv {
namespace {

namespace layouts = convert::layouts;

int listSteps() {
  std::printf("    %-16s %-5s    %-5s %s\n", "step", "reads", "writes", "work files");
  for (std::size_t i = 0; i < layouts::kSteps.size(); ++i)
    std::printf("%2zu. %s\n", i + 1, describeStep(layouts::kSteps[i]).c_str());
  std::printf("Every route starts with decomp, which expands IN into \"decomp.0\".\n");
  return kExitOk;
}

}  // namespace

Command stepsCommand(CLI::App& app) {
  return {app.add_subcommand("steps", "the conversion steps: what each reads and writes"),
          listSteps};
}

}  // namespace blockconv
