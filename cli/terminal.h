// What the tool's standard streams are connected to: binary output is not written to a terminal
// (as the compressors refuse to), and the progress bar is drawn only on a terminal that can show
// it. The tool prints no colour.
#pragma once

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace blockconv {

inline bool isTerminal(int fd) {
#ifdef _WIN32
  return ::_isatty(fd) != 0;
#else
  return ::isatty(fd) != 0;
#endif
}

// A terminal that takes the cursor controls of a progress bar: not TERM=dumb, nor TERM unset.
inline bool progressTerminal(int fd) {
#ifdef _WIN32
  static_cast<void>(fd);
  return false;
#else
  const char* term = std::getenv("TERM");
  return isTerminal(fd) && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
#endif
}

}  // namespace blockconv
