#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ltm/row/row_report.h"

// What the check companion finds of each data row, and its totals; how they
// are printed is report.h's.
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

  // The counts of the summary line and object, in their order.
  std::vector<Tally> Tallies() const;

  // Kept by Count for ResumeRow.
  size_t leading_exist = 0;
  size_t first_after_leading = 0;
  bool exists_after_leading = false;
};

// Adds `verdict` to the totals; call in worksheet order.
void Count(const RowVerdict& verdict, CheckSummary& summary);

}  // namespace ltm
