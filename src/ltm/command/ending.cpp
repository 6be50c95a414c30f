/*
 * Attaches an Ending to an error as its detail, and later reads it back to choose the output and
 * the exit status.
 */
#include "ltm/command/ending.h"

#include <any>
#include <cstdlib>
#include <utility>

#include "base/log.h"

namespace ltm {

base::Error EndingError(std::string text, Ending ending) {
  return base::Error(std::move(text), ending);
}

void EndProcess(const base::Error& error) {
  const Ending* ending = std::any_cast<Ending>(&error.detail());
  // The pointer form of any_cast gives null instead of throwing. Fatal must not return, since
  // `ending` is dereferenced next.
  if (ending == nullptr) base::Fatal(error.message());
  switch (ending->report) {
    case Ending::Report::kLogLine:
      base::LogLine(error.message());
      break;
    case Ending::Report::kStdoutLine:
      base::PrintLine(error.message());
      break;
    case Ending::Report::kStderrText:
      base::WriteStderr(error.message());
      break;
  }
  // Skips destructors and atexit handlers.
  std::_Exit(ending->status);
}

}  // namespace ltm
