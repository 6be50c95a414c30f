#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ltm/command/settings.h"

namespace ltm {

// An option of a companion command beyond the five settings, parsed in the
// same style and listed with them in the usage text.
struct ExtraOption {
  std::string_view name;
  // A switch takes no separate value: -name, or -name=VALUE with a truth
  // value (true, false, 1, 0, t, f, and the same in capitals).
  bool is_switch = false;
  // The value's type in the usage text ("int"); none for a switch.
  std::string_view type_word;
  std::string_view help;
  // Missing from the command line: "flag -NAME is required".
  bool required = false;
  // The cause of "invalid value %q for flag -NAME: CAUSE", or nothing when the
  // value is good; none: any value is good.
  std::optional<std::string> (*check)(std::string_view value) = nullptr;
};

// The values given for a command's extra options, by name: a switch as
// "true" or "false", any other as typed. An option not given is absent.
using ExtraValues = std::map<std::string, std::string, std::less<>>;

// What parsing the command line decided.
struct ParseOutcome {
  enum Kind { kRun, kHelp, kError };
  Kind kind = kRun;
  // For kError: the message line without its line break, such as
  // "flag needs an argument: -s".
  std::string message;
  // Indexes into `args` of the arguments whose bytes hold a password value,
  // with the offset of the value within that argument.
  struct Secret {
    size_t arg;
    size_t offset;
  };
  std::vector<Secret> secrets;
  ExtraValues extras;
};

// Whether the switch `name` is on in `options`.
bool SwitchIsOn(const ExtraValues& options, std::string_view name);

// The environment variable that the companions read the password from when
// -p is not given, so that a script need not put it in their argument list,
// which every local user can read.
inline constexpr std::string_view kPasswordVariable = "LTM_PROVISION_PASSWORD";

// Whose command line it is. The tool's interface is fixed: the password
// from -p only, and the arguments after the options are never read. A
// companion takes the password from -p or, without it, kPasswordVariable,
// and refuses every argument that is not an option: a word that ended the
// options early would leave the options after it unread (a dry run's
// -check among them).
enum class CommandKind { kTool, kCompanion };

// Whether the arguments that end the options are left unread, as the
// tool's are, or refused, as the companions' are.
enum class Leftovers { kIgnored, kRefused };

// Whether `settings` hold the password that kPasswordVariable holds, so
// that a companion started with the same environment gets it without -p.
bool PasswordFromEnvironment(const Settings& settings);

// Parses the arguments after the program path into `settings`, option by
// option, and the values of `extras` into the outcome; the last of repeated
// options wins. Stops at the first non-option or after "--"; the rest is
// never read, and with Leftovers::kRefused any rest is an error:
// "argument \"WORD\" is not an option", or for a rest after "--",
// "arguments after \"--\" are not read: \"WORD\"".
ParseOutcome ParseFlags(std::span<const std::string_view> args, Settings& settings,
                        std::span<const ExtraOption> extras = {},
                        Leftovers leftovers = Leftovers::kIgnored);

// The usage text: the five options and `extras` in ascending order of names,
// with the built-in defaults whatever was parsed.
std::string UsageText(std::string_view program_path, std::span<const ExtraOption> extras = {});

// Parses the process's command line into the global settings and returns
// the values of `extras`. Fails, for main to end the process with (see
// ending.h), with the message and the usage text with status 2 on an option
// error, and with the usage text alone with status 0 on a request for help.
// Otherwise the password's bytes in `argv` are overwritten, so that the
// process list no longer shows them; the setting keeps its value. With
// kCompanion and no -p, the password is kPasswordVariable's value when it
// is set; and a companion's arguments must all be options (status 2).
base::Result<ExtraValues> ParseCommandLine(int argc, char** argv,
                                           std::span<const ExtraOption> extras = {},
                                           CommandKind kind = CommandKind::kTool);

// Overwrites the password bytes that `outcome` points at in `argv`.
void HidePasswords(const ParseOutcome& outcome, int argc, char** argv);

}  // namespace ltm
