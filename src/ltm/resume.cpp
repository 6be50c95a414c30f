#include "ltm/resume.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "ltm/ending.h"
#include "ltm/run.h"

namespace ltm {
namespace {

constexpr std::string_view kRowOption = "r";

// A worksheet row number: decimal digits only.
std::optional<uint64_t> ParseRow(std::string_view text, std::errc* failure) {
  uint64_t row = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, row);
  if (error == std::errc() && stop != end) error = std::errc::invalid_argument;
  *failure = error;
  if (error != std::errc()) return std::nullopt;
  return row;
}

constexpr std::array<ExtraOption, 1> kResumeOptions = {{
    {kRowOption, false, "int",
     "the worksheet row to resume from (2 or more, as the check and the plan show rows).", true,
     CheckResumeRow},
}};

}  // namespace

std::optional<std::string> CheckResumeRow(std::string_view text) {
  std::errc failure{};
  std::optional<uint64_t> row = ParseRow(text, &failure);
  if (failure == std::errc::result_out_of_range) return "value out of range";
  if (!row) return "parse error";
  if (*row < kFirstDataRow) return "the first data row is 2";
  return std::nullopt;
}

std::span<const ExtraOption> ResumeOptions() { return kResumeOptions; }

base::Status RunResume(const ExtraValues& options, VirtualServer& record,
                       device::DeviceClient& client) {
  auto given = options.find(kRowOption);
  if (given == options.end()) {
    return EndingError("flag -r is required\n", {Ending::Report::kStderrText, 2});
  }
  std::errc failure{};
  const uint64_t first_row = ParseRow(given->second, &failure).value_or(0);

  size_t last_row = 0;
  base::Status walked = WalkDataRows(record, [&](size_t row_number) {
    last_row = row_number;
    // The rows above only fill the record: their values carry over.
    if (row_number < first_row) return base::Status::Ok();
    return record.Create(client);
  });
  if (!walked.ok()) return walked;
  if (first_row > last_row) {
    // Nothing was sent: no row was at or after the one asked for.
    std::string text = "cannot resume from row " + std::to_string(first_row) + ": ";
    text += last_row == 0 ? "the worksheet has no data rows"
                          : "the last data row is row " + std::to_string(last_row);
    return base::Error(std::move(text));
  }
  return base::Status::Ok();
}

}  // namespace ltm
