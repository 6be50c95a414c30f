#include "ltm/apply/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ltm {
namespace {

using Kind = AppliedRow::Kind;
using Found = RowFinding::Kind;

AppliedRow Applied(size_t row, Found found, Kind kind = Kind::kFound, std::string message = "") {
  AppliedRow applied;
  applied.finding.row = row;
  applied.finding.kind = found;
  applied.kind = kind;
  applied.message = std::move(message);
  return applied;
}

ApplySummary Summed(const std::vector<AppliedRow>& rows) {
  ApplySummary summary;
  for (const AppliedRow& row : rows) Count(row, summary);
  return summary;
}

TEST(ApplyReport, TheStopRowIsTheFirstRowThatStopsTheApply) {
  struct Case {
    const char* name;
    std::vector<AppliedRow> rows;
    size_t want_stop;
  };
  const Case cases[] = {
      {"in place and created rows stop nothing",
       {Applied(2, Found::kInPlace), Applied(3, Found::kMissing, Kind::kCreated)},
       0},
      {"a failed row, and the rows after it not created",
       {Applied(2, Found::kMissing, Kind::kCreated),
        Applied(3, Found::kMissing, Kind::kFailed, "refused"),
        Applied(4, Found::kMissing, Kind::kNotCreated)},
       3},
      {"a refused row under -check, after rows that would be created",
       {Applied(2, Found::kMissing, Kind::kWouldBeCreated), Applied(3, Found::kInPlace),
        Applied(4, Found::kMissing, Kind::kRefused, "refused")},
       4},
      {"missing rows do not block; a half-present row does",
       {Applied(2, Found::kMissing), Applied(3, Found::kPoolMissing), Applied(4, Found::kDiffers)},
       3},
      {"a duplicate blocks", {Applied(2, Found::kInPlace), Applied(3, Found::kDuplicate)}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Summed(c.rows).stop_row, c.want_stop);
  }
}

TEST(ApplyReport, CountsEveryResultOnce) {
  const ApplySummary summary = Summed({
      Applied(2, Found::kInPlace),
      Applied(3, Found::kMissing, Kind::kCreated),
      Applied(4, Found::kMissing, Kind::kWouldBeCreated),
      Applied(5, Found::kMissing, Kind::kRefused, "x"),
      Applied(6, Found::kMissing, Kind::kFailed, "x"),
      Applied(7, Found::kMissing, Kind::kNotCreated),
      Applied(8, Found::kMissing),
      Applied(9, Found::kPoolMissing),
      Applied(10, Found::kVirtualMissing),
      Applied(11, Found::kDiffers),
      Applied(12, Found::kDuplicate),
  });
  EXPECT_EQ(summary.rows, 11u);
  const VerifySummary& found = summary.found;
  EXPECT_EQ(found.rows, 6u);
  for (size_t count : {found.in_place, summary.created, summary.would_be_created, summary.refused,
                       summary.failed, summary.not_created, found.missing, found.pool_missing,
                       found.virtual_missing, found.differ, found.duplicates}) {
    EXPECT_EQ(count, 1u);
  }
}

TEST(ApplyReport, ResultTexts) {
  RowFinding in_place;
  in_place.kind = Found::kInPlace;
  in_place.other_profiles = {"/Common/tcp"};
  AppliedRow found;
  found.finding = in_place;
  struct Case {
    const char* name;
    AppliedRow applied;
    std::string want;
  };
  const Case cases[] = {
      {"as the verify shows it", found, "in place; other profiles: /Common/tcp"},
      {"created", Applied(2, Found::kMissing, Kind::kCreated), "created"},
      {"would be created", Applied(2, Found::kMissing, Kind::kWouldBeCreated), "would be created"},
      {"refused, with the device's text",
       Applied(2, Found::kMissing, Kind::kRefused, "transaction failed:01020036:3: x"),
       "refused: transaction failed:01020036:3: x"},
      {"a failure that could break the line is quoted",
       Applied(2, Found::kMissing, Kind::kFailed, "bad\nline"), "failed: \"bad\\nline\""},
      {"not created", Applied(2, Found::kMissing, Kind::kNotCreated), "not created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AppliedText(c.applied), c.want);
  }
}

}  // namespace
}  // namespace ltm
