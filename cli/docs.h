// The manual page and the bash completion, written from the command definitions themselves, so
// that neither can say other than --help: the build runs `blockconv --generate-man` and
// `blockconv --generate-completion` and installs what they print.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace blockconv {

// The roff text of blockconv(1).
std::string manPage(CLI::App& app, const std::string& version);

// A bash completion script: the commands, each command's options, and the values that some
// options take (`values`: "--to" -> "9.2 8.5 ...", "STEP" -> the step names).
std::string bashCompletion(CLI::App& app,
                           const std::vector<std::pair<std::string, std::string>>& values);

// Every command of `app`, in the order they were defined (CLI11's get_subcommands() without a
// filter gives only the parsed ones).
std::vector<CLI::App*> commands(CLI::App& app);

// The options a user may give to `app` (hidden ones left out), each by its long names and its
// short names with their dashes.
std::vector<std::string> optionNames(const CLI::App& app);

}  // namespace blockconv
