#include "ltm/resume.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "ltm/ltm.h"
#include "ltm/run.h"

namespace ltm {
namespace {

constexpr std::string_view kRowOption = "r";

// A worksheet row number, decimal digits only, and why it is none.
struct ParsedRow {
  uint64_t row = 0;
  std::errc failure{};
};

ParsedRow ParseRow(std::string_view text) {
  ParsedRow parsed;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, parsed.row);
  parsed.failure = error == std::errc() && stop != end ? std::errc::invalid_argument : error;
  return parsed;
}

constexpr std::array<ExtraOption, 1> kResumeOptions = {{
    {kRowOption, false, "int",
     "the worksheet row to resume from (2 or more, as the check and the plan show rows).", true,
     CheckResumeRow},
}};

}  // namespace

std::optional<std::string> CheckResumeRow(std::string_view text) {
  const ParsedRow parsed = ParseRow(text);
  if (parsed.failure == std::errc::result_out_of_range) return "value out of range";
  if (parsed.failure != std::errc()) return "parse error";
  if (parsed.row < kFirstDataRow) return "the first data row is 2";
  return std::nullopt;
}

uint64_t WorksheetRowOption(const ExtraValues& options, uint64_t fallback) {
  auto given = options.find(kRowOption);
  return given == options.end() ? fallback : ParseRow(given->second).row;
}

base::Error PastTheLastRow(std::string_view verb, uint64_t row, size_t last_row) {
  std::string text = "cannot ";  // appended: GCC 12's -Wrestrict misfires on "..." + std::string
  text += verb;
  text += " from row " + std::to_string(row) + ": ";
  text += last_row == 0 ? "the worksheet has no data rows"
                        : "the last data row is row " + std::to_string(last_row);
  return base::Error(std::move(text));
}

std::span<const ExtraOption> ResumeOptions() { return kResumeOptions; }

base::Status RunResume(const ExtraValues& options, device::DeviceClient& client) {
  // Required, and checked by CheckResumeRow, when the options were parsed.
  const uint64_t first_row = WorksheetRowOption(options, kFirstDataRow);
  VirtualServer record;

  size_t last_row = 0;
  base::Status walked = WalkDataRows(record, [&](size_t row_number) {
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
