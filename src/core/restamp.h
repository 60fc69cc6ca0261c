// The restamp of a work file: a copy that changes only the file header's tag and format id.
// `cnvrt13` and `cnvrtbri` are this one operation with different target layouts, which differ
// only in their format ids.
#pragma once

#include <cstdint>
#include <span>

#include "conversion_frame.h"
#include "layouts.h"

namespace convert {

// Copies the work file chosen by `fromDecomp` to `path`, with the file header's blockTag written
// as 0, 0, 0 and its format id bytes (54, 55) as `target`'s, then deletes the work file. The work
// file stays when it is shorter than one header, when it names the same file as `path`, or when
// `path` was not written and closed in full.
void restampFile(const char* path, std::int32_t fromDecomp, layouts::LayoutId target);

// The restamp of a work file's bytes in memory; no output when they are shorter than one header.
StepOutcome restampInMemory(ConverterContext& context, std::span<const std::uint8_t> bytes,
                            layouts::LayoutId target);

}  // namespace convert
