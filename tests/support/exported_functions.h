// The exported functions by name, each called with its arguments written as text, as the
// conformance vectors write them: paths and numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace convert::test {

using Arguments = std::vector<std::string>;

// True for the name of an exported converter (not an identification check).
[[nodiscard]] bool isExportedConverter(const std::string& name);

// Calls the converter `name`; its arguments as text.
std::int32_t callExport(const std::string& name, const Arguments& arguments);

}  // namespace convert::test
