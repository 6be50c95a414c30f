#pragma once

#include <cstddef>
#include <vector>

#include "ltm/undo/findings.h"
#include "ltm/verify/findings.h"

// What the undo companion prints: a line for every row as it is removed or
// skipped, in the tool's style of line, or JSON Lines and a summary object;
// and the rows that stop it, as the verify companion shows them.
namespace ltm {

class UndoReport {
 public:
  // `json`: JSON Lines instead of the lines.
  explicit UndoReport(bool json) : json_(json) {}

  // Writes the row's line and counts its outcome.
  void Row(const RowFinding& finding, UndoOutcome outcome);

  // The rows that stop the undo, as the verify companion shows them.
  void Refusal(const std::vector<RowFinding>& differing);

  // The summary object of JSON Lines (the lines need none); `rows`: the
  // rows of the range.
  void End(size_t rows) const;

 private:
  bool json_;
  UndoSummary summary_;
};

}  // namespace ltm
