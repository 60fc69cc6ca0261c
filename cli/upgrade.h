// `blockconv upgrade`: one file, or many converted by child processes that each take their share
// of the files one after another in one private directory of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layouts.h"
#include "safe_output.h"

namespace blockconv {

enum class Verbosity : std::uint8_t { quiet, normal, verbose };

struct UpgradeSettings {
  std::string to;  // a layout; empty: the newest reachable
  bool force = false;             // replace an existing OUT
  bool skipLayoutChecks = false;  // run each step whatever its input's layout
  bool update = false;            // skip an IN whose OUT is up to date (cp -u)
  std::optional<std::string> inPlaceSuffix;  // set: each IN replaced, the original kept as IN+suffix
  bool dryRun = false;
  bool allowLoss = false;  // convert with a remap list that drops TMxlt records
  bool sync = false;       // every result and its directory flushed to disk
  Verbosity verbosity = Verbosity::normal;
  std::optional<std::filesystem::path> remap;  // the remap file, absolute
  std::string remapName;                       // and as the user named it
  bool json = false;
  bool keepGoing = false;
  unsigned jobs = 1;
};

struct FileJob {
  std::filesystem::path in;  // absolute
  std::filesystem::path out;  // absolute, or "-"
  std::string inName;        // as the user wrote them
  std::string outName;
  bool makeParent = false;  // below --output-dir: OUT's directory is made when missing
};

// Plans and runs the upgrade of one file; `verbose` prints the plan and the result. The outcome
// as one JSON object: input, output, ok, from, to, steps, bytes, and on failure error (kind and
// message, outcome.h).
nlohmann::json upgradeOne(const FileJob& job, const UpgradeSettings& settings, PrivateDir& dir,
                          bool verbose);

// "1.3 and 1.3o": the layouts that an ambiguous --to names.
std::string layoutNames(const std::vector<const convert::layouts::Layout*>& found);

// `value` as one line of JSON text. A name that is no UTF-8 shows its other characters, U+FFFD
// for each byte that is not, and beside it NAME_hex holds all its bytes in hexadecimal.
std::string dumpLine(const nlohmann::json& value);

// Many files into `outputDir`. `worker` (index, count) is set in a child process, which
// converts its share and prints a JSON line per file. Returns the exit status.
int upgradeMany(const std::vector<FileJob>& jobs, const UpgradeSettings& settings,
                std::optional<std::pair<unsigned, unsigned>> worker,
                const std::vector<std::string>& arguments);

}  // namespace blockconv
