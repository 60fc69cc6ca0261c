// The built tool run as a user runs it: a line of sh, with its standard output and standard
// error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace convert::test {

struct ShellRun {
  int status = -1;  // the exit status; -1 when the shell ended by a signal
  std::string out;
  std::string err;
  [[nodiscard]] std::string all() const { return out + err; }
};

// A file's bytes as text; empty for a file that does not open.
[[nodiscard]] std::string readText(const std::filesystem::path& path);

// Runs `script` in sh, its output and errors going through two files in `captureDir`, which are
// removed afterwards.
[[nodiscard]] ShellRun runShell(const std::string& script, const std::filesystem::path& captureDir);

// The wait status of the child `pid` once it ends within `limit`; nullopt when it does not,
// and it is then killed and reaped.
[[nodiscard]] std::optional<int> waitWithin(pid_t pid, std::chrono::milliseconds limit);

// The null-terminated array of pointers that exec and posix_spawn take, into `strings`, which
// must outlive it.
[[nodiscard]] std::vector<char*> execArray(std::vector<std::string>& strings);

}  // namespace convert::test
