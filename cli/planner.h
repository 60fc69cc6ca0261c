// Routes over the registry's steps, and the run of a route inside the private directory: the
// expansion first, then each step with its input checked against the layout it reads and its
// output against the layout it writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "block_scan.h"
#include "layouts.h"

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

// The steps called `name` (cnvrt14 and cnvrt4 have one per type code).
std::vector<const Step*> stepsNamed(const std::string& name);

// One line per step of the route, the expansion first, in the user's terms: the step as
// `blockconv run` names it and the layouts it reads and writes.
std::vector<std::string> describeRoute(const Scan& in, const std::vector<const Step*>& route);
// The same in the library's terms, for -v: each function with its code and its work files.
std::vector<std::string> describePlan(const Scan& in, const std::vector<const Step*>& route);
std::string describeStep(const Step& step);

class RemapCheck;

struct RunOptions {
  bool force = false;            // run a step on an input of another layout
  bool haveRemapFile = false;    // "tm_data.c" is in the private directory
  // The remap file's list, checked again on the file that cnvrt3 reads before it runs.
  const RemapCheck* remap = nullptr;
  bool allowLoss = false;
  bool printSteps = false;       // a line per step done, on `words`
  std::FILE* words = stdout;
  std::string inName;            // IN as the user named it, at the head of every message
};

struct RunResult {
  bool ok = false;
  std::string error;             // names IN, the step and what is off
  std::filesystem::path result;  // in the private directory
  std::optional<Scan> finished;  // the scan of the result
};

// What may have made a library call fail that the library cannot say, for the end of a message:
// little space left where the work files are (the current directory), or a file size limit.
// Empty when neither is so.
std::string workSpaceNote();

// Expands `in` into the private directory (the current directory) and runs `route` on it. The
// finished file must have the layout of the route's last step (or `in`'s layout for an empty
// route).
RunResult runRoute(const std::filesystem::path& in, const Scan& scan,
                   const std::vector<const Step*>& route, const RunOptions& options);

}  // namespace blockconv
