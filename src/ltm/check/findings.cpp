/*
 * Folds each row's verdict into running totals, noting the first row that would stop a run and the
 * state from which the resume row is later derived.
 */
#include "ltm/check/findings.h"

namespace ltm {
namespace {

bool IsExists(RowVerdict::Kind kind) {
  return kind == RowVerdict::Kind::kExists || kind == RowVerdict::Kind::kPoolExists ||
         kind == RowVerdict::Kind::kVirtualExists;
}

}  // namespace

// With rows 2 and 3 existing whole and row 4 ok, this gives 4; a pool found at row 5 makes it 0.
size_t CheckSummary::ResumeRow() const {
  return leading_exist > 0 && first_after_leading != 0 && !exists_after_leading
             ? first_after_leading
             : 0;
}

std::vector<Tally> CheckSummary::Tallies() const {
  return {{"would be created", "created", created},
          {"exist already", "exist", exist},
          {"refused", "refused", refused},
          {"duplicates", "duplicates", duplicates}};
}

void Count(const RowVerdict& verdict, CheckSummary& summary) {
  switch (verdict.kind) {
    case RowVerdict::Kind::kOk:
      ++summary.created;
      break;
    case RowVerdict::Kind::kRefused:
      ++summary.refused;
      break;
    case RowVerdict::Kind::kDuplicate:
      ++summary.duplicates;
      break;
    default:
      ++summary.exist;
      break;
  }
  if (verdict.kind != RowVerdict::Kind::kOk && summary.stop_row == 0) {
    summary.stop_row = verdict.row;
  }
  if (summary.first_after_leading == 0) {
    if (verdict.kind == RowVerdict::Kind::kExists) {
      ++summary.leading_exist;
    } else {
      summary.first_after_leading = verdict.row;
    }
  }
  // Runs after the block above so that the row ending the leading stretch is tested too: a row
  // with just its pool there already rules out resuming.
  if (summary.first_after_leading != 0 && IsExists(verdict.kind)) {
    summary.exists_after_leading = true;
  }
  ++summary.rows;
}

}  // namespace ltm
