/*
 * Tests PlanRow, which turns a workbook row and the finding about the device's objects into a
 * plan: change, create, nothing, or blocked with a reason. The tests pass one fixed row with
 * hand-built findings, so the finding alone decides the outcome. A plan to change has a step and a
 * set of fields for the virtual server and another for the pool. The fields are compared as
 * encoded JSON text, so the order of members counts too.
 */
#include "ltm/apply/converge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace ltm {
namespace {

using Step = RowChange::Step;

// The record is filled by position, so these cells must stay in the order in which its fields are
// declared. The first "none" is the persistence and the second the monitor; the cases below expect
// them as an empty list and an empty string.
WorkbookRow Row() {
  WorkbookRow row;
  row.row = 3;
  row.record = {"vs1",   "10.1.0.1:80", "udp",   "http clientssl", "enabled", "enabled",
                "automap", "none",      "p1",    "10.0.0.1:80 10.0.0.2:80", "none",
                "round-robin"};
  return row;
}

// The device value "held" appears in no expected body, so a plan that sent the device's value
// instead of the workbook's would fail the comparison.
FieldDifference Differs(std::string field, bool list = false) {
  FieldDifference difference;
  difference.field = std::move(field);
  difference.list = list;
  difference.device = {"held"};
  return difference;
}

// Both objects exist here, so a step of kCreate can only come from a test that clears one of the
// flags. Of the other profiles, the expected bodies keep just asm_policy: /Common/udp is left out
// although it matches the row's own protocol.
RowFinding Finding(std::vector<FieldDifference> differences) {
  RowFinding finding;
  finding.row = 3;
  finding.kind = RowFinding::Kind::kDiffers;
  finding.virtual_exists = finding.pool_exists = true;
  finding.differences = std::move(differences);
  finding.other_profiles = {"/Common/tcp", "/Common/asm_policy", "/Common/udp"};
  return finding;
}

// EncodeJson ends its text with a newline, which is dropped so that the expected values can be
// plain raw strings.
std::string Body(const base::JsonValue& fields) {
  std::string text = base::EncodeJson(fields);
  text.pop_back();
  return text;
}

TEST(Converge, OnlyTheFieldsThatDifferAreSentWithTheWorkbooksValues) {
  struct Case {
    const char* name;
    std::vector<FieldDifference> differences;
    std::string virtual_fields;  // "" when the virtual server is kept
    std::string pool_fields;     // "" when the pool is kept
  };
  // The case with three fields passes translatePort, pool, translateAddress and expects pool,
  // translateAddress, translatePort: the order sent does not follow the order of the differences.
  const Case cases[] = {
      {"a destination", {Differs("destination")}, R"({"destination":"10.1.0.1:80"})", ""},
      {"the protocol takes the profiles along, the old transport profile left out",
       {Differs("ipProtocol")},
       R"({"ipProtocol":"udp","profiles":["http","clientssl","/Common/asm_policy"]})", ""},
      {"profiles go whole: the row's, then the device's others but transport ones",
       {Differs("profiles", true)},
       R"({"profiles":["http","clientssl","/Common/asm_policy"]})", ""},
      {"persistence none goes as no item", {Differs("persist", true)}, R"({"persist":[]})", ""},
      {"the snat type inside its object",
       {Differs("sourceAddressTranslation.type")},
       R"({"sourceAddressTranslation":{"type":"automap"}})", ""},
      {"the virtual server's fields in a run's order",
       {Differs("translatePort"), Differs("pool"), Differs("translateAddress")},
       R"({"pool":"p1","translateAddress":"enabled","translatePort":"enabled"})", ""},
      {"a monitor of none takes one off", {Differs("monitor")}, "", R"({"monitor":""})"},
      {"the load balancing mode", {Differs("loadBalancingMode")}, "",
       R"({"loadBalancingMode":"round-robin"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RowPlan plan = PlanRow(Row(), Finding(c.differences));
    ASSERT_EQ(plan.kind, RowPlan::Kind::kChange);
    // An empty expected string stands for kKeep. The monitor case, for example, expects the
    // virtual server kept and the pool changed, so a difference must not touch the other object.
    EXPECT_EQ(plan.change.virtual_server, c.virtual_fields.empty() ? Step::kKeep : Step::kChange);
    EXPECT_EQ(plan.change.pool, c.pool_fields.empty() ? Step::kKeep : Step::kChange);
    if (!c.virtual_fields.empty()) {
      EXPECT_EQ(Body(plan.change.virtual_change.fields), c.virtual_fields);
    }
    if (!c.pool_fields.empty()) {
      EXPECT_EQ(Body(plan.change.pool_change.fields), c.pool_fields);
    }
  }
}

TEST(Converge, MembersAreAddedAndRemovedInTheSubcollectionNotPatched) {
  // Two pool fields differ, but the body below holds the monitor alone. The members reach the plan
  // only through the two lists, each with its address spelt as the finding gave it.
  RowFinding finding = Finding({Differs("members", true), Differs("monitor")});
  finding.members_to_add = {"10.0.0.2:80"};
  finding.members_to_remove = {"/Common/10.0.0.9:80"};
  const RowPlan plan = PlanRow(Row(), finding);
  ASSERT_EQ(plan.kind, RowPlan::Kind::kChange);
  EXPECT_EQ(Body(plan.change.pool_change.fields), R"({"monitor":""})");
  EXPECT_EQ(plan.change.pool_change.members_added, std::vector<std::string>{"10.0.0.2:80"});
  EXPECT_EQ(plan.change.pool_change.members_removed,
            std::vector<std::string>{"/Common/10.0.0.9:80"});
}

TEST(Converge, WhatEachFindingMakesOfTheRow) {
  RowFinding in_place;
  in_place.kind = RowFinding::Kind::kInPlace;
  EXPECT_EQ(PlanRow(Row(), in_place).kind, RowPlan::Kind::kNothing);

  RowFinding missing;
  missing.kind = RowFinding::Kind::kMissing;
  EXPECT_EQ(PlanRow(Row(), missing).kind, RowPlan::Kind::kCreate);

  RowFinding duplicate;
  duplicate.kind = RowFinding::Kind::kDuplicate;
  // The reason's row number comes from here, not from the finding's own row.
  duplicate.duplicate_of = 2;
  const RowPlan repeated = PlanRow(Row(), duplicate);
  EXPECT_EQ(repeated.kind, RowPlan::Kind::kBlocked);
  EXPECT_EQ(repeated.why, "repeats a name of row 2");

  // Half there: the missing object is created, the other changed where it
  // differs, in the one transaction.
  RowFinding half = Finding({Differs("pool")});
  half.kind = RowFinding::Kind::kDiffers;
  // The flag, not the list of differences, makes the pool's step kCreate: the one difference,
  // "pool", is a field of the virtual server.
  half.pool_exists = false;
  const RowPlan pool_missing = PlanRow(Row(), half);
  ASSERT_EQ(pool_missing.kind, RowPlan::Kind::kChange);
  EXPECT_EQ(pool_missing.change.pool, Step::kCreate);
  EXPECT_EQ(pool_missing.change.virtual_server, Step::kChange);
  EXPECT_EQ(Body(pool_missing.change.virtual_change.fields), R"({"pool":"p1"})");

  // No differences are given, so the pool that exists is kept while the virtual server is created.
  RowFinding virtual_missing;
  virtual_missing.kind = RowFinding::Kind::kVirtualMissing;
  virtual_missing.pool_exists = true;
  const RowPlan created = PlanRow(Row(), virtual_missing);
  EXPECT_EQ(created.change.pool, Step::kKeep);
  EXPECT_EQ(created.change.virtual_server, Step::kCreate);

  // What the device did not list cannot be kept or removed unseen.
  FieldDifference unlisted = Differs("profiles", true);
  // Profiles are sent as a whole list, so without the device's own list its other profiles would
  // be lost. One such field blocks the whole row, even though the destination could be changed by
  // itself.
  unlisted.held = FieldDifference::Held::kUnlisted;
  const RowPlan blind = PlanRow(Row(), Finding({Differs("destination"), unlisted}));
  EXPECT_EQ(blind.kind, RowPlan::Kind::kBlocked);
  EXPECT_EQ(blind.why,
            "cannot be changed in place: the device did not list the virtual server's profiles");
}

}  // namespace
}  // namespace ltm
