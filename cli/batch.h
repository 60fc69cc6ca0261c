// The work on one file of a batch, apart from the driver that hands the files to the threads:
// the up-to-date test of --update, the replacement of IN with --in-place, and the conversion
// itself (upgradeOne). Its outcome is the file's JSON line: converted, skipped or failed with
// its kind (outcome.h).
#pragma once

#include <nlohmann/json.hpp>

#include "safe_output.h"
#include "upgrade.h"

namespace blockconv {

nlohmann::json convertFile(const FileJob& job, const UpgradeSettings& settings,
                           convert::ConverterContext& context, bool verbose);

}  // namespace blockconv
