// ltm-provision: creates, for every data row of a worksheet, a pool and the
// virtual server that uses it on an F5 BIG-IP device, one transaction a row.
#include "base/process.h"
#include "device/curl_transport.h"
#include "ltm/command/client.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/ltm.h"

int main(int argc, char** argv) {
  // A closed standard output must not kill the run: a failed write of a
  // success line is ignored and provisioning goes on.
  base::PrepareProcess();
  base::Status parsed = ltm::ParseCommandLine(argc, argv).status();
  if (!parsed.ok()) ltm::EndProcess(parsed.error());

  device::CurlGlobal curl_global;  // the HTTPS library's process-wide set-up
  device::DeviceClient client = ltm::NewF5Client();
  ltm::VirtualServer record;
  base::Status run = record.Exec(client);
  if (!run.ok()) ltm::EndProcess(run.error());
  return 0;
}
