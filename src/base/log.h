#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Output lines of the tool. Every line is handed to its stream whole, with one
// write, and nothing is buffered: lines of standard output and standard error
// come out in the order they were produced, also into pipes and files.
namespace base {

// Returns "YYYY/MM/DD HH:MM:SS " + message, plus a line feed unless the
// message already ends with one. `local` is a broken-down local time.
std::string FormatLogLine(const std::tm& local, std::string_view message);

// The local time of this moment: the one place that reads the clock.
std::tm LocalNow();

// Write `bytes` to standard output / standard error in full, retrying short
// writes. Return false when the stream is closed or failing; the caller
// decides whether that matters.
bool WriteStdout(std::string_view bytes);
bool WriteStderr(std::string_view bytes);

// Opens /dev/null on each of descriptors 0, 1 and 2 that the process was
// started without. Called first in main: a file or connection opened later
// would otherwise take a free one, and output lines would be written into it.
void KeepStandardStreamsOpen();

// Prints `message` and a line feed on standard output (a failure the run
// passes over, or a success line). A write failure is ignored.
void PrintLine(std::string_view message);

// Writes a log line (local date and time, the message) on standard error.
void LogLine(std::string_view message);

// Writes the log line and ends the process at once with status 1, without
// any clean-up.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace base
