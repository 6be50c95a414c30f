#pragma once

#include <cstddef>
#include <vector>

#include "ltm/row/row_report.h"

// What the undo companion did, or would do, with each row of its range, and
// its totals; how they are printed is report.h's.
namespace ltm {

// What the undo did, or would do, with one row.
enum class UndoOutcome { kRemoved, kWouldBeRemoved, kAbsent, kDuplicate };

// The totals of the range.
struct UndoSummary {
  size_t removed = 0;
  size_t would_be_removed = 0;
  size_t absent = 0;
  size_t duplicates = 0;
  size_t differ = 0;  // the rows that stopped the undo

  // The counts of the summary object, in their order.
  std::vector<Tally> Tallies() const;
};

// Adds a row's outcome to the totals.
void Count(UndoOutcome outcome, UndoSummary& summary);

}  // namespace ltm
