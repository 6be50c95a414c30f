#include "ltm/row/listing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/client.h"
#include "device/fake_transport.h"

namespace ltm {
namespace {

using device_test::JsonReply;
using device_test::ScriptedTransport;

constexpr std::string_view kPrefix = "cannot look up pool: ";

// Reads one listing whose reply is `reply`, wanting `wanted`; the listed
// full paths, "(ask by name)" when the listing is not to be used, or the
// failure's text.
std::vector<std::string> Listed(device::Reply reply, const FullPaths& wanted) {
  auto transport = std::make_shared<ScriptedTransport>();
  transport->script.push_back(std::move(reply));
  device::DeviceClient client("device", "admin", "pw", transport);
  base::Result<std::optional<ListedItems>> listed =
      ReadListing(client, "mgmt/tm/ltm/pool", "?expandSubcollections=true", kPrefix, wanted);
  EXPECT_EQ(transport->requests.size(), 1u);
  if (!transport->requests.empty()) {
    EXPECT_EQ(transport->requests[0].method, "GET");
    EXPECT_EQ(transport->requests[0].address,
              "https://device/mgmt/tm/ltm/pool?expandSubcollections=true");
  }
  if (!listed.ok()) return {listed.error().message()};
  if (!listed->has_value()) return {"(ask by name)"};
  std::vector<std::string> paths;
  for (const auto& [path, item] : **listed) {
    EXPECT_EQ(item.FindText("kind"), std::optional<std::string_view>("tm:ltm:pool:poolstate"));
    paths.push_back(path);
  }
  return paths;
}

device::Reply Listing(const std::string& items) {
  return JsonReply(200, "200 OK",
                   R"({"kind":"tm:ltm:pool:poolcollectionstate","items":[)" + items + "]}");
}

TEST(Listing, KeepsTheWantedItemsByTheFullPathTheDeviceShows) {
  const std::string kind = R"("kind":"tm:ltm:pool:poolstate")";
  struct Case {
    const char* name;
    device::Reply reply;
    FullPaths wanted;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"full paths, unwanted ones left out",
       Listing("{" + kind + R"(,"fullPath":"/Common/p1"},{)" + kind +
               R"(,"fullPath":"/Common/p2"})"),
       {"/Common/p2"},
       {"/Common/p2"}},
      {"partition and name, or a name alone",
       Listing("{" + kind + R"(,"name":"p1","partition":"Lab"},{)" + kind + R"(,"name":"p2"})"),
       {"/Lab/p1", "/Common/p2", "/Common/p1"},
       {"/Common/p2", "/Lab/p1"}},
      {"a name that is a path names its own partition",
       Listing("{" + kind + R"(,"name":"/Lab/p1","partition":"Common"})"),
       {"/Lab/p1"},
       {"/Lab/p1"}},
      {"an empty collection has no items",
       JsonReply(200, "200 OK", R"({"kind":"tm:ltm:pool:poolcollectionstate"})"),
       {"/Common/p1"},
       {}},
      {"items that are no list",
       JsonReply(200, "200 OK", R"({"items":{}})"),
       {},
       {"cannot look up pool: the collection's listing is no list of items"}},
      {"a listing that is no object",
       JsonReply(200, "200 OK", "[]"),
       {},
       {"cannot look up pool: the collection's listing is no list of items"}},
      {"an item without a name",
       Listing(R"({"kind":"x"})"),
       {},
       {"cannot look up pool: an item of the listing has no name"}},
      {"an item that is no object",
       Listing("1"),
       {},
       {"cannot look up pool: an item of the listing has no name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listed(c.reply, c.wanted), c.want);
  }
}

TEST(Listing, MoreThanIsReadIsAskedForByName) {
  device::Reply cut = Listing("");
  cut.body_cut = true;
  EXPECT_EQ(Listed(cut, {}), std::vector<std::string>{"(ask by name)"});

  device::Reply late = Listing("");
  late.body_error = base::Error("Operation timed out");
  EXPECT_EQ(Listed(late, {}), std::vector<std::string>{"(ask by name)"});

  // More values than a reply's tree may hold.
  std::string items;
  for (int i = 0; i < 70000; ++i) items += std::string(i == 0 ? "" : ",") + "[1]";
  EXPECT_EQ(Listed(Listing(items), {}), std::vector<std::string>{"(ask by name)"});
}

TEST(Listing, AFailedRequestOrABrokenReplyFailsWithThePrefix) {
  auto transport = std::make_shared<ScriptedTransport>();
  transport->script.push_back(device_test::MakeReply(500, "500 Internal Server Error", {}, "x"));
  device::DeviceClient client("device", "admin", "pw", transport);
  base::Result<std::optional<ListedItems>> listed =
      ReadListing(client, "mgmt/tm/ltm/pool", "", kPrefix, {});
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message(),
            "cannot look up pool: http response error: 500 Internal Server Error");

  const std::vector<std::string> broken = Listed(JsonReply(200, "200 OK", R"({"items":[)"), {});
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].rfind("cannot look up pool: ", 0), 0u) << broken[0];
}

}  // namespace
}  // namespace ltm
