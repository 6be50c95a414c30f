// ltm-provision: creates, for every data row of a worksheet, a pool and the
// virtual server that uses it on an F5 BIG-IP device, one transaction a row.
#include <csignal>

#include "ltm/flags.h"

int main(int argc, char** argv) {
  ltm::ParseCommandLineOrExit(argc, argv);
  // A closed standard output must not kill the run: a failed write of a
  // success line is ignored and provisioning goes on.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}
