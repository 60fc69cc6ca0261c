// `blockconv upgrade`: one file, or many converted by threads of this process, each taking the
// next file of the batch and running its route in memory with a converter context of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "converter_context.h"
#include "layouts.h"
#include "remap_check.h"
#include "safe_output.h"

namespace blockconv {

enum class Verbosity : std::uint8_t { quiet, normal, verbose };

struct UpgradeSettings {
  std::string to;                 // a layout; empty: the newest reachable
  bool force = false;             // replace an existing OUT
  bool skipLayoutChecks = false;  // run each step whatever its input's layout
  bool update = false;            // skip an IN whose OUT is up to date (cp -u)
  std::optional<std::string>
      inPlaceSuffix;  // set: each IN replaced, the original kept as IN+suffix
  bool dryRun = false;
  bool allowLoss = false;  // convert with a remap list that drops TMxlt records
  bool sync = false;       // every result and its directory flushed to disk
  Verbosity verbosity = Verbosity::normal;
  std::optional<std::filesystem::path> remap;  // the remap file, absolute
  std::string remapName;                       // and as the user named it
  // The remap file read and checked once for the whole run, shared read-only by its threads.
  std::shared_ptr<const RemapCheck> remapCheck;
  bool json = false;
  bool keepGoing = false;
  unsigned jobs = 1;
};

struct FileJob {
  std::filesystem::path in;   // absolute
  std::filesystem::path out;  // absolute, or "-"
  std::string inName;         // as the user wrote them
  std::string outName;
  bool makeParent = false;  // below --output-dir: OUT's directory is made when missing
};

// IN's original name with --in-place, given before the result replaces IN.
struct Backup {
  std::filesystem::path path;
  std::string name;  // as the user would write it
};

// A context for upgradeOne: the remap list of `settings` given to it, once.
void prepareContext(convert::ConverterContext& context, const UpgradeSettings& settings);

// Plans and runs the upgrade of one file; `printPlan` prints the plan and the result (unless
// quiet). The outcome as one JSON object: input, output, ok, from, to, steps, bytes, and on
// failure error (kind and message, outcome.h). The route runs in memory with `context`; with
// `backup` OUT is IN itself, replaced by the result once the original has its second name.
nlohmann::json upgradeOne(const FileJob& job, const UpgradeSettings& settings,
                          convert::ConverterContext& context, bool printPlan,
                          const Backup* backup = nullptr);

// "1.3 and 1.3o": the layouts that an ambiguous --to names.
std::string layoutNames(const std::vector<const convert::layouts::Layout*>& found);

// `value` as one line of JSON text. A name that is no UTF-8 shows its other characters, U+FFFD
// for each byte that is not, and beside it NAME_hex holds all its bytes in hexadecimal.
std::string dumpLine(const nlohmann::json& value);

// Many files, on `settings.jobs` threads. Returns the exit status.
int upgradeMany(const std::vector<FileJob>& jobs, const UpgradeSettings& settings);

}  // namespace blockconv
