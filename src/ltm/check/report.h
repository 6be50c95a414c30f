#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ltm/row/row_report.h"

// What the check companion prints: one line per data row as it is judged,
// then a summary, as a table for a reader or as JSON Lines for a pipeline
// (the table's layout is row_report.h's, shared with the verify companion).
namespace ltm {

// The check's finding for one data row.
struct RowVerdict {
  enum class Kind { kOk, kExists, kPoolExists, kVirtualExists, kDuplicate, kRefused };
  size_t row = 0;  // the worksheet row number
  std::string virtual_name;
  std::string pool_name;
  Kind kind = Kind::kOk;
  size_t duplicate_of = 0;  // kDuplicate: the earlier row with the same name
  std::string message;      // kRefused: the device's message
};

// The totals after the last row, and where a run would stop.
struct CheckSummary {
  size_t rows = 0;
  size_t created = 0;  // ok: a run would create them
  size_t exist = 0;    // exists, pool exists, virtual exists
  size_t refused = 0;
  size_t duplicates = 0;
  size_t stop_row = 0;  // the first row that is not ok; 0: none

  // The row to resume from when the first rows exist whole and no later row
  // exists in any part; 0: none.
  size_t ResumeRow() const;

  // Kept by Count for ResumeRow.
  size_t leading_exist = 0;
  size_t first_after_leading = 0;
  bool exists_after_leading = false;
};

// Adds `verdict` to the totals; call in worksheet order.
void Count(const RowVerdict& verdict, CheckSummary& summary);

// Quotes `text` for a POSIX shell: as it is when it holds only characters
// that need no quoting, otherwise between single quotes.
std::string ShellQuote(std::string_view text);

// Writes the check's lines on standard output, each the moment it is ready.
class CheckReport {
 public:
  // `json`: JSON Lines instead of the table. `resume_command`: the resume
  // companion's command line without -r, for the summary's hint.
  CheckReport(bool json, std::string resume_command);

  // Widens the table's columns for a row's number and names; call for every
  // row before Begin, so that the columns line up.
  void Fit(size_t row, std::string_view virtual_name, std::string_view pool_name);

  // The table's heading (nothing in JSON Lines).
  void Begin();
  void Row(const RowVerdict& verdict);
  void End(const CheckSummary& summary);

 private:
  RowTable table_;
  std::string resume_command_;
};

}  // namespace ltm
