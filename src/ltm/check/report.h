#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ltm/check/findings.h"
#include "ltm/row/row_report.h"

// What the check companion prints of its findings (findings.h): one line per
// data row as it is judged, then a summary, as a table for a reader or as
// JSON Lines for a pipeline (the table's layout is row_report.h's, shared
// with the verify companion).
namespace ltm {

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
