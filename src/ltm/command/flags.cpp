/*
 * Turns a command line into the global settings, a map of extra option values and, on failure or a
 * request for help, an error that main ends the process with. ParseCommandLine drives it:
 * ParseFlags walks the arguments and notes where password values lie, HidePasswords then
 * overwrites those bytes, and a companion without -p falls back to the environment. One table of
 * options serves both the parser and the usage text. Hiding must follow parsing, because the
 * parser's views point into argv itself.
 */
#include "ltm/command/flags.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/quote.h"
#include "ltm/command/ending.h"

namespace ltm {
namespace {

// Ties an option's name to the settings member it fills. The member pointer lets the parser write
// through it and the usage text read the default through it.
struct Option {
  std::string_view name;
  std::string Settings::*field;
  std::string_view help;
};

// In ascending order of names: the order of the usage text.
constexpr Option kOptions[] = {
    {"a", &Settings::host, "the host ip address."},
    {"f", &Settings::file, "specifies an alternative configuration file."},
    {"p", &Settings::password, "specifies the password of login host."},
    {"s", &Settings::sheet, "specifies the table name of the workbook."},
    {"u", &Settings::user, "specifies the username of login host."},
};

const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const ExtraOption* FindExtra(std::span<const ExtraOption> extras, std::string_view name) {
  for (const ExtraOption& option : extras) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// A switch's value: the truth values the parser knows, or nothing.
std::optional<bool> ParseTruth(std::string_view text) {
  // The match is exact, so spellings such as "yes" or "tRUE" give nothing, as does an empty text.
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// The value of kPasswordVariable, or null when it is not set.
const char* EnvironmentPassword() { return std::getenv(std::string(kPasswordVariable).c_str()); }

// A companion's command line without -p takes the password from the
// environment, when the variable is set; -p wins.
void TakePasswordFromEnvironment(const ParseOutcome& outcome, CommandKind kind) {
  // A recorded secret is the sign that -p was given. Even "-p=" with an empty value records one,
  // so it still wins over the environment.
  if (kind != CommandKind::kCompanion || !outcome.secrets.empty()) return;
  if (const char* password = EnvironmentPassword()) MutableSettings().password = password;
}

ParseOutcome Failure(std::string message) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::kError;
  outcome.message = std::move(message);
  return outcome;
}

}  // namespace

bool SwitchIsOn(const ExtraValues& options, std::string_view name) {
  auto value = options.find(name);
  // Relies on ParseFlags storing a switch as "true" or "false", however it was typed. A switch
  // that was not given counts as off.
  return value != options.end() && value->second == "true";
}

bool PasswordFromEnvironment(const Settings& settings) {
  const char* password = EnvironmentPassword();
  return password != nullptr && settings.password == password;
}

// Settings are written as each option is read, so an error further on leaves the earlier ones
// changed.
ParseOutcome ParseFlags(std::span<const std::string_view> args, Settings& settings,
                        std::span<const ExtraOption> extras, Leftovers leftovers) {
  ParseOutcome outcome;
  size_t i = 0;
  bool after_dashes = false;
  while (i < args.size()) {
    std::string_view arg = args[i];
    // An empty argument and a lone "-" are non-options too, and end the options without being
    // consumed.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      after_dashes = true;
      ++i;
      break;
    }
    size_t dashes = arg[1] == '-' ? 2 : 1;
    std::string_view name = arg.substr(dashes);
    // Refuses forms such as "---s" and "-=x". The "--" terminator was handled above.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Failure("bad flag syntax: " + std::string(arg));
    }
    size_t this_arg = i++;
    size_t value_offset = 0;
    bool has_value = false;
    std::string_view value;
    // Splits at the first "=", so a value may itself contain one. For "--p=abc", dashes is 2 and
    // eq is 1, which gives the value "abc" at offset 4 of the argument. The value must be taken
    // before the name is shortened.
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      value_offset = dashes + eq + 1;
      name = name.substr(0, eq);
      has_value = true;
    }
    const Option* option = FindOption(name);
    // The five settings are looked up first, so an extra option cannot replace one of them.
    const ExtraOption* extra = option == nullptr ? FindExtra(extras, name) : nullptr;
    if (option == nullptr && extra == nullptr) {
      // Tested only after both lookups, so a command may define an option of this name itself.
      // Help returns at once, before leftovers and required options are checked.
      if (name == "h" || name == "help") {
        outcome.kind = ParseOutcome::kHelp;
        return outcome;
      }
      return Failure("flag provided but not defined: -" + std::string(name));
    }
    if (extra != nullptr && extra->is_switch) {
      // A switch never takes the next argument: "-json false" is the switch
      // on, and parsing ends at "false".
      std::optional<bool> on = has_value ? ParseTruth(value) : true;
      if (!on) {
        return Failure("invalid boolean value " + base::Quote(value) + " for -" +
                       std::string(name) + ": parse error");
      }
      // Stores one spelling for all accepted ones: "-json=T" and "-json" both give "true".
      outcome.extras[std::string(name)] = *on ? "true" : "false";
      continue;
    }
    size_t value_arg = this_arg;
    if (!has_value) {
      if (i >= args.size()) {
        return Failure("flag needs an argument: -" + std::string(name));
      }
      value_arg = i;
      // The next argument is the value whatever it looks like: "-s -a" sets the sheet to "-a". For
      // "-p abc" the secret is then the second argument at offset 0.
      value = args[i++];
    }
    if (extra != nullptr) {
      if (extra->check != nullptr) {
        if (std::optional<std::string> cause = extra->check(value)) {
          return Failure("invalid value " + base::Quote(value) + " for flag -" +
                         std::string(name) + ": " + *cause);
        }
      }
      outcome.extras[std::string(name)] = std::string(value);
      continue;
    }
    settings.*(option->field) = std::string(value);
    if (option->field == &Settings::password) {
      // Each occurrence is recorded, not just the last that wins, so that "-p one -p two" has both
      // values hidden.
      outcome.secrets.push_back({value_arg, value_offset});
    }
  }
  // A "--" with nothing after it passes, since only an argument left over is refused.
  if (leftovers == Leftovers::kRefused && i < args.size()) {
    return Failure(after_dashes ? "arguments after \"--\" are not read: " + base::Quote(args[i])
                                : "argument " + base::Quote(args[i]) + " is not an option");
  }
  for (const ExtraOption& extra : extras) {
    // Tests presence, not content: a required option given an empty value passes, unless its own
    // check refused it.
    if (extra.required && !outcome.extras.contains(extra.name)) {
      return Failure("flag -" + std::string(extra.name) + " is required");
    }
  }
  return outcome;
}

std::string UsageText(std::string_view program_path, std::span<const ExtraOption> extras) {
  struct Entry {
    std::string_view name;
    std::string_view type_word;
    std::string_view help;
    std::string default_value;
  };
  // A fresh object supplies the defaults, because the global settings may already hold parsed
  // values when an error prints this text.
  const Settings defaults;
  std::vector<Entry> entries;
  for (const Option& option : kOptions) {
    entries.push_back({option.name, "string", option.help, defaults.*(option.field)});
  }
  for (const ExtraOption& extra : extras) {
    entries.push_back({extra.name, extra.type_word, extra.help, ""});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name < b.name; });

  std::string text = "Usage of " + std::string(program_path) + ":\n";
  for (const Entry& entry : entries) {
    text += "  -";
    text += entry.name;
    if (!entry.type_word.empty()) {
      text += ' ';
      text += entry.type_word;
    }
    text += "\n    \t";
    text += entry.help;
    if (!entry.default_value.empty())
      text += " (default " + base::Quote(entry.default_value) + ")";
    text += '\n';
  }
  return text;
}

void HidePasswords(const ParseOutcome& outcome, int argc, char** argv) {
  for (const ParseOutcome::Secret& secret : outcome.secrets) {
    size_t index = secret.arg + 1;  // argv[0] is the program path
    // Skips a position that argv does not hold, as when the outcome came from other arguments.
    if (index >= static_cast<size_t>(argc) || argv[index] == nullptr) continue;
    char* bytes = argv[index];
    size_t length = std::strlen(bytes);
    // An empty value, as in "-p=", starts at the terminator and leaves nothing to overwrite.
    if (secret.offset < length) {
      // Overwrites up to the terminator but not the terminator itself, so the argument keeps its
      // length.
      std::memset(bytes + secret.offset, 'x', length - secret.offset);
    }
  }
}

base::Result<ExtraValues> ParseCommandLine(int argc, char** argv,
                                           std::span<const ExtraOption> extras,
                                           CommandKind kind) {
  const Leftovers leftovers =
      kind == CommandKind::kCompanion ? Leftovers::kRefused : Leftovers::kIgnored;
  // A process started without even a program path has no arguments: it runs
  // with the built-in defaults, unless an option is required. There is no
  // path to show in a usage text.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    ParseOutcome outcome = ParseFlags({}, MutableSettings(), extras, leftovers);
    if (outcome.kind == ParseOutcome::kError) {
      return EndingError(outcome.message + "\n", {Ending::Report::kStderrText, 2});
    }
    TakePasswordFromEnvironment(outcome, kind);
    return std::move(outcome.extras);
  }
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ParseOutcome outcome = ParseFlags(args, MutableSettings(), extras, leftovers);
  switch (outcome.kind) {
    case ParseOutcome::kRun:
      // Safe for the setting, which holds its own copy of the value by now; the views in `args`
      // show the overwritten bytes from here on.
      HidePasswords(outcome, argc, argv);
      TakePasswordFromEnvironment(outcome, kind);
      return std::move(outcome.extras);
    case ParseOutcome::kHelp:
      return EndingError(UsageText(argv[0], extras), {Ending::Report::kStderrText, 0});
    case ParseOutcome::kError:
      break;
  }
  // The message comes first and the usage text after it, in one text, because an error carries a
  // single message.
  return EndingError(outcome.message + "\n" + UsageText(argv[0], extras),
                     {Ending::Report::kStderrText, 2});
}

}  // namespace ltm
