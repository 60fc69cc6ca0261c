#include "command.h"

#include <cstdio>
#include <system_error>

#include "terminal.h"

namespace blockconv {

namespace fs = std::filesystem;

int fail(const std::string& message) {
  std::fprintf(stderr, "blockconv: %s\n", message.c_str());
  return kExitFailed;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "blockconv: %s\n", message.c_str());
  return kExitUsage;
}

fs::path absolute(const std::string& path) {
  if (path == "-") return "-";
  std::error_code ignored;
  return fs::absolute(path, ignored);
}

CLI::Validator namedFile() {
  return {[](const std::string& name) {
            return name.empty() ? std::string("an empty file name") : std::string();
          },
          "", "named"};
}

bool binaryToTerminal(const std::string& out) { return out == "-" && isTerminal(1); }

std::optional<Output> prepareOutput(const TwoFiles& files, const InputFile& in, bool force,
                                    bool sync, int& status) {
  std::string error;
  OutputMode mode;
  mode.force = force;
  mode.sync = sync;
  auto output = Output::prepare(files.outPath, in, mode, error);
  if (!output) status = fail(error);
  return output;
}

}  // namespace blockconv
