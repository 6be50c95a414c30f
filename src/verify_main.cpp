// ltm-provision-verify: compares what the device holds with what every data
// row of a worksheet would create, and reports the rows that are not in
// place; nothing on the device changes.
#include "base/process.h"
#include "device/curl_transport.h"
#include "ltm/command/client.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/command/settings.h"
#include "ltm/verify/verify.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  base::Result<ltm::ExtraValues> parsed = ltm::ParseCommandLine(
      argc, argv, ltm::VerifyOptions(), ltm::CommandKind::kCompanion);
  if (!parsed.ok()) ltm::EndProcess(parsed.error());

  device::CurlGlobal curl_global;  // the HTTPS library's process-wide set-up
  device::DeviceClient client = ltm::NewF5Client();
  base::Result<int> verified = ltm::RunVerify(ltm::settings(), *parsed, client);
  if (!verified.ok()) ltm::EndProcess(verified.error());
  return *verified;
}
