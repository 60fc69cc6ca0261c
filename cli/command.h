// The commands of blockconv. Each lives in a file of its own (identify_command.cpp, ...) with its
// definition on the command line beside the code that runs it; main defines them in the order
// --help lists them and runs the one the command line names. Exit status: 0 done, 1 failed,
// 2 usage.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "safe_output.h"

namespace blockconv {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A command as main sees it: its subcommand, and what runs it once the command line is parsed.
struct Command {
  CLI::App* definition = nullptr;
  std::function<int()> run;
};

Command identifyCommand(CLI::App& app);
Command stepsCommand(CLI::App& app);
Command layoutsCommand(CLI::App& app);
Command expandCommand(CLI::App& app);
// `exampleRemap`: where the example remap file is, for the help of --remap.
Command runCommand(CLI::App& app, const std::string& exampleRemap);
Command upgradeCommand(CLI::App& app, const std::string& exampleRemap);

// "blockconv: MESSAGE" on standard error; each returns its exit status.
int fail(const std::string& message);
int usage(const std::string& message);

// `path` made absolute; "-" (standard input or output) stays as it is.
std::filesystem::path absolute(const std::string& path);

// The check of every file name the user gives: "an empty file name".
CLI::Validator namedFile();

// OUT "-" on a terminal: a block file is binary, and would only garble it (as the compressors
// refuse to write to one).
bool binaryToTerminal(const std::string& out);
inline constexpr const char* kBinaryToTerminal =
    "-: standard output is a terminal; a block file is binary (redirect it to a file or a pipe)";

// IN and OUT of a command that writes one file, as the user wrote them, and resolved.
struct TwoFiles {
  std::string in;
  std::string out;
  std::filesystem::path inPath;
  std::filesystem::path outPath;
  void resolve() {
    inPath = absolute(in);
    outPath = absolute(out);
  }
};

// The checks of OUT against IN before any work; on a refusal prints it and sets `status`.
std::optional<Output> prepareOutput(const TwoFiles& files, const InputFile& in, bool force,
                                    bool sync, int& status);

}  // namespace blockconv
