// The command line's own messages: a word that names no command or option answered with the
// nearest one, and the parser's other complaints in the tool's words.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace blockconv {

// What the tool says for `error`, the parser's complaint about `args` (argv as given).
std::string usageMessage(const CLI::ParseError& error, CLI::App& app,
                         const std::vector<std::string>& args);

}  // namespace blockconv
