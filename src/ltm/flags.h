#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ltm/settings.h"

namespace ltm {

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
};

// Parses the arguments after the program path into `settings`, option by
// option; the last of repeated options wins. Stops at the first non-option or
// after "--"; the rest is never read.
ParseOutcome ParseFlags(std::span<const std::string_view> args, Settings& settings);

// The usage text, with the built-in defaults whatever was parsed.
std::string UsageText(std::string_view program_path);

// Parses the process's command line into the global settings. Returns, for
// main to end the process with (see ending.h), the message and the usage text
// with status 2 on an option error, and the usage text alone with status 0 on
// a request for help. Otherwise the password's bytes in `argv` are
// overwritten, so that the process list no longer shows them; the setting
// keeps its value.
base::Status ParseCommandLine(int argc, char** argv);

// Overwrites the password bytes that `outcome` points at in `argv`.
void HidePasswords(const ParseOutcome& outcome, int argc, char** argv);

}  // namespace ltm
