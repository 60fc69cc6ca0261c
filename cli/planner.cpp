#include "planner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "remap_check.h"
#include "steps.h"

namespace blockconv {
namespace layouts = convert::layouts;
namespace {

// The results of a complete cnvrt14 or cnvrt4: their number-table pass, 3, or 48 and 47 when
// the table was reset to its defaults.
constexpr int32_t kTableKept = 3;

// cnvrt14 and cnvrt4 have a step per type code.
bool onePerTypeCode(const Step& step) {
  return step.kind == layouts::StepKind::twoPath &&
         (step.name == "cnvrt14" || step.name == "cnvrt4");
}

// Runs one step on `input`; on failure says what the exported functions would have left.
std::optional<convert::StepOutcome> runOneStep(const Step& step,
                                               std::span<const std::uint8_t> input,
                                               convert::ConverterContext& context,
                                               std::string& error) {
  convert::RegistryStepOutcome ran = convert::runStep(step, input, context);
  convert::StepOutcome& outcome = ran.outcome;
  const bool written = outcome.output.has_value();
  if (outcome.complete && written) {
    if (onePerTypeCode(step) && outcome.exported() != kTableKept)
      std::fprintf(stderr,
                   "blockconv: %s: the number table had no room for its new entries and "
                   "was set to its defaults\n",
                   std::string(step.name).c_str());
    return std::move(outcome);
  }
  switch (step.kind) {
    case layouts::StepKind::restore:
    case layouts::StepKind::restamp:
      error = "wrote no complete result (its input \"decomp.0\" stayed)";
      break;
    case layouts::StepKind::format30:
      error = ran.stage == "algn3" ? "algn3 wrote no complete result (\"cnvrt3.0\" stayed)"
                                   : "wrote no complete \"cnvrt3.0\" (its input stayed)";
      break;
    case layouts::StepKind::twoPath:
      error = "returned " + std::to_string(outcome.exported()) + " and kept its source" +
              (written ? "" : " and wrote no result");
      break;
  }
  if (outcome.output) context.recycle(std::move(*outcome.output));
  return std::nullopt;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The layouts reached from `from` over the steps, in the order a breadth-first walk meets them
// (`from` first), each with the step that first led to it.
struct Reach {
  std::vector<layouts::LayoutId> order;
  std::array<const Step*, layouts::kLayoutCount> via{};
};

Reach reachFrom(const Layout& from) {
  Reach reach;
  std::array<bool, layouts::kLayoutCount> seen{};
  seen[static_cast<std::size_t>(from.id)] = true;
  reach.order.push_back(from.id);
  for (std::size_t next = 0; next < reach.order.size(); ++next) {
    const layouts::LayoutId at = reach.order[next];
    for (const Step& step : layouts::kSteps) {
      const auto to = static_cast<std::size_t>(step.to);
      if (step.from != at || seen[to]) continue;
      seen[to] = true;
      reach.via[to] = &step;
      reach.order.push_back(step.to);
    }
  }
  return reach;
}

}  // namespace

std::optional<long> parseNumber(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
  // At most seven digits, so that every number fits a long; the unsigned type takes no sign.
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  unsigned long value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return static_cast<long>(value);
}

std::vector<const Layout*> layoutsNamed(const std::string& text) {
  std::vector<const Layout*> found;
  for (const Layout& layout : layouts::kLayouts)
    if (lower(std::string(layout.name)) == lower(text)) found.push_back(&layout);
  std::optional<long> id;
  if (const auto dot = text.find('.'); dot != std::string::npos) {
    // "9.2": the two digits of a format id, each a decimal number below 16.
    const auto digit = [](const std::string& part) -> std::optional<long> {
      const bool decimal = std::all_of(part.begin(), part.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; });
      const auto value = decimal ? parseNumber(part) : std::nullopt;
      return value && *value <= 0xF ? value : std::nullopt;
    };
    const auto high = digit(text.substr(0, dot));
    const auto low = digit(text.substr(dot + 1));
    if (high && low) id = *high << 4 | *low;
  } else {
    id = parseNumber(text);
  }
  if (!id) return found;
  for (const Layout& layout : layouts::kLayouts)
    if (layout.formatId == *id && std::find(found.begin(), found.end(), &layout) == found.end())
      found.push_back(&layout);
  return found;
}

std::optional<std::vector<const Step*>> planRoute(const Layout& from,
                                                  const std::vector<const Layout*>& targets) {
  const Reach reach = reachFrom(from);
  const auto reached = std::find_if(reach.order.begin(), reach.order.end(), [&](auto at) {
    return std::any_of(targets.begin(), targets.end(),
                       [&](const Layout* t) { return t->id == at; });
  });
  if (reached == reach.order.end()) return std::nullopt;
  std::vector<const Step*> route;
  for (auto at = static_cast<std::size_t>(*reached); at != static_cast<std::size_t>(from.id);
       at = static_cast<std::size_t>(reach.via[at]->from))
    route.push_back(reach.via[at]);
  std::reverse(route.begin(), route.end());
  return route;
}

const Layout& newestReachable(const Layout& from) {
  const Layout* newest = &from;
  for (const layouts::LayoutId id : reachFrom(from).order)
    if (layouts::layout(id).formatId > newest->formatId) newest = &layouts::layout(id);
  return *newest;
}

std::vector<const Layout*> targetsOf(const Layout& from, const std::string& to) {
  if (to.empty()) return {&newestReachable(from)};
  return layoutsNamed(to);
}

const Layout& endOf(const std::vector<const Step*>& route, const Layout& from) {
  return route.empty() ? from : layouts::layout(route.back()->to);
}

std::vector<const Step*> stepsNamed(const std::string& name) {
  std::vector<const Step*> found;
  for (const Step& step : layouts::kSteps)
    if (step.name == name || (name == "algn3" && step.kind == layouts::StepKind::format30))
      found.push_back(&step);
  return found;
}

namespace {

// The step as `blockconv run` names it (with the algn3 it runs too, and where asked its type
// code), the layouts it reads and writes, and `tail`.
std::string stepLine(const Step& step, bool withTypeCode, const std::string& tail) {
  std::string name(step.name);
  if (step.kind == layouts::StepKind::format30) name += " + algn3";
  if (withTypeCode && onePerTypeCode(step)) name += " " + std::to_string(step.typeCode);
  char line[160];
  std::snprintf(line, sizeof line, "%-16s %-5s -> %-5s %s", name.c_str(),
                std::string(layouts::layout(step.from).name).c_str(),
                std::string(layouts::layout(step.to).name).c_str(), tail.c_str());
  return line;
}

}  // namespace

std::string describeStep(const Step& step) {
  return stepLine(step, true, std::string(step.workFiles));
}

namespace {

// "  1. " before each line.
void numberLines(std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    lines[i] = std::string(number.size() < 2 ? 1 : 0, ' ') + number + ". " + lines[i];
  }
}

// What a step does to the file beyond its layout, where the user would want to know.
const char* stepNote(const Step& step) {
  switch (step.kind) {
    case layouts::StepKind::format30:
      return "TMxlt records laid out by the remap file";
    case layouts::StepKind::restamp:
      return "only the file header changes";
    case layouts::StepKind::restore:
    case layouts::StepKind::twoPath:
      break;
  }
  return "";
}

}  // namespace

std::vector<std::string> describeRoute(const Scan& in, const std::vector<const Step*>& route) {
  std::vector<std::string> lines;
  char line[160];
  const std::string layout = in.layout != nullptr ? std::string(in.layout->name) : "?";
  std::snprintf(
      line, sizeof line, "%-16s %-5s        %s", "expand", layout.c_str(),
      in.compressed() ? "the zero-run code expanded" : "stored uncompressed: taken as it is");
  lines.emplace_back(line);
  for (const Step* step : route) {
    lines.push_back(stepLine(*step, false, stepNote(*step)));
    while (lines.back().back() == ' ') lines.back().pop_back();
  }
  numberLines(lines);
  return lines;
}

std::vector<std::string> describePlan(const Scan& in, const std::vector<const Step*>& route) {
  std::vector<std::string> lines;
  char line[160];
  std::snprintf(line, sizeof line, "%-16s %-5s        IN -> \"decomp.0\" (%s)",
                ("decomp " + std::to_string(in.formatId)).c_str(),
                in.layout != nullptr ? std::string(in.layout->name).c_str() : "?",
                in.compressed() ? "expanded" : "stored uncompressed: copied");
  lines.emplace_back(line);
  for (const Step* step : route) lines.push_back(describeStep(*step));
  numberLines(lines);
  return lines;
}

std::string incompleteExpansion(bool written, const Scan& result) {
  if (written && result.ok() && !result.compressed()) return {};
  return "the expansion is incomplete: " + (!written      ? std::string("nothing was written")
                                            : result.ok() ? "it still carries a compression mark"
                                                          : result.reason);
}

namespace {

// What the remap list gives each TMxlt block of cnvrt3's result.
using Carried = std::array<TmxltCarry, kTmxltBlocks>;

// Why `step` does not run on `current` (empty: it runs). For the step that reads the remap
// file, the list is checked again on what the route gives it, and `carried` says what it gives
// each TMxlt block.
std::string stepRefusal(const Step& step, const Scan& current, const RunOptions& options,
                        std::optional<Carried>& carried) {
  const Layout& from = layouts::layout(step.from);
  if (!options.force) {
    const std::string off = layoutMismatch(current, from);
    if (!off.empty())
      return std::string(step.name) + " reads layout " + std::string(from.name) +
             "; its input differs: " + off + " (--skip-layout-checks runs it)";
  }
  if (!step.needsRemapFile) return {};
  if (options.remap == nullptr)
    return std::string(step.name) + " needs a remap file (--remap FILE)";
  const std::string refused = options.remap->refusal(tmxltOf(current), options.allowLoss);
  if (!refused.empty()) return std::string(step.name) + ": " + refused;
  carried = options.remap->carry(tmxltOf(current));
  return {};
}

// The TMxlt blocks as the check worked them out, or the accounting of what was lost is wrong.
std::string carryMismatch(const Step& step, const Scan& result, const Carried& carried) {
  for (std::size_t i = 0; i < kTmxltBlocks; ++i) {
    const std::uint32_t found = tmxltOf(result).lengths[i];
    if (found != carried[i].written)
      return std::string(step.name) + " wrote " + std::string(layouts::kBlockNames[i]) + " of " +
             grouped(found) + " bytes, where the remap list gives " + grouped(carried[i].written);
  }
  return {};
}

}  // namespace

RunResult runRoute(std::span<const std::uint8_t> in, const Scan& scan,
                   const std::vector<const Step*>& route, const RunOptions& options,
                   convert::ConverterContext& context) {
  RunResult run;
  const std::string head = options.inName + ": ";
  // The bytes of the step in hand: IN's own, then each step's output, given back to the
  // context's pool once the next step has read it.
  std::optional<convert::ByteBuffer> held;
  const auto bytes = [&]() -> std::span<const std::uint8_t> {
    return held ? std::span<const std::uint8_t>(held->data(), held->size()) : in;
  };
  const auto take = [&](convert::StepOutcome&& outcome) {
    if (held) context.recycle(std::move(*held));
    held = std::move(outcome.output);
  };
  take(convert::steps::decomp(in, context, scan.formatId));
  Scan current;
  if (held) current = scanBytes(bytes());
  if (options.printSteps)
    std::fprintf(options.words, "  done: decomp %d: IN expanded, %s bytes\n", scan.formatId,
                 grouped(current.size).c_str());
  const Layout* expected = scan.layout;
  const auto failed = [&](std::string error) {
    if (held) context.recycle(std::move(*held));
    run.error = std::move(error);
    return std::move(run);
  };
  if (const std::string why = incompleteExpansion(held.has_value(), current); !why.empty())
    return failed(head + "decomp: " + why);
  for (const Step* step : route) {
    const Layout& from = layouts::layout(step->from);
    std::optional<Carried> carried;
    const std::string refused = stepRefusal(*step, current, options, carried);
    if (!refused.empty()) return failed(head + refused);
    std::string why;
    auto outcome = runOneStep(*step, bytes(), context, why);
    if (!outcome) return failed(head + std::string(step->name) + " failed: " + why);
    take(std::move(*outcome));
    current = scanBytes(bytes());
    if (carried) {
      const std::string lost = carryMismatch(*step, current, *carried);
      if (!lost.empty()) return failed(head + lost);
    }
    if (options.printSteps)
      std::fprintf(options.words, "  done: %s, %s -> %s: %s bytes\n",
                   std::string(step->name).c_str(), std::string(from.name).c_str(),
                   std::string(layouts::layout(step->to).name).c_str(),
                   grouped(current.size).c_str());
    expected = &layouts::layout(step->to);
  }
  // The result counts only when it has the layout the route leads to.
  if (expected != nullptr) {
    const std::string off = layoutMismatch(current, *expected);
    if (!off.empty())
      return failed(
          head + (route.empty() ? std::string("decomp") : std::string(route.back()->name)) +
          " wrote a file that is not of layout " + std::string(expected->name) + ": " + off);
  }
  run.ok = true;
  run.result = std::move(held);
  run.finished = std::move(current);
  return run;
}

}  // namespace blockconv
