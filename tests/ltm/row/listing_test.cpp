/*
 * Checks how a paged collection is read and what the result then says about a wanted path: listed,
 * unlisted, or to be asked for by name. Most tests set up a PagingDevice, a fake that answers from
 * the $top and $skip in the request address and records that address. ReadFrom runs Listing::Read
 * against it and gathers the outcome, so the device's settings must be made before that call.
 * Fixed replies from a ScriptedTransport cover the naming of items and the failures.
 */
#include "ltm/row/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <map>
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
constexpr std::string_view kPool = "mgmt/tm/ltm/pool";
const ListingQuery kQuery = {kPool, "expandSubcollections=true", 250, kPrefix};

std::string PoolItem(int i) {
  return R"({"kind":"tm:ltm:pool:poolstate","name":"p)" + std::to_string(i) +
         R"(","partition":"Common","fullPath":"/Common/p)" + std::to_string(i) + R"("})";
}

// A collection of pools p0 .. p(size-1) that a device pages as asked with
// $top and $skip, and the ways a device's listing can go wrong.
class PagingDevice : public device::Transport {
 public:
  explicit PagingDevice(int size) : size_(size) {}

  int cap = 0;                // pages of at most this many items, asked or not
  bool pages = true;          // false: $top and $skip are ignored, no paging members
  int extra_total = 0;        // announced beyond what the pages hold
  std::vector<int> omitted;   // left out of every page
  std::vector<int> twice;     // listed twice in a row
  int grow_after_page = -1;   // the collection gains an item after this page
  bool miscount = false;      // currentItemCount one more than the page holds
  bool empty_next = false;    // every page carries a nextLink, the one past the items too
  bool totals = true;         // pages say their index and the collection's total
  int too_large_above = 0;    // a page of more items is cut (not sent whole)

  std::vector<std::string> addresses;

  base::Result<device::Reply> Exchange(const device::TransportRequest& request) override {
    addresses.push_back(request.address);
    std::vector<int> listed;
    for (int i = 0; i < size_; ++i) {
      if (std::find(omitted.begin(), omitted.end(), i) != omitted.end()) continue;
      listed.push_back(i);
      if (std::find(twice.begin(), twice.end(), i) != twice.end()) listed.push_back(i);
    }
    const int top = Number(request.address, "$top=", static_cast<int>(listed.size()));
    const int skip = Number(request.address, "$skip=", 0);
    // The size asked for decides, not the number of items left: with a limit of 100, $top=125 is
    // cut even where fewer items remain.
    if (too_large_above > 0 && top > too_large_above) {
      device::Reply cut = JsonReply(200, "200 OK", "{\"items\":[");
      cut.body_cut = true;
      return cut;
    }
    const int per_page = cap > 0 ? std::min(cap, top) : top;
    // Clamping the start to the list's size makes a page past the end empty, with begin equal to
    // end, instead of a range that runs backwards.
    const int begin = pages ? std::min(skip, static_cast<int>(listed.size())) : 0;
    const int end = pages ? std::min(begin + per_page, static_cast<int>(listed.size()))
                          : static_cast<int>(listed.size());
    std::string body = R"({"kind":"tm:ltm:pool:poolcollectionstate")";
    const int total = static_cast<int>(listed.size()) + extra_total;
    if (pages) {
      const bool more = end < static_cast<int>(listed.size()) || empty_next;
      body += ",\"currentItemCount\":" + std::to_string(end - begin + (miscount ? 1 : 0));
      if (totals) {
        // Pages count from 1. The page total rounds up: 600 items at 250 give (600 + 249) / 250 =
        // 3, and a total of 0 still gives one page.
        body += ",\"pageIndex\":" + std::to_string(begin / per_page + 1);
        body += ",\"totalItems\":" + std::to_string(total);
        body += ",\"totalPages\":" +
                std::to_string(std::max(1, (total + per_page - 1) / per_page));
      }
      // The link has a fixed $skip=1, which no expected address carries: the reader must take the
      // link as a sign of more and work out the offset itself.
      if (more) body += R"(,"nextLink":"https://localhost/mgmt/tm/ltm/pool?$skip=1")";
    } else if (extra_total > 0) {
      body += ",\"totalItems\":" + std::to_string(total);
    }
    if (end > begin) {
      body += ",\"items\":[";
      for (int k = begin; k < end; ++k) body += (k > begin ? "," : "") + PoolItem(listed[k]);
      body += "]";
    }
    body += "}";
    // The number of addresses less one is the index of the request being answered, from 0, so -1
    // never matches. The body is already built, so the new item shows from the next page on: a
    // total of 600 becomes 601.
    if (static_cast<int>(addresses.size()) - 1 == grow_after_page) ++size_;
    return JsonReply(200, "200 OK", body);
  }

 private:
  // Reads the number after key up to the first character that does not belong to it, such as the
  // "&" before the next parameter. Without the key, or without a number after it, the fallback
  // stands, because from_chars leaves value alone when nothing matches.
  static int Number(const std::string& address, std::string_view key, int fallback) {
    const size_t at = address.find(key);
    if (at == std::string::npos) return fallback;
    int value = fallback;
    const char* start = address.data() + at + key.size();
    std::from_chars(start, address.data() + address.size(), value);
    return value;
  }

  int size_;
};

FullPaths PoolRange(int first, int count) {
  FullPaths paths;
  for (int i = first; i < first + count; ++i) paths.insert("/Common/p" + std::to_string(i));
  return paths;
}

struct Outcome {
  bool whole = false;
  std::vector<std::string> addresses;
  Listing listing;
};

Outcome ReadFrom(std::shared_ptr<PagingDevice> device, const FullPaths& wanted,
                 const ListingQuery& query = kQuery) {
  device::DeviceClient client("device", "admin", "pw", device);
  base::Result<Listing> read = Listing::Read(client, query, wanted);
  // EXPECT is used because ASSERT returns without a value, which a function returning Outcome
  // cannot do. After a failed read the outcome keeps its defaults: not whole, with an empty
  // listing.
  EXPECT_TRUE(read.ok()) << read.error().message();
  Outcome outcome;
  outcome.addresses = device->addresses;
  if (read.ok()) {
    // whole() has to be asked before the next line moves the listing out of the result.
    outcome.whole = read->whole();
    outcome.listing = std::move(read).value();
  }
  return outcome;
}

// An offset of 0 leaves $skip out, as the first request does. Addresses are compared as whole
// texts, so the order of the parameters counts too.
std::string PageAddress(int top, int skip) {
  std::string address = "https://device/mgmt/tm/ltm/pool?expandSubcollections=true&$top=" +
                        std::to_string(top);
  if (skip > 0) address += "&$skip=" + std::to_string(skip);
  return address;
}

TEST(Listing, FollowsThePagesToTheEndAndKeepsTheWantedItems) {
  // Three pages cover 600 items: 250, 250 and 100. The wanted range p590 to p609 straddles the
  // end, so ten of its paths exist and ten do not.
  auto device = std::make_shared<PagingDevice>(600);
  Outcome read = ReadFrom(device, PoolRange(590, 20));
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(read.addresses,
            (std::vector<std::string>{PageAddress(250, 0), PageAddress(250, 250),
                                      PageAddress(250, 500)}));
  EXPECT_EQ(read.listing.Find("/Common/p599"), Listing::Verdict::kListed);
  EXPECT_EQ(read.listing.Find("/Common/p600"), Listing::Verdict::kUnlisted);
  base::Result<base::JsonValue> item = read.listing.Item("/Common/p599");
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->FindText("kind"), std::optional<std::string_view>("tm:ltm:pool:poolstate"));
  EXPECT_FALSE(read.listing.Item("/Common/p1").ok());  // read, but not wanted
}

TEST(Listing, ADeviceThatPagesUnaskedOrSmallerIsFollowed) {
  // The device sends at most 100 items where 250 are asked for. The next offset must grow by what
  // arrived, giving 0, 100 and 200; adding 250 would miss p100 to p249.
  auto device = std::make_shared<PagingDevice>(250);
  device->cap = 100;
  Outcome read = ReadFrom(device, PoolRange(240, 10));
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(read.addresses, (std::vector<std::string>{PageAddress(250, 0), PageAddress(250, 100),
                                                      PageAddress(250, 200)}));
  EXPECT_EQ(read.listing.Find("/Common/p249"), Listing::Verdict::kListed);
}

TEST(Listing, ADeviceThatIgnoresPagingSendsItsWholeCollectionOnce) {
  auto device = std::make_shared<PagingDevice>(400);
  device->pages = false;
  Outcome read = ReadFrom(device, PoolRange(390, 20));
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(read.addresses.size(), 1u);
  EXPECT_EQ(read.listing.Find("/Common/p399"), Listing::Verdict::kListed);
  EXPECT_EQ(read.listing.Find("/Common/p409"), Listing::Verdict::kUnlisted);
}

// A listing that says it is partial, or that does not add up, is never taken
// as the collection: every object is asked for by name.
TEST(Listing, AListingThatDoesNotAddUpSettlesNothing) {
  struct Case {
    const char* name;
    void (*set)(PagingDevice&);
    size_t requests;
  };
  // The request count shows where the reading stops. A miscounted page ends it at once: 251
  // announced, 250 held. A total that moves from 600 to 601 ends it at the second page. A total of
  // 603 is found wanting after the third, and the empty page behind a nextLink is the fourth
  // request.
  const Case cases[] = {
      {"announces more than its pages hold", [](PagingDevice& d) { d.extra_total = 3; }, 3},
      {"unpaged, announces more than it holds",
       [](PagingDevice& d) {
         d.pages = false;
         d.extra_total = 1;
       },
       1},
      {"a page miscounts itself", [](PagingDevice& d) { d.miscount = true; }, 1},
      {"the collection grows between pages", [](PagingDevice& d) { d.grow_after_page = 0; }, 2},
      {"a next page that brings nothing", [](PagingDevice& d) { d.empty_next = true; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = std::make_shared<PagingDevice>(600);
    c.set(*device);
    Outcome read = ReadFrom(device, PoolRange(0, 20));
    EXPECT_FALSE(read.whole);
    EXPECT_EQ(read.addresses.size(), c.requests);
    // p0 was on the first page and p700 does not exist, yet both get the same verdict: a listing
    // that is not whole settles neither presence nor absence.
    EXPECT_EQ(read.listing.Find("/Common/p0"), Listing::Verdict::kAskByName);
    EXPECT_EQ(read.listing.Find("/Common/p700"), Listing::Verdict::kAskByName);
  }
}

TEST(Listing, AnObjectListedTwiceOrLeftOutIsSettledOnlyAsTheListingSays) {
  auto device = std::make_shared<PagingDevice>(30);
  // The doubled p4 makes up for the missing p5, so the count still agrees at 30 and the listing
  // passes as whole. The doubling leaves p4 itself unsettled.
  device->twice = {4};
  device->omitted = {5};
  Outcome read = ReadFrom(device, PoolRange(0, 10));
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(read.listing.Find("/Common/p4"), Listing::Verdict::kAskByName);
  EXPECT_EQ(read.listing.Find("/Common/p3"), Listing::Verdict::kListed);
  // A whole listing that lacks an object says it is not there; whether
  // that is believed is the caller's to decide.
  EXPECT_EQ(read.listing.Find("/Common/p5"), Listing::Verdict::kUnlisted);
}

TEST(Listing, NamesAreAskedForWhenThatCostsFewerRequests) {
  // A handful of names: no listing at all.
  auto few = std::make_shared<PagingDevice>(100);
  // With exactly kRowsAskedByName paths no request is sent, so tests that need a listing must want
  // more paths than that.
  Outcome handful = ReadFrom(few, PoolRange(0, kRowsAskedByName));
  EXPECT_TRUE(handful.addresses.empty());
  EXPECT_EQ(handful.listing.Find("/Common/p0"), Listing::Verdict::kAskByName);

  // Twenty names on a device of 700,000 objects: the first page tells the
  // total, and 2,800 pages cost more than twenty look-ups.
  auto large = std::make_shared<PagingDevice>(700000);
  Outcome many = ReadFrom(large, PoolRange(0, 20));
  EXPECT_EQ(many.addresses.size(), 1u);
  EXPECT_FALSE(many.whole);
  EXPECT_EQ(many.listing.Find("/Common/p0"), Listing::Verdict::kAskByName);

  // A device that announces no total is read for at most as many pages as
  // there are names.
  auto endless = std::make_shared<PagingDevice>(100000);
  endless->cap = 10;
  endless->totals = false;
  // Without totals the cost cannot be worked out in advance: all 100,000 items would take 10,000
  // pages of 10. The twelve wanted paths end the reading after twelve requests.
  Outcome capped = ReadFrom(endless, PoolRange(0, 12));
  EXPECT_FALSE(capped.whole);
  EXPECT_EQ(capped.addresses.size(), 12u);
}

TEST(Listing, APageNotSentWholeIsAskedForSmallerThenByName) {
  auto device = std::make_shared<PagingDevice>(300);
  // A cut page is asked for again from the same offset at half the size, rounded down: 250, 125,
  // 62. The 62 is within the limit of 100 and is kept for the rest, with offsets 62, 124, 186 and
  // 248; the last page holds 52 items.
  device->too_large_above = 100;
  Outcome read = ReadFrom(device, PoolRange(290, 10));
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(read.addresses,
            (std::vector<std::string>{PageAddress(250, 0), PageAddress(125, 0), PageAddress(62, 0),
                                      PageAddress(62, 62), PageAddress(62, 124),
                                      PageAddress(62, 186), PageAddress(62, 248)}));
  EXPECT_EQ(read.listing.Find("/Common/p299"), Listing::Verdict::kListed);

  auto hopeless = std::make_shared<PagingDevice>(300);
  // None of the sizes tried fits here. Halving ends at 31, and the result is a listing that is not
  // whole rather than an error, so the paths are left to be asked for by name.
  hopeless->too_large_above = 1;
  Outcome never = ReadFrom(hopeless, PoolRange(290, 10));
  EXPECT_FALSE(never.whole);
  EXPECT_EQ(never.addresses.back(), PageAddress(31, 0));
  EXPECT_EQ(never.listing.Find("/Common/p299"), Listing::Verdict::kAskByName);
}

// The items a device may list under another spelling of their full path.
TEST(Listing, KeepsItemsByTheFullPathTheDeviceShows) {
  const std::string kind = R"("kind":"tm:ltm:pool:poolstate")";
  struct Case {
    const char* name;
    std::string items;
    FullPaths wanted;
    std::vector<std::string> listed;
  };
  // An item's path comes from fullPath when it has one, otherwise from partition and name, with
  // Common for a missing partition. So p1 in Lab is listed as /Lab/p1 while the wanted /Common/p1
  // is not, and a name that is itself a path overrides the partition beside it.
  const Case cases[] = {
      {"full paths, unwanted ones left out",
       "{" + kind + R"(,"fullPath":"/Common/p1"},{)" + kind + R"(,"fullPath":"/Common/p2"})",
       {"/Common/p2"},
       {"/Common/p2"}},
      {"partition and name, or a name alone",
       "{" + kind + R"(,"name":"p1","partition":"Lab"},{)" + kind + R"(,"name":"p2"})",
       {"/Lab/p1", "/Common/p2", "/Common/p1"},
       {"/Common/p2", "/Lab/p1"}},
      {"a name that is a path names its own partition",
       "{" + kind + R"(,"name":"/Lab/p1","partition":"Common"})",
       {"/Lab/p1"},
       {"/Lab/p1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<ScriptedTransport>();
    transport->script.push_back(
        JsonReply(200, "200 OK", R"({"kind":"tm:ltm:pool:poolcollectionstate","items":[)" +
                                     c.items + "]}"));
    device::DeviceClient client("device", "admin", "pw", transport);
    FullPaths wanted = c.wanted;
    // The extra paths lift the wanted count above kRowsAskedByName; without them Read could leave
    // everything to be asked by name and not use the scripted reply. None of them is in a reply,
    // so they do not reach listed.
    for (int i = 0; i < static_cast<int>(kRowsAskedByName); ++i) {
      wanted.insert("/Other/q" + std::to_string(i));
    }
    base::Result<Listing> read = Listing::Read(client, kQuery, wanted);
    ASSERT_TRUE(read.ok()) << read.error().message();
    std::vector<std::string> listed;
    for (const std::string& path : wanted) {
      if (read->Find(path) == Listing::Verdict::kListed) listed.push_back(path);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.listed);
  }
}

TEST(Listing, AFailedRequestOrABrokenReplyFailsWithThePrefix) {
  struct Case {
    const char* name;
    device::Reply reply;
    std::string message;  // the failure's text, or its beginning
  };
  const Case cases[] = {
      {"an error status",
       device_test::MakeReply(500, "500 Internal Server Error", {}, "x"),
       "cannot look up pool: http response error: 500 Internal Server Error"},
      {"items that are no list",
       JsonReply(200, "200 OK", R"({"items":{}})"),
       "cannot look up pool: the collection's listing is no list of items"},
      {"a listing that is no object",
       JsonReply(200, "200 OK", "[]"),
       "cannot look up pool: the collection's listing is no list of items"},
      {"an item without a name",
       JsonReply(200, "200 OK", R"({"items":[{"kind":"x"}]})"),
       "cannot look up pool: an item of the listing has no name"},
      {"an item that is no object",
       JsonReply(200, "200 OK", R"({"items":[1]})"),
       "cannot look up pool: an item of the listing has no name"},
      {"malformed JSON", JsonReply(200, "200 OK", R"({"items":[)"), "cannot look up pool: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<ScriptedTransport>();
    transport->script.push_back(c.reply);
    device::DeviceClient client("device", "admin", "pw", transport);
    base::Result<Listing> read = Listing::Read(client, kQuery, PoolRange(0, 20));
    ASSERT_FALSE(read.ok());
    // rfind from position 0 matches at the start of the text or not at all, so a case may give
    // just the beginning. The malformed JSON case relies on this and gives the prefix alone.
    EXPECT_EQ(read.error().message().rfind(c.message, 0), 0u) << read.error().message();
  }
}

}  // namespace
}  // namespace ltm
