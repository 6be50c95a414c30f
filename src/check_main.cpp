// ltm-provision-check: asks the device to judge every data row of a worksheet
// in validate-only transactions, and reports which rows a run would create;
// nothing on the device changes.
#include "base/process.h"
#include "device/curl_transport.h"
#include "ltm/check/check.h"
#include "ltm/command/client.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/command/settings.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  base::Result<ltm::ExtraValues> parsed = ltm::ParseCommandLine(
      argc, argv, ltm::CheckOptions(), ltm::CommandKind::kCompanion);
  if (!parsed.ok()) ltm::EndProcess(parsed.error());

  device::CurlGlobal curl_global;  // the HTTPS library's process-wide set-up
  device::DeviceClient client = ltm::NewF5Client();
  base::Result<int> checked =
      ltm::RunCheck(ltm::settings(), *parsed, argc > 0 && argv[0] != nullptr ? argv[0] : "", client);
  if (!checked.ok()) ltm::EndProcess(checked.error());
  return *checked;
}
