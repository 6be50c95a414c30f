/*
 * Checks how a virtual server or pool, as the device shows it in JSON, is compared with the
 * workbook row it came from. A case takes one base row and one base device object that agree,
 * changes a few fields on either side, and names the fields that should then differ. Row applies
 * the changes to the row, and Decode applies those to the device object and parses the result. The
 * records made from the row go with the decoded object to CompareVirtualServer or ComparePool,
 * which fill a Comparison. The base row and base objects must go on matching each other, or nearly
 * every case would fail.
 */
#include "ltm/verify/device_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "device/json_decode.h"
#include "ltm/row/records.h"

namespace ltm {
namespace {

using Held = FieldDifference::Held;

// The row every case starts from.
VirtualServer BaseRow() {
  VirtualServer vs;
  vs.Virtual_Name = "vs_web";
  vs.Vs_Destination = "10.1.10.10:443";
  vs.Vs_IP_Protocol = "tcp";
  // Leaves out tcp, which DeviceVirtual lists, and uses another order than the device. So the
  // plain case already shows that order does not count and that an extra profile is reported apart
  // from the differences.
  vs.Profiles = "http clientssl";
  vs.Translate_Address = "enabled";
  vs.Translate_Port = "enabled";
  vs.Snat_Type = "automap";
  vs.Persistence = "cookie";
  vs.Pool_Name = "pool_web";
  vs.Pool_Member = "10.0.0.11:80 10.0.0.12:80";
  vs.Pool_Monitor = "http";
  vs.Pool_Lbmode = "round-robin";
  return vs;
}

// An object's members as JSON texts, in order; a case replaces, adds or
// (with an empty text) removes members before the object is decoded.
using Members = std::vector<std::pair<std::string, std::string>>;

// Fixes the partition to Common, so the full path of "http" is "/Common/http", the form in which
// other profiles are expected.
std::string ProfileItem(const std::string& name, const std::string& context) {
  return R"({"kind":"tm:ltm:virtual:profiles:profilesstate","name":")" + name +
         R"(","partition":"Common","fullPath":"/Common/)" + name +
         R"(","generation":1,"context":")" + context + R"("})";
}

// Name and address are separate because the device names a member after its node: "web1:80" can
// stand for address 10.0.0.11. The address carries no port; that is found only in the name.
std::string MemberItem(const std::string& name, const std::string& address) {
  return R"({"kind":"tm:ltm:pool:members:membersstate","name":")" + name +
         R"(","partition":"Common","fullPath":"/Common/)" + name + R"(","address":")" + address +
         R"(","session":"monitor-enabled","state":"up"})";
}

// With no items this writes "items":[], a list known to be empty. The cases for a list the device
// did not send write the reference by hand without "items", since that is reported differently.
std::string Listed(const std::string& link, const std::vector<std::string>& items) {
  std::string text = R"({"link":")" + link + R"(","isSubcollection":true,"items":[)";
  for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ",") + items[i];
  return text + "]}";
}

// The virtual server of BaseRow as a device answers a GET of it with
// expandSubcollections=true.
Members DeviceVirtual() {
  // Values are JSON texts, so a string needs its own quotes inside the raw literal, while 7 or
  // true stand bare.
  return {
      {"kind", R"("tm:ltm:virtual:virtualstate")"},
      {"name", R"("vs_web")"},
      {"partition", R"("Common")"},
      {"fullPath", R"("/Common/vs_web")"},
      {"generation", "7"},
      {"destination", R"("/Common/10.1.10.10:443")"},
      {"enabled", "true"},
      {"ipProtocol", R"("tcp")"},
      {"mask", R"("255.255.255.255")"},
      {"persist", R"([{"name":"cookie","partition":"Common","tmDefault":"yes"}])"},
      {"pool", R"("/Common/pool_web")"},
      {"source", R"("0.0.0.0/0")"},
      {"sourceAddressTranslation", R"({"type":"automap"})"},
      {"translateAddress", R"("enabled")"},
      {"translatePort", R"("enabled")"},
      {"policiesReference",
       R"({"link":"https://localhost/mgmt/tm/ltm/virtual/~Common~vs_web/policies?ver=15.1.0","isSubcollection":true})"},
      {"profilesReference",
       Listed("https://localhost/mgmt/tm/ltm/virtual/~Common~vs_web/profiles?ver=15.1.0",
              {ProfileItem("clientssl", "clientside"), ProfileItem("http", "all"),
               ProfileItem("tcp", "all")})},
  };
}

// The pool of BaseRow as the device shows it.
Members DevicePool() {
  // The blank at the end of the monitor is intended: the comparison has to pass over it, while a
  // reported difference has to keep it.
  return {
      {"kind", R"("tm:ltm:pool:poolstate")"},
      {"name", R"("pool_web")"},
      {"partition", R"("Common")"},
      {"fullPath", R"("/Common/pool_web")"},
      {"generation", "5"},
      {"allowNat", R"("yes")"},
      {"loadBalancingMode", R"("round-robin")"},
      {"minActiveMembers", "0"},
      {"monitor", R"("/Common/http ")"},
      {"membersReference",
       Listed("https://localhost/mgmt/tm/ltm/pool/~Common~pool_web/members?ver=15.1.0",
              {MemberItem("10.0.0.11:80", "10.0.0.11"), MemberItem("10.0.0.12:80", "10.0.0.12")})},
  };
}

// Takes the members by value, so the changes touch only this call's copy. A key that is already
// there is replaced in its place, and a new one goes at the end. For example, {"pool", ""} on
// DeviceVirtual yields an object without a pool member, and {"partition", "\"Lab\""} one whose
// partition is Lab.
base::JsonValue Decode(Members members, const Members& changes) {
  for (const auto& [key, value] : changes) {
    auto found = std::find_if(members.begin(), members.end(),
                              [&](const auto& member) { return member.first == key; });
    if (found == members.end()) {
      members.emplace_back(key, value);
    } else {
      found->second = value;
    }
  }
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // An empty C++ string means the member is absent; a JSON empty string would be the two quote
    // characters and would be kept.
    if (value.empty()) continue;
    // Looks at the text written so far rather than at a position, because the first member may
    // itself have been removed and a leading comma would not parse.
    if (text.size() > 1) text += ',';
    text += "\"" + key + "\":" + value;
  }
  text += "}";
  base::Result<base::JsonValue> decoded = device::DecodeJsonDocument(text);
  // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that returns
  // void. After a failure the case goes on with an empty value, and the text printed here shows
  // which JSON was malformed.
  EXPECT_TRUE(decoded.ok()) << text;
  return decoded.ok() ? std::move(decoded).value() : base::JsonValue();
}

// Keeps the order in which the comparison reported the fields, so a case with two differences
// checks that order too.
std::vector<std::string> Fields(const Comparison& comparison) {
  std::vector<std::string> fields;
  for (const FieldDifference& difference : comparison.differences) {
    fields.push_back(difference.field);
  }
  return fields;
}

using RowChanges = std::vector<std::pair<std::string VirtualServer::*, std::string>>;

// Fields are given as pointers to members, so one table can change any text field:
// {{&VirtualServer::Snat_Type, ""}} yields the base row with no SNAT type. Changes are applied in
// order, the last one winning if a field is named twice.
VirtualServer Row(const RowChanges& changes) {
  VirtualServer vs = BaseRow();
  for (const auto& [field, value] : changes) vs.*field = value;
  return vs;
}

TEST(DeviceObject, VirtualServerFormsOfTheDeviceAgainstTheRow) {
  struct Case {
    const char* name;
    RowChanges row;
    Members device;                 // changes to DeviceVirtual()
    std::vector<std::string> want;  // the fields that differ
    // The base row does not name tcp, so nearly every case expects it here and may leave this out.
    // Cases that name tcp, rename or drop profiles, or send no profile list must write their own
    // value.
    std::vector<std::string> other = {"/Common/tcp"};
  };
  // Used by three cases: a row with %2 matches it, while a row with %3 or with no route domain
  // does not.
  const std::string rd2 = R"("/Common/10.1.1.1%2:80")";
  // Up to the second heading the two sides mean the same and no field may differ. An empty cell
  // sends nothing, so whatever the device holds is accepted, even a missing member. The profile
  // and pool cells are exceptions: left empty, they still differ from what the device has. In the
  // /Lab case a destination without a partition follows the virtual server's partition, while the
  // plain pool, profile and persistence names still mean /Common. In the second half, what cannot
  // be shown equal counts as different: ms-sql-s is not resolved, so it does not match port 1433.
  const Case cases[] = {
      // The device's spellings of what the row sent.
      {"as created", {}, {}, {}},
      {"IPv6 compressed, port after a dot",
       {{&VirtualServer::Vs_Destination, "2001:0DB8:0:0::1.443"}},
       {{"destination", R"("/Common/2001:db8::1.443")"}},
       {}},
      {"route domain shown when not 0",
       {{&VirtualServer::Vs_Destination, "10.1.1.1%2:80"}},
       {{"destination", rd2}},
       {}},
      {"route domain 0 not shown",
       {{&VirtualServer::Vs_Destination, "10.1.1.1%0:80"}},
       {{"destination", R"("/Common/10.1.1.1:80")"}},
       {}},
      {"service name given, number shown",
       {{&VirtualServer::Vs_Destination, "10.1.10.10:https"}},
       {},
       {}},
      {"partition written in the workbook",
       {{&VirtualServer::Vs_Destination, "/Common/10.1.10.10:443"}},
       {},
       {}},
      {"destination in the virtual server's own partition",
       {{&VirtualServer::Virtual_Name, "/Lab/vs_web"}},
       {{"partition", R"("Lab")"}, {"destination", R"("/Lab/10.1.10.10:443")"}},
       {}},
      {"persistence none: no persist member",
       {{&VirtualServer::Persistence, "none"}},
       {{"persist", ""}},
       {}},
      {"profiles named by full path",
       {{&VirtualServer::Profiles, "/Common/http\nclientssl"}},
       {},
       {}},
      {"the row names the transport profile too",
       {{&VirtualServer::Profiles, "http tcp clientssl"}},
       {},
       {},
       {}},
      {"a profile named twice", {{&VirtualServer::Profiles, "http http clientssl"}}, {}, {}},
      {"pool named by full path", {{&VirtualServer::Pool_Name, "/Common/pool_web"}}, {}, {}},
      // Fields a run does not send are the device's business.
      {"no protocol sent",
       {{&VirtualServer::Vs_IP_Protocol, ""}},
       {{"ipProtocol", R"("udp")"}},
       {}},
      {"no SNAT type sent",
       {{&VirtualServer::Snat_Type, ""}},
       {{"sourceAddressTranslation", R"({"type":"none"})"}},
       {}},
      {"no translation sent",
       {{&VirtualServer::Translate_Address, ""}, {&VirtualServer::Translate_Port, ""}},
       {{"translateAddress", R"("disabled")"}, {"translatePort", ""}},
       {}},
      {"no destination sent",
       {{&VirtualServer::Vs_Destination, ""}},
       {{"destination", R"("/Common/10.9.9.9:80")"}},
       {}},

      // Real differences.
      {"another address", {}, {{"destination", R"("/Common/10.1.10.11:443")"}}, {"destination"}},
      {"another port", {}, {{"destination", R"("/Common/10.1.10.10:8443")"}}, {"destination"}},
      {"another route domain",
       {{&VirtualServer::Vs_Destination, "10.1.1.1%3:80"}},
       {{"destination", rd2}},
       {"destination"}},
      {"route domain the row does not give",
       {{&VirtualServer::Vs_Destination, "10.1.1.1:80"}},
       {{"destination", rd2}},
       {"destination"}},
      {"another partition", {}, {{"destination", R"("/Lab/10.1.10.10:443")"}}, {"destination"}},
      {"a service name nobody resolves proves nothing",
       {{&VirtualServer::Vs_Destination, "10.1.10.10:ms-sql-s"}},
       {{"destination", R"("/Common/10.1.10.10:1433")"}},
       {"destination"}},
      {"destination absent", {}, {{"destination", ""}}, {"destination"}},
      {"destination not a text", {}, {{"destination", "443"}}, {"destination"}},
      {"another protocol", {}, {{"ipProtocol", R"("udp")"}}, {"ipProtocol"}},
      {"protocol absent", {}, {{"ipProtocol", ""}}, {"ipProtocol"}},
      {"another persistence", {{&VirtualServer::Persistence, "source_addr"}}, {}, {"persist"}},
      {"persistence where the row says none",
       {{&VirtualServer::Persistence, "none"}},
       {},
       {"persist"}},
      {"no persistence where the row has one", {}, {{"persist", ""}}, {"persist"}},
      {"a second persistence profile",
       {},
       {{"persist",
         R"([{"name":"cookie","partition":"Common"},{"name":"ssl","partition":"Common"}])"}},
       {"persist"}},
      {"persistence in another partition",
       {},
       {{"persist", R"([{"name":"cookie","partition":"Lab"}])"}},
       {"persist"}},
      {"persist not a list", {}, {{"persist", R"("cookie")"}}, {"persist"}},
      {"another pool", {}, {{"pool", R"("/Common/pool_other")"}}, {"pool"}},
      {"pool by plain name is no proof", {}, {{"pool", R"("pool_web")"}}, {"pool"}},
      {"no pool where the row has one", {}, {{"pool", ""}}, {"pool"}},
      {"a pool where the row has none", {{&VirtualServer::Pool_Name, ""}}, {}, {"pool"}},
      {"a profile removed",
       {},
       {{"profilesReference",
         Listed("l", {ProfileItem("http", "all"), ProfileItem("tcp", "all")})}},
       {"profiles"}},
      {"a profile renamed",
       {{&VirtualServer::Profiles, "http serverssl"}},
       {},
       {"profiles"},
       {"/Common/clientssl", "/Common/tcp"}},
      {"profiles not listed",
       {},
       {{"profilesReference", R"({"link":"l","isSubcollection":true})"}},
       {"profiles"},
       {}},
      {"profiles reference absent", {}, {{"profilesReference", ""}}, {"profiles"}, {}},
      {"an empty profile cell names a profile no device has",
       {{&VirtualServer::Profiles, ""}},
       {},
       {"profiles"},
       {"/Common/clientssl", "/Common/http", "/Common/tcp"}},
      {"another SNAT type",
       {},
       {{"sourceAddressTranslation", R"({"type":"snat","pool":"/Common/s"})"}},
       {"sourceAddressTranslation.type"}},
      {"SNAT absent", {}, {{"sourceAddressTranslation", ""}}, {"sourceAddressTranslation.type"}},
      {"address translation", {}, {{"translateAddress", R"("disabled")"}}, {"translateAddress"}},
      {"port translation absent", {}, {{"translatePort", ""}}, {"translatePort"}},
      {"several at once",
       {},
       {{"destination", R"("/Common/10.1.10.11:443")"}, {"translatePort", R"("disabled")"}},
       {"destination", "translatePort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VirtualServer vs = Row(c.row);
    // Made anew for each case, because the comparison writes into it and results from the case
    // before must not remain.
    Comparison got;
    CompareVirtualServer(Decode(DeviceVirtual(), c.device), MakeVirtualServerRecord(vs), got);
    EXPECT_EQ(Fields(got), c.want);
    EXPECT_EQ(got.other_profiles, c.other);
  }
}

TEST(DeviceObject, PoolFormsOfTheDeviceAgainstTheRow) {
  struct Case {
    const char* name;
    RowChanges row;
    Members device;  // changes to DevicePool()
    std::vector<std::string> want;
  };
  // Holds the JSON key under which the pool's member list stands, not the members themselves.
  const std::string two_members = "membersReference";
  const Case cases[] = {
      {"as created", {}, {}, {}},
      {"members in another order",
       {{&VirtualServer::Pool_Member, "10.0.0.12:80\n10.0.0.11:80"}},
       {},
       {}},
      {"member port as a service name",
       {{&VirtualServer::Pool_Member, "10.0.0.11:http 10.0.0.12:80"}},
       {},
       {}},
      {"members with partition",
       {{&VirtualServer::Pool_Member, "/Common/10.0.0.11:80 10.0.0.12:80"}},
       {},
       {}},
      {"IPv6 and route domain members",
       {{&VirtualServer::Pool_Member, "2001:DB8::A.80 10.0.0.11%2:80"}},
       {{two_members, Listed("l", {MemberItem("2001:db8::a.80", "2001:db8::a"),
                                   MemberItem("10.0.0.11%2:80", "10.0.0.11%2")})}},
       {}},
      {"a member named after an existing node",
       {},
       {{two_members, Listed("l", {MemberItem("web1:80", "10.0.0.11"),
                                   MemberItem("10.0.0.12:80", "10.0.0.12")})}},
       {}},
      {"a member given by node name",
       {{&VirtualServer::Pool_Member, "web1:80 10.0.0.12:80"}},
       {{two_members, Listed("l", {MemberItem("web1:80", "10.0.0.11"),
                                   MemberItem("10.0.0.12:80", "10.0.0.12")})}},
       {}},
      {"several monitors",
       {{&VirtualServer::Pool_Monitor, "http and https"}},
       {{"monitor", R"("/Common/http and /Common/https ")"}},
       {}},
      {"several monitors in another order",
       {{&VirtualServer::Pool_Monitor, "https  and http"}},
       {{"monitor", R"("/Common/http and /Common/https ")"}},
       {}},
      {"monitor by full path", {{&VirtualServer::Pool_Monitor, "/Common/http"}}, {}, {}},
      {"minimum of monitors",
       {{&VirtualServer::Pool_Monitor, "min 1 of {http https}"}},
       {{"monitor", R"("min 1 of { /Common/http /Common/https } ")"}},
       {}},
      {"no monitor sent", {{&VirtualServer::Pool_Monitor, ""}}, {{"monitor", ""}}, {}},
      {"no monitor on the device is a monitor of none",
       {{&VirtualServer::Pool_Monitor, "none"}},
       {{"monitor", ""}},
       {}},
      {"no mode sent",
       {{&VirtualServer::Pool_Lbmode, ""}},
       {{"loadBalancingMode", R"("ratio-member")"}},
       {}},

      {"a member removed",
       {},
       {{two_members, Listed("l", {MemberItem("10.0.0.11:80", "10.0.0.11")})}},
       {"members"}},
      {"a member added",
       {},
       {{two_members, Listed("l", {MemberItem("10.0.0.11:80", "10.0.0.11"),
                                   MemberItem("10.0.0.12:80", "10.0.0.12"),
                                   MemberItem("10.0.0.13:80", "10.0.0.13")})}},
       {"members"}},
      {"a member on another port",
       {},
       {{two_members, Listed("l", {MemberItem("10.0.0.11:80", "10.0.0.11"),
                                   MemberItem("10.0.0.12:8080", "10.0.0.12")})}},
       {"members"}},
      {"a member in another route domain",
       {},
       {{two_members, Listed("l", {MemberItem("10.0.0.11%1:80", "10.0.0.11%1"),
                                   MemberItem("10.0.0.12:80", "10.0.0.12")})}},
       {"members"}},
      {"a node's name with another address",
       {},
       {{two_members, Listed("l", {MemberItem("web1:80", "10.0.0.99"),
                                   MemberItem("10.0.0.12:80", "10.0.0.12")})}},
       {"members"}},
      {"a member port nobody resolves",
       {{&VirtualServer::Pool_Member, "10.0.0.11:ms-sql-s"}},
       {{two_members, Listed("l", {MemberItem("10.0.0.11:1433", "10.0.0.11")})}},
       {"members"}},
      {"members not listed",
       {},
       {{two_members, R"({"link":"l","isSubcollection":true})"}},
       {"members"}},
      {"no members on the device",
       {},
       {{two_members, R"({"link":"l","isSubcollection":true,"items":[]})"}},
       {"members"}},
      {"another monitor", {}, {{"monitor", R"("/Common/https ")"}}, {"monitor"}},
      {"a monitor added", {}, {{"monitor", R"("/Common/http and /Common/https ")"}}, {"monitor"}},
      {"another minimum",
       {{&VirtualServer::Pool_Monitor, "min 1 of {http https}"}},
       {{"monitor", R"("min 2 of { /Common/http /Common/https } ")"}},
       {"monitor"}},
      {"monitor in another partition", {}, {{"monitor", R"("/Lab/http ")"}}, {"monitor"}},
      {"monitor absent", {}, {{"monitor", ""}}, {"monitor"}},
      {"another mode",
       {},
       {{"loadBalancingMode", R"("least-connections-member")"}},
       {"loadBalancingMode"}},
      {"mode and members",
       {},
       {{"loadBalancingMode", R"("ratio-member")"},
        {two_members, Listed("l", {MemberItem("10.0.0.11:80", "10.0.0.11")})}},
       {"loadBalancingMode", "members"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Comparison got;
    ComparePool(Decode(DevicePool(), c.device), MakePoolRecord(Row(c.row)), got);
    EXPECT_EQ(Fields(got), c.want);
    // Other profiles belong to virtual servers; a pool comparison must leave the list alone.
    EXPECT_TRUE(got.other_profiles.empty());
  }
}

// What a change of the pool's members adds (as the row writes them) and
// removes (the device's full paths): each member once, however it is
// spelled.
TEST(DeviceObject, TheMembersAChangeAddsAndRemoves) {
  struct Case {
    const char* name;
    // The text of the Pool_Member cell, which is the only thing that varies here.
    std::string row;
    std::vector<std::string> add;
    std::vector<std::string> remove;
  };
  const std::string two_members = "membersReference";
  const Case cases[] = {
      {"as created", "10.0.0.11:80 10.0.0.12:80", {}, {}},
      {"one added", "10.0.0.11:80 10.0.0.12:80 10.0.0.13:80", {"10.0.0.13:80"}, {}},
      {"one removed", "10.0.0.11:80", {}, {"/Common/10.0.0.12:80"}},
      {"one replaced", "10.0.0.11:80 10.0.0.9:80", {"10.0.0.9:80"}, {"/Common/10.0.0.12:80"}},
      {"a new one named twice, in two spellings",
       "10.0.0.11:80 10.0.0.12:80 10.0.0.9:80 10.0.0.9:http",
       {"10.0.0.9:80"},
       {}},
      {"a held one named in another spelling", "/Common/10.0.0.11:http 10.0.0.12:80", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Comparison got;
    // No changes to the pool, so what is added or removed follows from the row alone.
    ComparePool(Decode(DevicePool(), {}),
                MakePoolRecord(Row({{&VirtualServer::Pool_Member, c.row}})), got);
    EXPECT_EQ(got.members_to_add, c.add);
    EXPECT_EQ(got.members_to_remove, c.remove);
  }
}

TEST(DeviceObject, ADifferenceCarriesBothValuesAsTheyAre) {
  struct Case {
    const char* name;
    // Chooses both the base object that `device` changes and the comparison that is run.
    bool pool;
    Members device;
    // In order: the field, how the device holds it, a flag, the device's values and the row's. The
    // flag is true for members, profiles and persist, which hold lists, and false for monitor and
    // translatePort.
    FieldDifference want;
  };
  // Both sides are given whole, not just the part that differs: in the node name case web1:80 does
  // match the row's first member, yet the row's two members are both listed. Row values stay as
  // written, so "http" gets no partition. kAbsent means the member is missing from the object,
  // kUnlisted that the reference is there without its items. Entries of persist carry no full
  // path, so "/Common/ssl" is put together from partition and name.
  const Case cases[] = {
      {"monitor keeps the device's blank",
       true,
       {{"monitor", R"("/Common/https ")"}},
       {"monitor", Held::kValue, false, {"/Common/https "}, {"http"}}},
      {"absent", true, {{"monitor", ""}}, {"monitor", Held::kAbsent, false, {}, {"http"}}},
      {"members by the device's names",
       true,
       {{"membersReference", Listed("l", {MemberItem("web1:80", "10.0.0.11")})}},
       {"members", Held::kValue, true, {"web1:80"}, {"10.0.0.11:80", "10.0.0.12:80"}}},
      {"not listed",
       true,
       {{"membersReference", R"({"link":"l"})"}},
       {"members", Held::kUnlisted, true, {}, {"10.0.0.11:80", "10.0.0.12:80"}}},
      {"profiles by full path",
       false,
       {{"profilesReference", Listed("l", {ProfileItem("tcp", "all")})}},
       {"profiles", Held::kValue, true, {"/Common/tcp"}, {"http", "clientssl"}}},
      {"persistence by partition and name",
       false,
       {{"persist", R"([{"name":"ssl","partition":"Common","tmDefault":"yes"}])"}},
       {"persist", Held::kValue, true, {"/Common/ssl"}, {"cookie"}}},
      {"a value that is no text is shown as JSON",
       false,
       {{"translatePort", "true"}},
       {"translatePort", Held::kValue, false, {"true"}, {"enabled"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Comparison got;
    if (c.pool) {
      ComparePool(Decode(DevicePool(), c.device), MakePoolRecord(BaseRow()), got);
    } else {
      // Only one member of the base object is changed, so any other field turning up here would be
      // a false difference.
      CompareVirtualServer(Decode(DeviceVirtual(), c.device), MakeVirtualServerRecord(BaseRow()),
                           got);
    }
    // An assert, since the next line reads element 0. It also checks that one changed member
    // causes one difference and no more.
    ASSERT_EQ(got.differences.size(), 1u);
    EXPECT_EQ(got.differences[0], c.want);
  }
}

}  // namespace
}  // namespace ltm
