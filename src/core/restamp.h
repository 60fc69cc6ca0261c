// The restamp of a work file: a copy that changes only the file header's tag and format id.
// `cnvrt13` and `cnvrtbri` are this one operation with different format ids.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "conversion_frame.h"

namespace convert {

// Copies the work file chosen by `fromDecomp` to `path`, with the file header's blockTag written
// as 0, 0, 0 and its format id bytes (54, 55) as `formatId`, then deletes the work file. The work
// file stays when it is shorter than one header, when it names the same file as `path`, or when
// `path` was not written and closed in full.
void restampFile(const char* path, std::int32_t fromDecomp,
                 const std::array<std::uint8_t, 2>& formatId);

// The restamp of a work file's bytes in memory; no output when they are shorter than one header.
StepOutcome restampInMemory(ConverterContext& context, std::span<const std::uint8_t> bytes,
                            const std::array<std::uint8_t, 2>& formatId);

}  // namespace convert
