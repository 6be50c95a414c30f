/*
 * Pins down, case by case, the wording of a row's result and the counting behind the closing
 * summary. The first test builds findings by hand and compares FindingText's whole string, so
 * separators, quoting and the order of the parts are all fixed. The second feeds findings one
 * after another through Count into one VerifySummary and compares its eight counters. No device or
 * workbook takes part; both work on plain values.
 */
#include "ltm/verify/report.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ltm {
namespace {

using Held = FieldDifference::Held;
using Kind = RowFinding::Kind;

// Row is fixed at 3 because the expected texts do not contain a finding's own row number. The two
// lists default to empty, so a case spells out just the parts its text should show.
RowFinding Finding(Kind kind, bool virtual_exists, bool pool_exists,
                   std::vector<FieldDifference> differences = {},
                   std::vector<std::string> other_profiles = {}) {
  RowFinding finding;
  finding.row = 3;
  finding.kind = kind;
  finding.virtual_exists = virtual_exists;
  finding.pool_exists = pool_exists;
  finding.differences = std::move(differences);
  finding.other_profiles = std::move(other_profiles);
  return finding;
}

TEST(VerifyReport, ResultTextNamesEachDifferenceWithBothValues) {
  const FieldDifference destination{
      "destination", Held::kValue, false, {"/Common/10.1.10.11:443"}, {"10.1.10.10:443"}};
  struct Case {
    const char* name;
    RowFinding finding;
    std::string want;
  };
  // Finding() has no parameter for duplicate_of, so this one is completed by hand before the table
  // copies it.
  RowFinding duplicate = Finding(Kind::kDuplicate, false, false);
  duplicate.duplicate_of = 2;
  // Parts are joined by "; " in a fixed order: the result, then for kDiffers the absent object,
  // then the differences, then other profiles. A list's values share one pair of quotes, as in
  // "http clientssl", while a profile name is quoted singly and only when it needs it: /Common/tcp
  // stays bare, /Common/x y does not.
  const Case cases[] = {
      {"in place", Finding(Kind::kInPlace, true, true), "in place"},
      {"in place, the device's own profile listed",
       Finding(Kind::kInPlace, true, true, {}, {"/Common/tcp"}),
       "in place; other profiles: /Common/tcp"},
      {"missing", Finding(Kind::kMissing, false, false), "missing"},
      {"pool missing", Finding(Kind::kPoolMissing, true, false, {}, {"/Common/tcp", "/Common/x y"}),
       "pool missing; other profiles: /Common/tcp \"/Common/x y\""},
      {"virtual missing", Finding(Kind::kVirtualMissing, false, true), "virtual missing"},
      {"duplicate", duplicate, "duplicate of row 2"},
      {"a value", Finding(Kind::kDiffers, true, true, {destination}),
       "differs: destination: device \"/Common/10.1.10.11:443\", workbook \"10.1.10.10:443\""},
      {"the other object missing",
       Finding(Kind::kDiffers, true, false, {destination}, {"/Common/tcp"}),
       "differs: pool missing; destination: device \"/Common/10.1.10.11:443\", workbook "
       "\"10.1.10.10:443\"; other profiles: /Common/tcp"},
      {"the virtual server missing",
       Finding(Kind::kDiffers, false, true,
               {{"monitor", Held::kValue, false, {"/Common/https "}, {"http"}}}),
       "differs: virtual missing; monitor: device \"/Common/https \", workbook \"http\""},
      {"absent, unlisted and lists",
       Finding(Kind::kDiffers, true, true,
               {{"ipProtocol", Held::kAbsent, false, {}, {"tcp"}},
                {"profiles", Held::kUnlisted, true, {}, {"http", "clientssl"}},
                {"persist", Held::kValue, true, {"/Common/cookie"}, {}},
                {"members", Held::kValue, true, {}, {"10.0.0.1:80"}}}),
       "differs: ipProtocol: device (absent), workbook \"tcp\"; profiles: device (not listed), "
       "workbook \"http clientssl\"; persist: device \"/Common/cookie\", workbook (none); "
       "members: device (none), workbook \"10.0.0.1:80\""},
      {"control characters are quoted",
       Finding(Kind::kDiffers, true, true,
               {{"loadBalancingMode", Held::kValue, false, {"round\x1b[2Jrobin"}, {"x\n"}}}),
       "differs: loadBalancingMode: device \"round\\x1b[2Jrobin\", workbook \"x\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindingText(c.finding), c.want);
  }
}

TEST(VerifyReport, SummaryCountsEachKindAndTheFirstRowNotInPlace) {
  struct Case {
    const char* name;
    std::vector<Kind> kinds;  // rows 2, 3, ...
    // rows, in place, missing, pool missing, virtual missing, differ,
    // duplicates, first not in place
    std::array<size_t, 8> want;
  };
  // In "one of each" the six kinds take rows 2 to 7. Row 2 is in place, so the first row not in
  // place is 3. When nothing is out of place that last number stays 0, which cannot be mistaken
  // for a row since numbering starts at 2.
  const Case cases[] = {
      {"none", {}, {}},
      {"all in place", {Kind::kInPlace, Kind::kInPlace}, {2, 2, 0, 0, 0, 0, 0, 0}},
      {"one of each",
       {Kind::kInPlace, Kind::kMissing, Kind::kPoolMissing, Kind::kVirtualMissing, Kind::kDuplicate,
        Kind::kDiffers},
       {6, 1, 1, 1, 1, 1, 1, 3}},
      {"a duplicate is not in place", {Kind::kInPlace, Kind::kDuplicate}, {2, 1, 0, 0, 0, 0, 1, 3}},
      {"first row differs", {Kind::kDiffers, Kind::kMissing}, {2, 0, 1, 0, 0, 1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh summary per case matters because Count adds to what it is given.
    VerifySummary got;
    size_t row = 2;
    for (Kind kind : c.kinds) {
      RowFinding finding;
      finding.row = row++;
      finding.kind = kind;
      Count(finding, got);
    }
    // The order must match the order noted at Case::want; most counters are small and alike, so a
    // swap could go unnoticed in some cases.
    EXPECT_EQ((std::array<size_t, 8>{got.rows, got.in_place, got.missing, got.pool_missing,
                                     got.virtual_missing, got.differ, got.duplicates,
                                     got.first_not_in_place}),
              c.want);
  }
}

}  // namespace
}  // namespace ltm
