#include "base/process.h"

#include <sys/prctl.h>

#include <csignal>

#include "base/log.h"

namespace base {

void PrepareProcess() {
  (void)std::signal(SIGPIPE, SIG_IGN);  // cannot fail for a valid signal
  // As ssh and gpg-agent do: a core dump would hold the password and the
  // Basic credentials in the clear.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  KeepStandardStreamsOpen();
}

}  // namespace base
