/*
 * Checks the JSON bodies built from a VirtualServer row. PoolBody and VirtualBody turn the same
 * row into their own record, then into JSON and text, and most comparisons are byte for byte, so
 * member order and the closing line feed count. An empty plain field drops its member, while lists
 * and nested objects stay in a bare form.
 */
#include "ltm/row/records.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace ltm {
namespace {

// Profiles are separated by a line feed and members by a blank, so both separators are covered,
// and the two translate fields differ so that a swap would show.
VirtualServer FullRow() {
  VirtualServer vs;
  vs.Virtual_Name = "vs1";
  vs.Vs_Destination = "10.1.2.3:443";
  vs.Vs_IP_Protocol = "tcp";
  vs.Profiles = "http\nclientssl";
  vs.Translate_Address = "enabled";
  vs.Translate_Port = "disabled";
  vs.Snat_Type = "automap";
  vs.Persistence = "cookie";
  vs.Pool_Name = "p1";
  vs.Pool_Member = "10.0.0.1:80 10.0.0.2:80";
  vs.Pool_Monitor = "http";
  vs.Pool_Lbmode = "round-robin";
  return vs;
}

std::string PoolBody(const VirtualServer& vs) {
  return base::EncodeJson(ToJson(MakePoolRecord(vs)));
}
std::string VirtualBody(const VirtualServer& vs) {
  return base::EncodeJson(ToJson(MakeVirtualServerRecord(vs)));
}

TEST(Records, FullRowGivesEveryMemberInDeclaredOrder) {
  EXPECT_EQ(PoolBody(FullRow()),
            "{\"loadBalancingMode\":\"round-robin\",\"members\":[\"10.0.0.1:80\",\"10.0.0.2:80\"],"
            "\"membersReference\":{},\"monitor\":\"http\",\"name\":\"p1\"}\n");
  EXPECT_EQ(VirtualBody(FullRow()),
            "{\"destination\":\"10.1.2.3:443\",\"ipProtocol\":\"tcp\",\"name\":\"vs1\","
            "\"persist\":[{\"name\":\"cookie\"}],\"policiesReference\":{},\"pool\":\"p1\","
            "\"profiles\":[\"http\",\"clientssl\"],\"profilesReference\":{},"
            "\"sourceAddressTranslation\":{\"type\":\"automap\"},\"translateAddress\":\"enabled\","
            "\"translatePort\":\"disabled\"}\n");
}

TEST(Records, TwelveEmptyFieldsGiveTheSkeletonBodies) {
  // A list cell without text still splits into one empty item, hence [""], and persist keeps an
  // object that has no name.
  VirtualServer empty;
  EXPECT_EQ(PoolBody(empty), "{\"members\":[\"\"],\"membersReference\":{}}\n");
  EXPECT_EQ(VirtualBody(empty),
            "{\"persist\":[{}],\"policiesReference\":{},\"profiles\":[\"\"],"
            "\"profilesReference\":{},\"sourceAddressTranslation\":{}}\n");
}

TEST(Records, PersistenceNoneIsComparedByteForByte) {
  struct Case {
    const char* name;
    std::string persistence;
    std::string want_persist;  // the "persist" member with its comma, or nothing
  };
  // Just the exact text "none" drops the persist member; empty text leaves [{}]. The wanted text
  // brings its own trailing comma, so the expected body stays well formed when that text is empty.
  const Case cases[] = {
      {"exactly none", "none", ""},
      {"capital first letter", "None", "\"persist\":[{\"name\":\"None\"}],"},
      {"capitals", "NONE", "\"persist\":[{\"name\":\"NONE\"}],"},
      {"trailing blank", "none ", "\"persist\":[{\"name\":\"none \"}],"},
      {"leading blank", " none", "\"persist\":[{\"name\":\" none\"}],"},
      {"empty", "", "\"persist\":[{}],"},
      {"a profile name", "source_addr", "\"persist\":[{\"name\":\"source_addr\"}],"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualServer vs;
    vs.Virtual_Name = "v";
    vs.Persistence = c.persistence;
    EXPECT_EQ(VirtualBody(vs), "{\"name\":\"v\"," + c.want_persist +
                                   "\"policiesReference\":{},\"profiles\":[\"\"],"
                                   "\"profilesReference\":{},\"sourceAddressTranslation\":{}}\n");
  }
}

TEST(Records, ListCellsAndPoolNameShapeBothBodies) {
  VirtualServer vs = FullRow();
  // The line feed at the end opens a second, empty member. Further down, the empty pool name takes
  // "name" out of the pool's body and "pool" out of the virtual server's.
  vs.Pool_Member = "10.0.0.1:80\n";
  vs.Profiles = "";
  vs.Pool_Name = "";
  vs.Snat_Type = "";
  EXPECT_EQ(PoolBody(vs),
            "{\"loadBalancingMode\":\"round-robin\",\"members\":[\"10.0.0.1:80\",\"\"],"
            "\"membersReference\":{},\"monitor\":\"http\"}\n");
  EXPECT_EQ(VirtualBody(vs),
            "{\"destination\":\"10.1.2.3:443\",\"ipProtocol\":\"tcp\",\"name\":\"vs1\","
            "\"persist\":[{\"name\":\"cookie\"}],\"policiesReference\":{},"
            "\"profiles\":[\"\"],\"profilesReference\":{},"
            "\"sourceAddressTranslation\":{},\"translateAddress\":\"enabled\","
            "\"translatePort\":\"disabled\"}\n");
}

TEST(Records, TextsAreEscapedButMarkupCharactersAreNot) {
  VirtualServer vs;
  vs.Virtual_Name = "a<b>&c \"q\" back\\slash\ttab";
  vs.Pool_Monitor = "m\x01";
  EXPECT_EQ(PoolBody(vs),
            "{\"members\":[\"\"],\"membersReference\":{},\"monitor\":\"m\\u0001\"}\n");
  std::string body = VirtualBody(vs);
  EXPECT_NE(body.find("\"name\":\"a<b>&c \\\"q\\\" back\\\\slash\\ttab\""), std::string::npos)
      << body;
}

}  // namespace
}  // namespace ltm
