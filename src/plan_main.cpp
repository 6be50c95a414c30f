// ltm-provision-plan: prints, for every data row of the worksheet, the requests
// ltm-provision would send to the device, and sends nothing.
#include "base/process.h"
#include "ltm/flags.h"
#include "ltm/plan.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  ltm::ParseCommandLineOrExit(argc, argv);  // -a, -u and -p are accepted and ignored
  return ltm::RunPlan();
}
