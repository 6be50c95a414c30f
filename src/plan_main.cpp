// ltm-provision-plan: prints, for every data row of the worksheet, the requests
// ltm-provision would send to the device, and sends nothing.
#include "base/process.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/command/settings.h"
#include "ltm/run/plan.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  // -a, -u and -p are accepted and ignored.
  base::Status parsed = ltm::ParseCommandLine(argc, argv, {}, ltm::CommandKind::kCompanion).status();
  if (!parsed.ok()) ltm::EndProcess(parsed.error());
  base::Status planned = ltm::RunPlan(ltm::settings());
  if (!planned.ok()) ltm::EndProcess(planned.error());
  return 0;
}
