/*
 * Keeps the running totals of a verify: Count books one finding in the row total and, through Add,
 * in the counter of its kind, and Tallies hands the counters out, each with a text label and a
 * JSON key.
 */
#include "ltm/verify/findings.h"

namespace ltm {

std::vector<Tally> VerifySummary::Tallies() const {
  return {{"in place", "inPlace", in_place},
          {"missing", "missing", missing},
          {"pool missing", "poolMissing", pool_missing},
          {"virtual missing", "virtualMissing", virtual_missing},
          {"differ", "differ", differ},
          {"duplicates", "duplicates", duplicates}};
}

void FoundCounts::Add(RowFinding::Kind kind) {
  switch (kind) {
    case RowFinding::Kind::kInPlace:
      ++in_place;
      return;
    case RowFinding::Kind::kMissing:
      ++missing;
      return;
    case RowFinding::Kind::kPoolMissing:
      ++pool_missing;
      return;
    case RowFinding::Kind::kVirtualMissing:
      ++virtual_missing;
      return;
    case RowFinding::Kind::kDuplicate:
      ++duplicates;
      return;
    case RowFinding::Kind::kDiffers:
      ++differ;
      return;
  }
}

void Count(const RowFinding& finding, VerifySummary& summary) {
  ++summary.rows;
  summary.Add(finding.kind);
  // Zero means none yet, so later rows leave the first one standing: with row 2 in place, 3
  // missing and 5 differing, it stays 3.
  if (finding.kind != RowFinding::Kind::kInPlace && summary.first_not_in_place == 0) {
    summary.first_not_in_place = finding.row;
  }
}

}  // namespace ltm
