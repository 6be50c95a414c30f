/*
 * Turns per-row undo outcomes into totals and lists those totals as labelled counts for the
 * summary.
 */
#include "ltm/undo/findings.h"

namespace ltm {

std::vector<Tally> UndoSummary::Tallies() const {
  return {{"removed", "removed", removed},
          {"would be removed", "wouldBeRemoved", would_be_removed},
          {"absent", "absent", absent},
          {"duplicates", "duplicates", duplicates},
          {"differ", "differ", differ}};
}

// No outcome stands for a differing row, so differ is untouched here; UndoReport::Refusal sets it
// from its list.
void Count(UndoOutcome outcome, UndoSummary& summary) {
  switch (outcome) {
    case UndoOutcome::kRemoved:
      ++summary.removed;
      return;
    case UndoOutcome::kWouldBeRemoved:
      ++summary.would_be_removed;
      return;
    case UndoOutcome::kAbsent:
      ++summary.absent;
      return;
    case UndoOutcome::kDuplicate:
      ++summary.duplicates;
      return;
  }
}

}  // namespace ltm
