// The example original (example_files.h) carried by the library's own steps, in this process:
// the answers that the tool's tests compare its output with.
#pragma once

#include "block_file_builder.h"

namespace convert::test {

// How far the example original goes: to 2.0 by cnvrt1, to 1.2 by cnvrt2 and on to 1.4 by
// cnvrt14, to 3.0 through the remap, and along the chain to 8.5 or 9.2.
enum class ExampleRoute { to92, to14, to12, to20, to30, to85 };

// The file the steps of `route` write, run once per route in a temporary directory of their
// own; the library's state is left as it was.
[[nodiscard]] const Bytes& exampleThroughLibrary(ExampleRoute route);

}  // namespace convert::test
