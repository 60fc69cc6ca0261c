#include "usage_messages.h"

#include <algorithm>

#include "docs.h"

namespace blockconv {
namespace {

// The fewest insertions, deletions and substitutions of a character that make `b` of `a`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The candidate nearest to `word`; the first of those equally near.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t distance = std::string::npos;
  for (const std::string& candidate : candidates) {
    const std::size_t d = editDistance(word, candidate);
    if (d < distance) {
      distance = d;
      best = candidate;
    }
  }
  return best;
}

// The first word of the command line that names no command or option, with the message for it;
// empty when every word is known (the parser's complaint is another).
std::string unknownWord(CLI::App& app, const std::vector<std::string>& args) {
  CLI::App* command = nullptr;
  const auto known = [&](const std::string& name) -> const CLI::Option* {
    if (command != nullptr)
      if (const CLI::Option* option = command->get_option_no_throw(name)) return option;
    return app.get_option_no_throw(name);
  };
  const auto unknownOption = [&](const std::string& name) {
    std::vector<std::string> names = optionNames(app);
    if (command != nullptr) {
      const auto own = optionNames(*command);
      names.insert(names.end(), own.begin(), own.end());
    }
    const std::string where = command != nullptr ? " " + command->get_name() : std::string();
    return "unknown option '" + name + "'" + (command != nullptr ? " of" + where : "") +
           "; did you mean '" + nearest(name, names) + "'? ('blockconv" + where +
           " --help' lists them)";
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option* option = known(name);
      if (option == nullptr) return unknownOption(name);
      if (option->get_items_expected_max() > 0 && name == arg) ++i;  // its value
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      // "-j4", "-j 4", "-qv"
      for (std::size_t at = 1; at < arg.size(); ++at) {
        const CLI::Option* option = known(std::string("-") + arg[at]);
        if (option == nullptr) return unknownOption(std::string("-") + arg[at]);
        if (option->get_items_expected_max() > 0) {
          if (at + 1 == arg.size()) ++i;
          break;
        }
      }
      continue;
    }
    if (command != nullptr) continue;  // an operand
    for (CLI::App* candidate : commands(app))
      if (candidate->check_name(arg)) command = candidate;
    if (command == nullptr) {
      std::vector<std::string> names;
      for (CLI::App* candidate : commands(app)) names.push_back(candidate->get_name());
      return "unknown command '" + arg + "'; did you mean '" + nearest(arg, names) +
             "'? ('blockconv --help' lists the commands)";
    }
  }
  return {};
}

// The parser's complaint in the tool's words.
std::string plainMessage(const CLI::ParseError& error, CLI::App& app) {
  const std::string text = error.what();
  const std::string command = [&] {
    for (CLI::App* sub : commands(app))
      if (sub->parsed()) return " " + sub->get_name();
    return std::string();
  }();
  const std::string help = " ('blockconv" + command + " --help')";
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      text == "A subcommand is required") {
    std::string names;
    for (CLI::App* sub : commands(app)) names += (names.empty() ? "" : ", ") + sub->get_name();
    return "a command is needed: " + names + " ('blockconv --help')";
  }
  if (const auto at = text.find(": At Most "); at != std::string::npos)
    return text.substr(0, at) + " is given more than once; it takes one value" + help;
  if (const auto at = text.find(" is required"); at != std::string::npos)
    return text.substr(0, at) + " is missing" + help;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)
    return "too many operands: " + text.substr(text.find(':') + 2) + help;
  if (const auto at = text.find(" excludes "); at != std::string::npos)
    return text.substr(0, at) + " and" + text.substr(at + 9) + " cannot be given together" + help;
  // Names and checks of the tool's own ("FILES: an empty file name") as they stand.
  return text + help;
}

}  // namespace

std::string usageMessage(const CLI::ParseError& error, CLI::App& app,
                         const std::vector<std::string>& args) {
  const std::string unknown = unknownWord(app, args);
  return unknown.empty() ? plainMessage(error, app) : unknown;
}

}  // namespace blockconv
