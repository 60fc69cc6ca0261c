// What the tool's standard streams are connected to: binary output is not written to a terminal
// (as the compressors refuse to), and the progress bar is drawn only on a terminal that can show
// it. The tool prints no colour. Each system's answers are in tool_fs_posix.cpp and
// tool_fs_windows.cpp.
#pragma once

namespace blockconv {

[[nodiscard]] bool isTerminal(int fd);

// A terminal that takes the cursor controls of a progress bar (on Windows, none).
[[nodiscard]] bool progressTerminal(int fd);

}  // namespace blockconv
