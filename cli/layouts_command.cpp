// blockconv layouts: the layouts of the registry, each with its format id, its block lengths and
// the steps that read and write it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "block_scan.h"
#include "command.h"
#include "layouts.h"

namespace blockconv {
namespace {

namespace layouts = convert::layouts;

// A block's length as the layout allows it: fixed (with its alternate), a whole number of units
// up to a most, or any.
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

}  // namespace

Command layoutsCommand(CLI::App& app) {
  return {app.add_subcommand("layouts", "the layouts: format id, block lengths, steps"),
          listLayouts};
}

}  // namespace blockconv
