/*
 * Turns the text of the row option into a number and words the failures around it. CheckResumeRow
 * and WorksheetRowOption share ParseRow: the first turns its failure into a message, the second
 * drops it, so the check has to run before the value is read.
 */
#include "ltm/command/row_option.h"

#include <charconv>
#include <system_error>

namespace ltm {
namespace {

// A worksheet row number, decimal digits only, and why it is none.
struct ParsedRow {
  uint64_t row = 0;
  std::errc failure{};
};

// Trailing text is a failure although from_chars accepts the prefix: "12x" stops at the x and
// becomes invalid_argument. An overflow keeps its own code and leaves row at 0.
ParsedRow ParseRow(std::string_view text) {
  ParsedRow parsed;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, parsed.row);
  parsed.failure = error == std::errc() && stop != end ? std::errc::invalid_argument : error;
  return parsed;
}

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

}  // namespace ltm
