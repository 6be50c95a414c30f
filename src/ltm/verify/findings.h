#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ltm/row/row_report.h"
#include "ltm/verify/device_object.h"

// What the verify companion finds of each data row, and its totals; how
// they are printed is report.h's.
namespace ltm {

// The verify companion's finding for one data row.
struct RowFinding {
  enum class Kind { kInPlace, kMissing, kPoolMissing, kVirtualMissing, kDuplicate, kDiffers };
  size_t row = 0;  // the worksheet row number
  std::string virtual_name;
  std::string pool_name;
  Kind kind = Kind::kInPlace;
  size_t duplicate_of = 0;  // kDuplicate: the earlier row with the same name
  // Whether the device has the row's virtual server and pool (not looked up
  // for a duplicate).
  bool virtual_exists = false;
  bool pool_exists = false;
  // kDiffers: the fields of the objects that exist whose values differ.
  std::vector<FieldDifference> differences;
  std::vector<std::string> other_profiles;
  // As Comparison has them: what a change of the pool's members adds and
  // removes.
  std::vector<std::string> members_to_add;
  std::vector<std::string> members_to_remove;
};

// How many rows the verify found of each kind: what the verify totals, and
// what the apply totals of the rows it leaves as found.
struct FoundCounts {
  size_t in_place = 0;
  size_t missing = 0;
  size_t pool_missing = 0;
  size_t virtual_missing = 0;
  size_t differ = 0;
  size_t duplicates = 0;

  // Counts one row found as `kind`.
  void Add(RowFinding::Kind kind);
};

// The totals after the last row.
struct VerifySummary : FoundCounts {
  size_t rows = 0;
  size_t first_not_in_place = 0;  // 0: every row is in place

  // The counts of the summary line and object, in their order.
  std::vector<Tally> Tallies() const;
};

// Adds `finding` to the totals; call in worksheet order.
void Count(const RowFinding& finding, VerifySummary& summary);

}  // namespace ltm
