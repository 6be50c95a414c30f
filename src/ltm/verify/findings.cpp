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

void Count(const RowFinding& finding, VerifySummary& summary) {
  ++summary.rows;
  switch (finding.kind) {
    case RowFinding::Kind::kInPlace:
      ++summary.in_place;
      return;
    case RowFinding::Kind::kMissing:
      ++summary.missing;
      break;
    case RowFinding::Kind::kPoolMissing:
      ++summary.pool_missing;
      break;
    case RowFinding::Kind::kVirtualMissing:
      ++summary.virtual_missing;
      break;
    case RowFinding::Kind::kDuplicate:
      ++summary.duplicates;
      break;
    case RowFinding::Kind::kDiffers:
      ++summary.differ;
      break;
  }
  if (summary.first_not_in_place == 0) summary.first_not_in_place = finding.row;
}

}  // namespace ltm
