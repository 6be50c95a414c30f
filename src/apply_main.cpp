// ltm-provision-apply: brings the device to a worksheet's rows: creates the
// rows it does not hold, as a run creates them, and leaves the rows in place
// alone; a second apply changes nothing.
#include "base/process.h"
#include "device/curl_transport.h"
#include "ltm/apply/apply.h"
#include "ltm/command/client.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/command/settings.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  base::Result<ltm::ExtraValues> parsed = ltm::ParseCommandLine(
      argc, argv, ltm::ApplyOptions(), ltm::CommandKind::kCompanion);
  if (!parsed.ok()) ltm::EndProcess(parsed.error());

  device::CurlGlobal curl_global;  // the HTTPS library's process-wide set-up
  device::DeviceClient client = ltm::NewF5Client();
  base::Result<int> applied = ltm::RunApply(ltm::settings(), *parsed, client);
  if (!applied.ok()) ltm::EndProcess(applied.error());
  return *applied;
}
