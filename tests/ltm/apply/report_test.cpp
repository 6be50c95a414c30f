/*
 * Tests how the results of an apply are added up and put into words. Count folds one row at a time
 * into an ApplySummary, which holds the number of rows, the stop row and the tallies. TallyLine
 * and AddTallies write the same tallies as a line of text and as JSON members, while AppliedText
 * words the result of a single row. The rows are built by hand, so no apply runs here.
 */
#include "ltm/apply/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace ltm {
namespace {

using Kind = AppliedRow::Kind;
using Found = RowFinding::Kind;

// The finding says what the device held and the kind what the apply did about it; kFound means the
// row was left as found. Only kMissing sets `creates`, since a row with just one object missing
// counts as modified.
AppliedRow Applied(size_t row, Found found, Kind kind = Kind::kFound, std::string message = "") {
  AppliedRow applied;
  applied.finding.row = row;
  applied.finding.kind = found;
  applied.kind = kind;
  applied.creates = found == Found::kMissing;
  applied.message = std::move(message);
  return applied;
}

// The kind stays kFound: blocking is a flag of its own, so the same finding can stop an apply or
// not.
AppliedRow Blocking(size_t row, Found found) {
  AppliedRow applied = Applied(row, found);
  applied.blocks = true;
  return applied;
}

// Count updates the summary in place, so one summary has to be passed through all the rows.
ApplySummary Summed(const std::vector<AppliedRow>& rows) {
  ApplySummary summary;
  for (const AppliedRow& row : rows) Count(row, summary);
  return summary;
}

TEST(ApplyReport, TheStopRowIsTheFirstRowThatStopsTheApply) {
  struct Case {
    const char* name;
    std::vector<AppliedRow> rows;
    // 0 means that nothing stops the apply; the rows here start at 2, so it cannot be mistaken for
    // one.
    size_t want_stop;
  };
  // In the second case row 3 fails and rows 4 and 5 are not written because of it, yet the stop
  // row stays 3. In the last case rows 2 and 3 are incomplete on the device but do not block, so
  // row 4 is the first to count.
  const Case cases[] = {
      {"in place, created and modified rows stop nothing",
       {Applied(2, Found::kInPlace), Applied(3, Found::kMissing, Kind::kCreated),
        Applied(4, Found::kDiffers, Kind::kModified)},
       0},
      {"a failed row, and the rows after it not written",
       {Applied(2, Found::kMissing, Kind::kCreated),
        Applied(3, Found::kDiffers, Kind::kFailed, "refused"),
        Applied(4, Found::kMissing, Kind::kNotCreated),
        Applied(5, Found::kPoolMissing, Kind::kNotModified)},
       3},
      {"a refused row under -check, after rows that would be written",
       {Applied(2, Found::kMissing, Kind::kWouldBeCreated), Applied(3, Found::kInPlace),
        Applied(4, Found::kDiffers, Kind::kWouldBeModified),
        Applied(5, Found::kMissing, Kind::kRefused, "refused")},
       5},
      {"rows left as found stop only when they block",
       {Applied(2, Found::kMissing), Applied(3, Found::kPoolMissing),
        Blocking(4, Found::kDuplicate), Blocking(5, Found::kDiffers)},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Summed(c.rows).stop_row, c.want_stop);
  }
}

TEST(ApplyReport, CountsEveryResultOnceAndWritesThemFromOneTable) {
  // One row for each of the fourteen results. A row is tallied by its finding only when its kind
  // is kFound: six rows here have the finding kMissing, but five of them were acted on or passed
  // over, so "missing" is 1, from row 11.
  const ApplySummary summary = Summed({
      Applied(2, Found::kInPlace),
      Applied(3, Found::kMissing, Kind::kCreated),
      Applied(4, Found::kDiffers, Kind::kModified),
      Applied(5, Found::kMissing, Kind::kWouldBeCreated),
      Applied(6, Found::kPoolMissing, Kind::kWouldBeModified),
      Applied(7, Found::kMissing, Kind::kRefused, "x"),
      Applied(8, Found::kMissing, Kind::kFailed, "x"),
      Applied(9, Found::kMissing, Kind::kNotCreated),
      Applied(10, Found::kDiffers, Kind::kNotModified),
      Applied(11, Found::kMissing),
      Applied(12, Found::kPoolMissing),
      Applied(13, Found::kVirtualMissing),
      Applied(14, Found::kDiffers),
      Applied(15, Found::kDuplicate),
  });
  EXPECT_EQ(summary.rows, 14u);
  EXPECT_TRUE(summary.changed());
  // The expected line is built from the tallies' own labels, so it checks the layout and the
  // order. The keys are spelt out in the JSON text further down.
  std::string line = "Rows: 14";
  base::JsonValue object = base::JsonValue::Object();
  AddTallies(object, summary.Tallies());
  for (const Tally& tally : summary.Tallies()) {
    SCOPED_TRACE(tally.key);
    // With fourteen rows, a count of 1 everywhere shows that no row went into two tallies.
    EXPECT_EQ(tally.count, 1u);
    line += "; " + std::string(tally.label) + ": 1";
  }
  EXPECT_EQ(TallyLine(summary.rows, summary.Tallies(), true), line + ".");
  EXPECT_EQ(object.members().size(), summary.Tallies().size());
  EXPECT_EQ(base::EncodeJson(object),
            "{\"inPlace\":1,\"created\":1,\"modified\":1,\"wouldBeCreated\":1,"
            "\"wouldBeModified\":1,\"refused\":1,\"failed\":1,\"notCreated\":1,\"notModified\":1,"
            "\"missing\":1,\"poolMissing\":1,\"virtualMissing\":1,\"differ\":1,"
            "\"duplicates\":1}\n");
  // Tallies of zero are left out of this line. The number of rows is the first argument and is not
  // worked out from the tallies: it says 2 although one row was counted.
  EXPECT_EQ(TallyLine(2, Summed({Applied(2, Found::kInPlace)}).Tallies(), true),
            "Rows: 2; in place: 1.");
}

// The device's value ends in a space, which would be invisible in the expected texts without the
// quotes around it.
FieldDifference Monitor() {
  FieldDifference difference;
  difference.field = "monitor";
  difference.device = {"/Common/https "};
  difference.workbook = {"http"};
  return difference;
}

TEST(ApplyReport, ResultTexts) {
  RowFinding in_place;
  in_place.kind = Found::kInPlace;
  in_place.other_profiles = {"/Common/tcp"};
  AppliedRow found;
  // The kind is left at its default, so the text comes from the finding alone.
  found.finding = in_place;

  AppliedRow modified = Applied(2, Found::kDiffers, Kind::kModified);
  modified.finding.virtual_exists = modified.finding.pool_exists = true;
  modified.finding.differences = {Monitor()};
  modified.finding.other_profiles = {"/Common/tcp"};
  // pool_exists stays unset, and that alone adds "pool would be created" in front of the
  // differences. The wording follows the kind: the same gap under kModified reads "pool created".
  AppliedRow half = Applied(2, Found::kDiffers, Kind::kWouldBeModified);
  half.finding.virtual_exists = true;
  half.finding.differences = {Monitor()};
  AppliedRow half_alone = Applied(2, Found::kPoolMissing, Kind::kModified);
  half_alone.finding.virtual_exists = true;
  struct Case {
    const char* name;
    AppliedRow applied;
    std::string want;
  };
  // Messages are shown as they are, colons included, unless they could break the line. The newline
  // in the failed row's message is therefore quoted and escaped, which keeps the result on one
  // line of the report.
  const Case cases[] = {
      {"as the verify shows it", found, "in place; other profiles: /Common/tcp"},
      {"created", Applied(2, Found::kMissing, Kind::kCreated), "created"},
      {"would be created", Applied(2, Found::kMissing, Kind::kWouldBeCreated), "would be created"},
      {"modified, each field from the device's value to the workbook's", modified,
       "modified: monitor: device \"/Common/https \", workbook \"http\"; other profiles: "
       "/Common/tcp"},
      {"half there: the missing object created beside", half,
       "would be modified: pool would be created; monitor: device \"/Common/https \", workbook "
       "\"http\""},
      {"half there and nothing else", half_alone, "modified: pool created"},
      {"refused, with the device's text",
       Applied(2, Found::kMissing, Kind::kRefused, "transaction failed:01020036:3: x"),
       "refused: transaction failed:01020036:3: x"},
      {"a failure that could break the line is quoted",
       Applied(2, Found::kMissing, Kind::kFailed, "bad\nline"), "failed: \"bad\\nline\""},
      {"not created", Applied(2, Found::kMissing, Kind::kNotCreated), "not created"},
      {"not modified", Applied(2, Found::kDiffers, Kind::kNotModified), "not modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AppliedText(c.applied), c.want);
  }
}

}  // namespace
}  // namespace ltm
