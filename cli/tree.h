// The inputs of a batch and where each one's result goes: files named on the command line (OUT
// under their own name), the files below directories with -r (each under its path below the
// directory it was found in), the paths listed in a file with --files-from (each under the
// listed path), or IN itself with --in-place.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "upgrade.h"

namespace blockconv {

struct BatchInputs {
  std::vector<std::string> files;  // as the user wrote them
  bool recursive = false;
  std::optional<std::string> filesFrom;  // "-": standard input
  bool nulSeparated = false;
  std::optional<std::string> outputDir;  // unset with --in-place
};

// The jobs, in the order given (a directory's files sorted by path). Nothing when a name cannot
// be used or two inputs would land on one OUT: `error` says why, naming both.
std::optional<std::vector<FileJob>> gatherJobs(const BatchInputs& inputs, std::string& error);

}  // namespace blockconv
