/*
 * Parses single-value options into a Settings through one table, which also produces the usage
 * text. ParseCommandLine drives it: ParseFlags stores the values and notes where password bytes
 * lie, and after a successful parse HidePasswords overwrites them. Help and option errors leave as
 * an EndingError with the usage text. Options stored before an error stay stored.
 */
#include "ltm/flags.h"

#include <cstring>

#include "ltm/ending.h"

namespace ltm {
namespace {

// The field is a pointer to member, so the same entry writes the parsed Settings and reads the
// default from a fresh one.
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

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

ParseOutcome Failure(std::string message) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::kError;
  outcome.message = std::move(message);
  return outcome;
}

}  // namespace

ParseOutcome ParseFlags(std::span<const std::string_view> args, Settings& settings) {
  ParseOutcome outcome;
  size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    // An empty argument or a lone "-" ends the options just as a plain word does.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    std::string_view name = arg.substr(dashes);
    // Rejects "---x" and "-=x"; the search for "=" below can therefore start at 1.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Failure("bad flag syntax: " + std::string(arg));
    }
    size_t this_arg = i++;
    size_t value_offset = 0;
    bool has_value = false;
    std::string_view value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      // Counted from the start of the whole argument: for "--p=abc" it is 2 + 1 + 1 = 4, the index
      // of the a.
      value_offset = dashes + eq + 1;
      name = name.substr(0, eq);
      has_value = true;
    }
    const Option* option = FindOption(name);
    if (option == nullptr) {
      // Help is considered only after the table, so an option named "h" there would take
      // precedence.
      if (name == "h" || name == "help") {
        outcome.kind = ParseOutcome::kHelp;
        return outcome;
      }
      return Failure("flag provided but not defined: -" + std::string(name));
    }
    size_t value_arg = this_arg;
    if (!has_value) {
      if (i >= args.size()) {
        return Failure("flag needs an argument: -" + std::string(name));
      }
      value_arg = i;
      // The next argument is taken whatever it looks like: "-u -p" sets the user to "-p".
      value = args[i++];
    }
    // Copied, because value views the argv bytes that HidePasswords overwrites later.
    settings.*(option->field) = std::string(value);
    if (option->field == &Settings::password) {
      outcome.secrets.push_back({value_arg, value_offset});
    }
  }
  return outcome;
}

std::string UsageText(std::string_view program_path) {
  // A fresh Settings, since the global one may already hold parsed values.
  const Settings defaults;
  std::string text = "Usage of " + std::string(program_path) + ":\n";
  for (const Option& option : kOptions) {
    text += "  -";
    text += option.name;
    text += " string\n    \t";
    text += option.help;
    const std::string& value = defaults.*(option.field);
    if (!value.empty()) text += " (default " + Quote(value) + ")";
    text += '\n';
  }
  return text;
}

void HidePasswords(const ParseOutcome& outcome, int argc, char** argv) {
  for (const ParseOutcome::Secret& secret : outcome.secrets) {
    size_t index = secret.arg + 1;  // argv[0] is the program path
    if (index >= static_cast<size_t>(argc) || argv[index] == nullptr) continue;
    char* bytes = argv[index];
    size_t length = std::strlen(bytes);
    if (secret.offset < length) {
      // The length stays the same and the terminating null is kept: "-p=abc" becomes "-p=xxx".
      std::memset(bytes + secret.offset, 'x', length - secret.offset);
    }
  }
}

base::Status ParseCommandLine(int argc, char** argv) {
  // A process started without even a program path has nothing to parse; it
  // runs with the built-in defaults.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return base::Status::Ok();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ParseOutcome outcome = ParseFlags(args, MutableSettings());
  switch (outcome.kind) {
    case ParseOutcome::kRun:
      HidePasswords(outcome, argc, argv);
      return base::Status::Ok();
    case ParseOutcome::kHelp:
      return EndingError(UsageText(argv[0]), {Ending::Report::kStderrText, 0});
    case ParseOutcome::kError:
      break;
  }
  return EndingError(outcome.message + "\n" + UsageText(argv[0]), {Ending::Report::kStderrText, 2});
}

}  // namespace ltm
