#include "docs.h"

#include <sstream>

#include "outcome.h"

namespace blockconv {
namespace {

// Text as roff shows it: backslashes and dashes escaped, no line starting a request.
std::string roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    if (c == '\n') out += "\\&";
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

bool shown(const CLI::Option* option) { return !option->get_group().empty(); }

// "-j, --jobs N" as the option's synopsis.
std::string optionTitle(const CLI::Option* option) {
  std::string title;
  for (const auto& name : option->get_snames()) title += (title.empty() ? "-" : ", -") + name;
  for (const auto& name : option->get_lnames()) title += (title.empty() ? "--" : ", --") + name;
  if (option->get_items_expected_max() > 0) {
    std::string value = option->get_option_text();
    if (value.empty()) value = option->get_type_name();
    title += " " + value;
  }
  return title;
}

std::string commandSynopsis(CLI::App* command) {
  std::string synopsis = command->get_name() + " [options]";
  for (const CLI::Option* option : command->get_options())
    if (option->get_positional()) synopsis += " " + option->get_name(true);
  return synopsis;
}

constexpr const char* kJsonSection =
    R"(With \-\-json, upgrade prints one JSON object a line per file.
Every line has "input", "output" and "status": "converted", "skipped" (with "skipped": true, an
OUT that \-\-update found up to date) or "failed"; "ok" is false only for a failure.
A converted file's line adds "from", "to", "steps" and "bytes".
A failure's line adds "error": {"kind": KIND, "message": TEXT}, where KIND is one of:
)";

constexpr const char* kNamesSection =
    R"(A name that is not valid UTF\-8 shows in "input", "output" or "file" with U+FFFD for each
byte that is not, and beside it the same field with "_hex" appended (for example "input_hex")
holds all of the name's bytes in hexadecimal, from which the name is had back exactly:
.EX
jq \-r 'select(.input_hex) | .input_hex' record.jsonl | xxd \-r \-p
.EE
A batch ends with one line {"status": "summary", "summary": {...}} that counts "total",
"converted", "skipped", "failed" and "not_tried" (they add up to "total") and says in
"stopped_by" what stopped it early: "SIGINT", "SIGTERM", "SIGHUP", "failure", or null.
)";

const char* kindMeaning(FailureKind kind) {
  switch (kind) {
    case FailureKind::input:
      return "IN cannot be read, is no block file, or of no known layout";
    case FailureKind::route:
      return "no steps lead from IN's layout to the target";
    case FailureKind::remap:
      return "the route needs a remap file, or the one named cannot be used";
    case FailureKind::exists:
      return "OUT exists (\\-\\-force replaces it), or the backup of \\-\\-in\\-place does";
    case FailureKind::output:
      return "OUT cannot take the result (a directory, a link, IN itself, no such directory)";
    case FailureKind::step:
      return "a step failed, or its input or result is not of the layout expected";
    case FailureKind::io:
      return "reading or writing failed";
  }
  return "";
}

}  // namespace

std::vector<CLI::App*> commands(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

std::vector<std::string> optionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() || !shown(option)) continue;
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string manPage(CLI::App& app, const std::string& version) {
  std::ostringstream out;
  out << ".TH BLOCKCONV 1 \"\" \"" << roff(version) << "\" \"User Commands\"\n";
  out << ".SH NAME\nblockconv \\- identify block files and carry them to newer layouts\n";
  out << ".SH SYNOPSIS\n";
  for (CLI::App* command : commands(app))
    out << ".B blockconv\n" << roff(commandSynopsis(command)) << "\n.br\n";
  out << ".B blockconv\n\\-\\-help | \\-\\-version\n";
  out << ".SH DESCRIPTION\n" << roff(app.get_description()) << "\n";
  out << ".SH COMMANDS\n";
  for (CLI::App* command : commands(app)) {
    out << ".SS " << roff(command->get_name());
    for (const auto& alias : command->get_aliases()) out << " (or " << roff(alias) << ")";
    out << "\n" << roff(command->get_description()) << "\n";
    for (const CLI::Option* option : command->get_options()) {
      if (!shown(option) || option->get_lnames() == std::vector<std::string>{"help"}) continue;
      out << ".TP\n.B "
          << roff(option->get_positional() ? option->get_name(true) : optionTitle(option)) << "\n"
          << roff(option->get_description()) << "\n";
    }
  }
  out << ".SH OPTIONS\n";
  for (const CLI::Option* option : app.get_options())
    if (shown(option))
      out << ".TP\n.B " << roff(optionTitle(option)) << "\n"
          << roff(option->get_description()) << "\n";
  out << ".SH JSON\n" << kJsonSection;
  for (const FailureKind kind : kFailureKinds)
    out << ".TP\n.B " << kindName(kind) << "\n" << kindMeaning(kind) << "\n";
  out << ".PP\n" << kNamesSection;
  out << ".SH EXIT STATUS\n0 done (a batch: every file converted or up to date), 1 failed, 2 usage "
         "(nothing was tried). A batch stopped by SIGINT, SIGTERM or SIGHUP finishes the files in "
         "hand, prints its summary and then ends by that signal (a shell shows 128 plus its "
         "number).\n";
  out << ".SH ENVIRONMENT\n.TP\n.B TERM\nthe progress bar is drawn only on a terminal, and not "
         "when "
         "TERM is unset or \\(lqdumb\\(rq. blockconv prints no colour, so NO_COLOR changes "
         "nothing.\n";
  out << ".SH FILES\n.TP\n.I share/doc/convert/examples/tm_data.c\nthe example remap file, below "
         "the installation prefix: it keeps every TMxlt record where it is.\n";
  return out.str();
}

std::string bashCompletion(CLI::App& app,
                           const std::vector<std::pair<std::string, std::string>>& values) {
  std::ostringstream out;
  std::string names;
  for (CLI::App* command : commands(app)) {
    names += (names.empty() ? "" : " ") + command->get_name();
    for (const auto& alias : command->get_aliases()) names += " " + alias;
  }
  std::string global;
  for (const auto& name : optionNames(app)) global += (global.empty() ? "" : " ") + name;
  out << "# bash completion for blockconv, written by blockconv --generate-completion\n"
         "_blockconv() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local command= i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in -*) ;; *) command=${COMP_WORDS[i]}; break ;; esac\n"
         "  done\n"
         "  if [[ -z $command ]]; then\n"
         "    COMPREPLY=($(compgen -W '"
      << names << " " << global
      << "' -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case $prev in\n";
  for (const auto& [option, words] : values)
    if (option.rfind("--", 0) == 0)
      out << "    " << option << ") COMPREPLY=($(compgen -W '" << words
          << "' -- \"$cur\")); return ;;\n";
  out << "  esac\n"
         "  local options=\n"
         "  case $command in\n";
  for (CLI::App* command : commands(app)) {
    std::string pattern = command->get_name();
    for (const auto& alias : command->get_aliases()) pattern += "|" + alias;
    std::string options;
    for (const auto& name : optionNames(*command)) options += (options.empty() ? "" : " ") + name;
    out << "    " << pattern << ") options='" << options << "' ;;\n";
  }
  out << "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
  for (const auto& [word, words] : values)
    if (word.rfind("--", 0) != 0)
      out << "  elif [[ $command == run && $prev == run ]]; then\n"
             "    COMPREPLY=($(compgen -W '"
          << words << "' -- \"$cur\"))\n";
  out << "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _blockconv blockconv\n";
  return out.str();
}

}  // namespace blockconv
