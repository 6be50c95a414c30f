/*
 * Checks how a row's texts are written onto a VirtualServer record. The columns follow
 * kVirtualServerFields, and an empty or absent text leaves its field as it was, so a record used
 * again carries values from one row to the next. Filled supplies a record with known old values
 * and Fields reads one back in column order, which lets whole records be compared as lists. The
 * last test covers the targets that are refused.
 */
#include "ltm/row/mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ltm {
namespace {

std::vector<std::string> Fields(const VirtualServer& vs) {
  std::vector<std::string> fields;
  for (auto field : kVirtualServerFields) fields.push_back(vs.*field);
  return fields;
}

VirtualServer Filled() {
  VirtualServer vs;
  int i = 0;
  // Each field gets its own column number, old0 to old11, so a kept value also shows which column
  // it belongs to.
  for (auto field : kVirtualServerFields) vs.*field = "old" + std::to_string(i++);
  return vs;
}

TEST(Mapping, FieldsFollowTheColumns) {
  VirtualServer vs;
  std::vector<std::string_view> row = {"vs1",     "10.1.2.3:443", "tcp",     "http tcp",
                                       "enabled", "enabled",      "automap", "cookie",
                                       "p1",      "10.0.0.1:80",  "http",    "round-robin"};
  ASSERT_TRUE(SliceToStruct(row, &vs).ok());
  EXPECT_EQ(vs.Virtual_Name, "vs1");
  EXPECT_EQ(vs.Vs_Destination, "10.1.2.3:443");
  EXPECT_EQ(vs.Vs_IP_Protocol, "tcp");
  EXPECT_EQ(vs.Profiles, "http tcp");
  EXPECT_EQ(vs.Translate_Address, "enabled");
  EXPECT_EQ(vs.Translate_Port, "enabled");
  EXPECT_EQ(vs.Snat_Type, "automap");
  EXPECT_EQ(vs.Persistence, "cookie");
  EXPECT_EQ(vs.Pool_Name, "p1");
  EXPECT_EQ(vs.Pool_Member, "10.0.0.1:80");
  EXPECT_EQ(vs.Pool_Monitor, "http");
  EXPECT_EQ(vs.Pool_Lbmode, "round-robin");
}

TEST(Mapping, EmptyTextsCarryOverAndExtraTextsAreIgnored) {
  struct Case {
    const char* name;
    std::vector<std::string_view> row;
    std::vector<std::string> want;
  };
  // Position counts, not the number of texts filled in: after the empty sixth text, "g" still goes
  // to the seventh field and old5 stays. A single blank is a value and replaces old0.
  const Case cases[] = {
      {"twelve texts replace all",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {"fourteen texts: the last two ignored",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"},
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {"three texts",
       {"a", "b", "c"},
       {"a", "b", "c", "old3", "old4", "old5", "old6", "old7", "old8", "old9", "old10", "old11"}},
      {"empty text in the middle keeps its field",
       {"a", "b", "c", "d", "e", "", "g"},
       {"a", "b", "c", "d", "e", "old5", "g", "old7", "old8", "old9", "old10", "old11"}},
      {"no texts change nothing",
       {},
       {"old0", "old1", "old2", "old3", "old4", "old5", "old6", "old7", "old8", "old9", "old10",
        "old11"}},
      {"a blank is not empty and texts stay exact",
       {" ", "", " Tcp\n"},
       {" ", "old1", " Tcp\n", "old3", "old4", "old5", "old6", "old7", "old8", "old9", "old10",
        "old11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualServer vs = Filled();
    ASSERT_TRUE(SliceToStruct(c.row, &vs).ok());
    EXPECT_EQ(Fields(vs), c.want);
  }
}

TEST(Mapping, FirstRowOnAnEmptyRecordLeavesGapsEmpty) {
  VirtualServer vs;
  std::vector<std::string_view> row = {"vs1", "", "tcp"};
  ASSERT_TRUE(SliceToStruct(row, &vs).ok());
  EXPECT_EQ(Fields(vs),
            (std::vector<std::string>{"vs1", "", "tcp", "", "", "", "", "", "", "", "", ""}));
}

TEST(Mapping, TargetsThatAreNotTheRecordFail) {
  std::vector<std::string_view> row = {"a"};
  // The null check comes before the type check: a null int pointer also fails with "must ptr", and
  // "must struct" is reached with a pointer that is not null.
  VirtualServer* none = nullptr;
  base::Status null_record = SliceToStruct(row, none);
  ASSERT_FALSE(null_record.ok());
  EXPECT_EQ(null_record.error().message(), "must ptr");

  int* null_int = nullptr;
  base::Status null_other = SliceToStruct(row, null_int);
  ASSERT_FALSE(null_other.ok());
  EXPECT_EQ(null_other.error().message(), "must ptr");

  int number = 0;
  base::Status not_record = SliceToStruct(row, &number);
  ASSERT_FALSE(not_record.ok());
  EXPECT_EQ(not_record.error().message(), "must struct");
}

}  // namespace
}  // namespace ltm
