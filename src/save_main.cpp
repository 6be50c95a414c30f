// ltm-provision-save: saves the device's running configuration, so that a
// reboot keeps what was provisioned, and with -sync makes the device group's
// peer hold it too.
#include "base/process.h"
#include "device/curl_transport.h"
#include "ltm/command/client.h"
#include "ltm/command/clock.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/save/save.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  // -f and -s are accepted and ignored: the five options are shared.
  base::Result<ltm::ExtraValues> parsed = ltm::ParseCommandLine(
      argc, argv, ltm::SaveOptions(), ltm::CommandKind::kCompanion);
  if (!parsed.ok()) ltm::EndProcess(parsed.error());

  device::CurlGlobal curl_global;  // the HTTPS library's process-wide set-up
  device::DeviceClient client = ltm::NewF5Client();
  ltm::SteadyClock clock;
  base::Status run = ltm::RunSave(*parsed, client, {clock});
  if (!run.ok()) ltm::EndProcess(run.error());
  return 0;
}
