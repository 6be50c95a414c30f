#pragma once

#include <string>

#include "base/result.h"

// How a command of the tool ends early. Whatever ends a run before its last
// row (an option error, a request for help, a workbook that cannot be
// opened, a fatal failure) travels back to main as an error value, and main
// alone ends the process with it.
namespace ltm {

// Where an early end's text goes and the exit status it ends with, carried
// as the detail of an error whose message is the text. An error without an
// Ending is a fatal failure: the fatal log line, then status 1.
struct Ending {
  enum class Report {
    kLogLine,     // a log line on standard error, headed by the date and time
    kStdoutLine,  // the text and a line feed on standard output
    kStderrText,  // the text exactly as it is on standard error (usage texts)
  };
  Report report = Report::kLogLine;
  int status = 1;
};

// An error that ends the process with `ending` instead of as a fatal failure.
base::Error EndingError(std::string text, Ending ending);

// Writes the report of `error` and ends the process at once with its status,
// without any clean-up. Called only from the mains.
[[noreturn]] void EndProcess(const base::Error& error);

}  // namespace ltm
