// Routes over the registry's steps, and the run of a route on bytes in memory: the expansion
// first, then each step with its input checked against the layout it reads and its output
// against the layout it writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "block_scan.h"
#include "converter_context.h"
#include "layouts.h"
#include "memory_file.h"

namespace blockconv {

using convert::layouts::Layout;
using convert::layouts::Step;

// A number as the tool reads it: decimal, or hexadecimal after "0x"; nothing else.
std::optional<long> parseNumber(const std::string& text);

// The layouts that `text` names: a layout's name ("9.2", "1.3o", "0x2B"), and every layout of
// the format id it reads as, a number or two bytes ("1.3" is (1 << 4) | 3, the host's 1.3 and
// the restamped original). Empty when none does.
std::vector<const Layout*> layoutsNamed(const std::string& text);

// The shortest route from `from` to any of `targets`; nothing when none leads there. A target
// equal to `from` gives an empty route.
std::optional<std::vector<const Step*>> planRoute(const Layout& from,
                                                  const std::vector<const Layout*>& targets);

// The newest layout reachable from `from` (the highest format id), `from` itself included.
const Layout& newestReachable(const Layout& from);
// The layouts an upgrade to `to` (--to) may end in; with `to` empty, the newest reachable.
std::vector<const Layout*> targetsOf(const Layout& from, const std::string& to);
// The layout a route from `from` ends in.
const Layout& endOf(const std::vector<const Step*>& route, const Layout& from);

// The steps called `name` (cnvrt14 and cnvrt4 have one per type code).
std::vector<const Step*> stepsNamed(const std::string& name);

// One line per step of the route, the expansion first, in the user's terms: the step as
// `blockconv run` names it and the layouts it reads and writes.
std::vector<std::string> describeRoute(const Scan& in, const std::vector<const Step*>& route);
// The same in the library's terms, for -v: each function with its code and its work files.
std::vector<std::string> describePlan(const Scan& in, const std::vector<const Step*>& route);
std::string describeStep(const Step& step);

// Empty when an expansion wrote (`written`) a whole block file without a compression mark
// (`result`, the scan of what it wrote); else why it is incomplete.
std::string incompleteExpansion(bool written, const Scan& result);

class RemapCheck;

struct RunOptions {
  bool force = false;  // run a step on an input of another layout
  // The remap file's list, checked again on the bytes that cnvrt3 reads before it runs; the
  // context carries the same list. Null: a step that needs one is refused.
  const RemapCheck* remap = nullptr;
  bool allowLoss = false;
  bool printSteps = false;  // a line per step done, on `words`
  std::FILE* words = stdout;
  std::string inName;  // IN as the user named it, at the head of every message
};

struct RunResult {
  bool ok = false;
  std::string error;                          // names IN, the step and what is off
  std::optional<convert::ByteBuffer> result;  // the finished file, from the context's pool
  std::optional<Scan> finished;               // the scan of the result

  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return result ? std::span<const std::uint8_t>(result->data(), result->size())
                  : std::span<const std::uint8_t>();
  }
};

// Runs the expansion of `in` (IN's bytes, described by `scan`) and then `route` on the bytes in
// memory, with `context`'s state and remap list, each step's input checked against the layout it
// reads; nothing is written to any file. The finished file must have the layout of the route's
// last step (or `in`'s layout for an empty route). The caller gives the result's buffer back to
// the context (recycle) once it is written.
RunResult runRoute(std::span<const std::uint8_t> in, const Scan& scan,
                   const std::vector<const Step*>& route, const RunOptions& options,
                   convert::ConverterContext& context);

}  // namespace blockconv
