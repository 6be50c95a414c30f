// ltm-provision-resume: provisions the data rows of a worksheet from a given
// worksheet row on, with the values the rows above carry over, as a run of
// ltm-provision would have provisioned them.
#include "base/process.h"
#include "device/curl_transport.h"
#include "ltm/command/client.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/command/settings.h"
#include "ltm/run/resume.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  base::Result<ltm::ExtraValues> parsed = ltm::ParseCommandLine(
      argc, argv, ltm::ResumeOptions(), ltm::CommandKind::kCompanion);
  if (!parsed.ok()) ltm::EndProcess(parsed.error());

  device::CurlGlobal curl_global;  // the HTTPS library's process-wide set-up
  device::DeviceClient client = ltm::NewF5Client();
  base::Status run = ltm::RunResume(ltm::settings(), *parsed, client);
  if (!run.ok()) ltm::EndProcess(run.error());
  return 0;
}
