/*
 * Totals the outcomes of the rows: Count adds one row to an ApplySummary and notes the first row
 * that stops the apply, and Tallies pairs the totals with their labels for the report, the text
 * line's wording first and the JSON key second.
 */
#include "ltm/apply/findings.h"

namespace ltm {

std::vector<Tally> ApplySummary::Tallies() const {
  return {{"in place", "inPlace", in_place},
          {"created", "created", created},
          {"modified", "modified", modified},
          {"would be created", "wouldBeCreated", would_be_created},
          {"would be modified", "wouldBeModified", would_be_modified},
          {"refused", "refused", refused},
          {"failed", "failed", failed},
          {"not created", "notCreated", not_created},
          {"not modified", "notModified", not_modified},
          {"missing", "missing", missing},
          {"pool missing", "poolMissing", pool_missing},
          {"virtual missing", "virtualMissing", virtual_missing},
          {"differ", "differ", differ},
          {"duplicates", "duplicates", duplicates}};
}

void Count(const AppliedRow& applied, ApplySummary& summary) {
  ++summary.rows;
  bool stops = false;
  switch (applied.kind) {
    case AppliedRow::Kind::kCreated:
      ++summary.created;
      break;
    case AppliedRow::Kind::kModified:
      ++summary.modified;
      break;
    case AppliedRow::Kind::kWouldBeCreated:
      ++summary.would_be_created;
      break;
    case AppliedRow::Kind::kWouldBeModified:
      ++summary.would_be_modified;
      break;
    case AppliedRow::Kind::kRefused:
      ++summary.refused;
      stops = true;
      break;
    case AppliedRow::Kind::kFailed:
      ++summary.failed;
      stops = true;
      break;
    case AppliedRow::Kind::kNotCreated:
      ++summary.not_created;
      break;
    case AppliedRow::Kind::kNotModified:
      ++summary.not_modified;
      break;
    // A row left as found goes into the verify's counts, and stops the apply only when its plan
    // was blocked.
    case AppliedRow::Kind::kFound:
      summary.Add(applied.finding.kind);
      stops = applied.blocks;
      break;
  }
  // Zero means no stop yet, so the first one stays: with rows 4 and 7 refused, stop_row is 4. This
  // relies on calls in worksheet order.
  if (stops && summary.stop_row == 0) summary.stop_row = applied.finding.row;
}

}  // namespace ltm
