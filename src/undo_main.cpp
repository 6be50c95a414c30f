// ltm-provision-undo: removes the pools and virtual servers of a worksheet's
// data rows, from a given worksheet row to the last, the last first, once
// every one of them is verified to be as the workbook says.
#include "base/process.h"
#include "device/curl_transport.h"
#include "ltm/command/client.h"
#include "ltm/command/ending.h"
#include "ltm/command/flags.h"
#include "ltm/command/settings.h"
#include "ltm/undo/undo.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  base::Result<ltm::ExtraValues> parsed = ltm::ParseCommandLine(
      argc, argv, ltm::UndoOptions(), ltm::CommandKind::kCompanion);
  if (!parsed.ok()) ltm::EndProcess(parsed.error());

  device::CurlGlobal curl_global;  // the HTTPS library's process-wide set-up
  device::DeviceClient client = ltm::NewF5Client();
  base::Status run = ltm::RunUndo(ltm::settings(), *parsed, client);
  if (!run.ok()) ltm::EndProcess(run.error());
  return 0;
}
