#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ltm/row/row_report.h"
#include "ltm/row/workbook_rows.h"
#include "ltm/verify/findings.h"

// What the apply companion did, or would do, with each data row, and its
// totals; how they are printed is report.h's.
namespace ltm {

// The apply companion's outcome for one data row.
struct AppliedRow {
  enum class Kind {
    kFound,             // as the verify found it: in place, or left so by a row that stops the apply
    kCreated,           // missing, created now as a run creates it
    kModified,          // changed in place now (half there: its missing object created)
    kWouldBeCreated,    // -check: the device accepts its creation
    kWouldBeModified,   // -check: the device accepts its change
    kRefused,           // -check: the device refuses its write (`message`)
    kFailed,            // its write failed (`message`); the apply stopped there
    kNotCreated,        // missing, after the row that stopped the apply
    kNotModified,       // to be changed, after the row that stopped the apply
  };
  const WorkbookRow* row = nullptr;
  RowFinding finding;  // what the verify found before anything was sent
  Kind kind = Kind::kFound;
  // Whether the row's write is a creation of both objects rather than a
  // change in place (for the results that do not say it).
  bool creates = false;
  // A row that stops the apply before anything is sent (it repeats an
  // earlier row's name, say); `message` says why.
  bool blocks = false;
  std::string message;
};

// The totals after the last row; the found counts are those of the rows
// left as the verify found them.
struct ApplySummary : FoundCounts {
  size_t rows = 0;
  // What the apply did or would do.
  size_t created = 0;
  size_t modified = 0;
  size_t would_be_created = 0;
  size_t would_be_modified = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t not_created = 0;
  size_t not_modified = 0;
  size_t stop_row = 0;  // the first row that stops the apply, or would; 0: none

  // Whether the apply changed the device.
  bool changed() const { return created + modified > 0; }

  // The counts of the summary line and object, in their order.
  std::vector<Tally> Tallies() const;
};

// Adds `applied` to the totals; call in worksheet order.
void Count(const AppliedRow& applied, ApplySummary& summary);

}  // namespace ltm
