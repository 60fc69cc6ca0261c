// The fixed-name work files through which the exported functions hand files to one another. The
// names are relative, so the files lie in the current directory of the host process.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "block_file.h"

namespace convert {

inline constexpr const char* kDecompWorkFile = "decomp.0";    // written by the expanders
inline constexpr const char* kTempWorkFile = "temp.0";        // provided by the host
inline constexpr const char* kCnvrt3WorkFile = "cnvrt3.0";    // written by cnvrt3, read by algn3
inline constexpr const char* kRestoreWorkFile = "restore.0";  // a restore conversion's own

inline constexpr std::array<std::string_view, 4> kWorkFileNames{kDecompWorkFile, kTempWorkFile,
                                                                kCnvrt3WorkFile, kRestoreWorkFile};

// How far both stages of the 3.0 conversion step back after a block's name. "cnvrt3.0" takes
// TMbckup's header from the source header's byte 1 on, so its name stands at header byte 7
// there: TMbckup is found with 14, one less than the usual 15, in the source and in "cnvrt3.0".
[[nodiscard]] constexpr std::uint32_t cnvrt3BackStep(BlockIndex block) {
  return block == BlockIndex::tmbckup ? 14 : blockNameOf(block).backStep();
}
static_assert(cnvrt3BackStep(BlockIndex::tmbckup) == 14 &&
              cnvrt3BackStep(BlockIndex::tmxlt1) == 14);

// The work file that a converter taking `fromDecomp` reads: "decomp.0" when the argument's low
// byte, as a signed character, is 1 (so 257 counts as 1), "temp.0" for every other value.
[[nodiscard]] constexpr const char* workFileFor(std::int32_t fromDecomp) {
  return static_cast<std::int8_t>(fromDecomp) == 1 ? kDecompWorkFile : kTempWorkFile;
}
static_assert(workFileFor(257) == kDecompWorkFile && workFileFor(256) == kTempWorkFile);

}  // namespace convert
