#include "ltm/run/resume.h"

#include <array>
#include <cstdint>

#include "ltm/command/row_option.h"
#include "ltm/ltm.h"
#include "ltm/row/data_rows.h"

namespace ltm {
namespace {

constexpr std::array<ExtraOption, 1> kResumeOptions = {{
    {kRowOption, false, "int",
     "the worksheet row to resume from (2 or more, as the check and the plan show rows).", true,
     CheckResumeRow},
}};

}  // namespace

std::span<const ExtraOption> ResumeOptions() { return kResumeOptions; }

base::Status RunResume(const Settings& run, const ExtraValues& options,
                       device::DeviceClient& client) {
  // Required, and checked by CheckResumeRow, when the options were parsed.
  const uint64_t first_row = WorksheetRowOption(options, kFirstDataRow);
  VirtualServer record;

  size_t last_row = 0;
  base::Status walked = WalkDataRows(run, record, [&](size_t row_number) {
    last_row = row_number;
    // The rows above only fill the record: their values carry over.
    if (row_number < first_row) return base::Status::Ok();
    return record.Create(client);
  });
  if (!walked.ok()) return walked;
  // Nothing was sent then: no row was at or after the one asked for.
  if (first_row > last_row) return PastTheLastRow("resume", first_row, last_row);
  return base::Status::Ok();
}

}  // namespace ltm
