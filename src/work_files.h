// The fixed-name work files through which the exported functions hand files to one another. The
// names are relative, so the files lie in the current directory of the host process.
#pragma once

#include <cstdint>

namespace convert {

inline constexpr const char* kDecompWorkFile = "decomp.0";  // written by the expanders
inline constexpr const char* kTempWorkFile = "temp.0";      // provided by the host

// The work file that a converter taking `fromDecomp` reads: "decomp.0" when the argument's low
// byte, as a signed character, is 1 (so 257 counts as 1), "temp.0" for every other value.
[[nodiscard]] constexpr const char* workFileFor(std::int32_t fromDecomp) {
  return static_cast<std::int8_t>(fromDecomp) == 1 ? kDecompWorkFile : kTempWorkFile;
}
static_assert(workFileFor(257) == kDecompWorkFile && workFileFor(256) == kTempWorkFile);

}  // namespace convert
