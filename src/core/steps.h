// Every step of the library on bytes in memory, for callers inside the build (the blockconv tool
// links the library statically): the converter of each exported function, run through the same
// code as the export, on an input over bytes given and an output with no file. The exported
// functions are the file-backed front of these steps.
//
// A step in memory mirrors its export on files, as the export runs when the input is the file
// that the export reads, its output and work files do not exist yet, and no file operation fails:
//
//   output    what the export's output file holds afterwards, partial outputs included: the
//             expansion's "decomp.0", cnvrt3's "cnvrt3.0", the caller's path of a restore, a
//             restamp, algn3 and a two-path converter. Nothing where the export leaves the
//             output as it was: a restamp whose input ends inside the file header, and a restore
//             whose first pass stops (its "restore.0" is no output; in memory it is not kept).
//   result    what the export returns: Result::done (0) for a complete step of an export that
//             deletes its input, the number table's status for cnvrt14 and cnvrt4, and
//             Result::failed (0) for a step that stopped. An input that cannot be deleted
//             (-1) has no counterpart in memory.
//   complete  the export would delete its input ("decomp.0" and "restore.0" for a restore, the
//             work file for a restamp and cnvrt3, "cnvrt3.0" for algn3, srcPath for a two-path
//             converter), that is, it wrote its output in full; for the expanders, which delete
//             nothing, every block was expanded, or the stored file copied to its end.
//
// The checks that only files have (the same file as input and output, a work file named as the
// output, a file that is no regular file) have no counterpart: the bytes are the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "conversion_frame.h"
#include "converter_context.h"
#include "layouts.h"

namespace convert {

// A step on the bytes of its input (the file its export reads), with the export's integer
// argument: variantCode for decomp, typeCode for cnvrt14 and cnvrt4; fromDecomp for the restamps
// and cnvrt3, which in memory has nothing to choose; none for the others.
using InMemoryStep = StepOutcome(std::span<const std::uint8_t> input, ConverterContext& context,
                                 std::int32_t argument);
using StepFunction = InMemoryStep*;

// The steps, one per exported converter, each defined beside its export; the second names
// (convert1, convert2) share their step with cnvrt1 and cnvrt2.
namespace steps {
InMemoryStep decomp, dec2, cnvrt1, cnvrt2, cnvrt13, cnvrtbri, cnvrt3, algn3, cnvrt14, cnvrt4,
    cnvrt41, cnvrt5, cnvrt6, cnvrt61, cnvrt70, cnvrtx10, cnvrtx15, cnvrtx20, cnvrtx21, cnvrtx22;
}  // namespace steps

// The converters under the names of their exported functions, as the layout registry names its
// steps.
struct StepEntry {
  std::string_view name;
  StepFunction run;
};

inline constexpr std::array kStepTable{
    StepEntry{"decomp", steps::decomp},     StepEntry{"dec2", steps::dec2},
    StepEntry{"cnvrt1", steps::cnvrt1},     StepEntry{"convert1", steps::cnvrt1},
    StepEntry{"cnvrt2", steps::cnvrt2},     StepEntry{"convert2", steps::cnvrt2},
    StepEntry{"cnvrt13", steps::cnvrt13},   StepEntry{"cnvrtbri", steps::cnvrtbri},
    StepEntry{"cnvrt3", steps::cnvrt3},     StepEntry{"algn3", steps::algn3},
    StepEntry{"cnvrt14", steps::cnvrt14},   StepEntry{"cnvrt4", steps::cnvrt4},
    StepEntry{"cnvrt41", steps::cnvrt41},   StepEntry{"cnvrt5", steps::cnvrt5},
    StepEntry{"cnvrt6", steps::cnvrt6},     StepEntry{"cnvrt61", steps::cnvrt61},
    StepEntry{"cnvrt70", steps::cnvrt70},   StepEntry{"cnvrtx10", steps::cnvrtx10},
    StepEntry{"cnvrtx15", steps::cnvrtx15}, StepEntry{"cnvrtx20", steps::cnvrtx20},
    StepEntry{"cnvrtx21", steps::cnvrtx21}, StepEntry{"cnvrtx22", steps::cnvrtx22},
};

// The step of an exported function's name; nothing for a name that is no converter.
[[nodiscard]] constexpr const StepEntry* stepNamed(std::string_view name) {
  for (const StepEntry& entry : kStepTable)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Every step of the layout registry has its converter; the 3.0 conversion has its second stage.
constexpr bool registryStepsKnown() {
  // A search of its own, not stepNamed(): GCC's sanitizer build cannot compare the pointer that
  // stepNamed() gives with null at compile time.
  const auto known = [](std::string_view name) {
    for (const StepEntry& entry : kStepTable)
      if (entry.name == name) return true;
    return false;
  };
  for (const layouts::Step& step : layouts::kSteps)
    if (!known(step.name)) return false;
  return known("algn3");
}
static_assert(registryStepsKnown());

// What a step of the layout registry leaves, and the converter it ended with.
struct RegistryStepOutcome {
  std::string_view stage;  // the exported function whose outcome this is
  StepOutcome outcome;
};

// A step of the layout registry on the bytes of its input: the expanded file ("decomp.0") for a
// restore, a restamp and the 3.0 conversion, srcPath for a two-path step; the step's typeCode as
// the registry gives it. The 3.0 conversion is both stages: algn3 runs on what cnvrt3 wrote when
// cnvrt3 completed, as the exported functions run on "cnvrt3.0"; otherwise the outcome is
// cnvrt3's (with its partial "cnvrt3.0"), where the exports, which cannot tell, would go on to
// run algn3 over that. The expansion that comes before a restore, a restamp and the 3.0
// conversion is a step of its own (steps::decomp, with the layout's format id).
[[nodiscard]] RegistryStepOutcome runStep(const layouts::Step& step,
                                          std::span<const std::uint8_t> input,
                                          ConverterContext& context);

}  // namespace convert
