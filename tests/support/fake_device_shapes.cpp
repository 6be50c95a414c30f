/*
 * Turns the JSON an object was posted with into what a GET shows, and builds listings from it.
 * ShownPool and ShownVirtual start from Header, add posted values or defaults, and hang the
 * subcollections on through Reference; ListingReply picks a page and calls them for each item
 * unless only paths are asked for. Everything is computed anew from the posted JSON at each call,
 * so defaults and added profiles appear in replies but are never stored. Links carry paths with
 * "~" for "/", which SegmentFullPath turns back when such a segment comes in with a request.
 */
#include "support/fake_device_shapes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "device/object_names.h"

namespace test {
namespace {

using base::JsonValue;

constexpr std::string_view kBase = "https://localhost/mgmt/tm/ltm/";
constexpr std::string_view kVersion = "?ver=15.1.0";
// A virtual server whose profiles name none of these gets one of its
// protocol from the device.
constexpr std::array<std::string_view, 4> kTransportProfiles = {"tcp", "udp", "sctp", "fastL4"};

// "/Common/p1" as ("Common", "p1").
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  // The search starts at 1 to pass the leading slash. Only the partition is cut off, so
  // "/Common/app/p1" gives ("Common", "app/p1"); a path without two slashes is given whole, under
  // "Common".
  const size_t slash = path.find('/', 1);
  if (path.empty() || path.front() != '/' || slash == std::string::npos) return {"Common", path};
  return {path.substr(1, slash - 1), path.substr(slash + 1)};
}

// "/Common/p1" becomes "~Common~p1", which fits in one segment of a link.
std::string Escaped(std::string path) {
  std::replace(path.begin(), path.end(), '/', '~');
  return path;
}

// An empty text counts as absent, so posting "" shows the default.
std::string TextOr(const JsonValue& posted, std::string_view key, std::string_view fallback) {
  const std::optional<std::string_view> text = posted.FindText(key);
  return std::string(text && !text->empty() ? *text : fallback);
}

// The header members of an object, or of a subcollection's item, at `path`.
JsonValue Header(std::string_view kind, const std::string& path, const std::string& link) {
  auto [partition, name] = SplitPath(path);
  JsonValue out = JsonValue::Object();
  out.Add("kind", kind).Add("name", name).Add("partition", partition).Add("fullPath", path);
  return out.Add("generation", 1).Add("selfLink", link);
}

// Ends without a slash or version, because it serves two uses: Reference appends the version for
// the subcollection itself, while the item builders append "/" and the item's escaped path.
std::string SubcollectionLink(std::string_view collection, const std::string& path,
                              std::string_view sub) {
  return std::string(kBase) + std::string(collection) + "/" + Escaped(path) + "/" +
         std::string(sub);
}

JsonValue Reference(std::string_view collection, const std::string& path, std::string_view sub,
                    JsonValue items) {
  JsonValue out = JsonValue::Object();
  out.Add("link", SubcollectionLink(collection, path, sub) + std::string(kVersion));
  out.Add("isSubcollection", true);
  // Without items the member is left out altogether, so a reference that wasn't expanded looks the
  // same as an expanded one with nothing in it.
  if (!items.items().empty()) out.Add("items", std::move(items));
  return out;
}

// The names of a posted list member ("members", "profiles"), in order.
std::vector<std::string> PostedNames(const JsonValue& posted, std::string_view key) {
  std::vector<std::string> names;
  const JsonValue* list = posted.Find(key);
  if (list == nullptr || !list->IsArray()) return names;
  for (const JsonValue& item : list->items()) {
    if (std::optional<std::string> name = ItemName(item)) names.push_back(std::move(*name));
  }
  return names;
}

// "http and https" as "/Common/http and /Common/https ".
std::string MonitorText(std::string_view rule) {
  std::string out;
  size_t start = 0;
  while (start < rule.size()) {
    size_t end = rule.find(' ', start);
    if (end == std::string_view::npos) end = rule.size();
    const std::string_view word = rule.substr(start, end - start);
    // Empty words come from doubled blanks and are dropped. "and" stays as it is; any other word
    // is taken for a monitor's name. The blank after each word also leaves the one at the end.
    if (!word.empty()) out += (word == "and" ? std::string(word) : device::FullPath(word)) + " ";
    start = end + 1;
  }
  return out;
}

JsonValue MemberItems(const std::string& pool_path, const JsonValue& posted) {
  JsonValue items = JsonValue::Array();
  const std::string base = SubcollectionLink("pool", pool_path, "members") + "/";
  for (const std::string& name : PostedNames(posted, "members")) {
    const std::string path = device::FullPath(name);
    JsonValue item = Header("tm:ltm:pool:members:membersstate", path, base + Escaped(path));
    // Binding to the pair's second part keeps the whole temporary pair alive as long as the
    // reference.
    const std::string& address_port = SplitPath(path).second;
    item.Add("address", address_port.substr(0, address_port.rfind(':')));
    items.Append(item.Add("ratio", 1).Add("state", "unchecked"));
  }
  return items;
}

JsonValue ProfileItems(const std::string& virtual_path, const JsonValue& posted) {
  std::vector<std::string> paths;
  bool transport = false;
  for (const std::string& name : PostedNames(posted, "profiles")) {
    paths.push_back(device::FullPath(name));
    const std::string base_name = SplitPath(paths.back()).second;
    // The name is compared without its partition, so "/Common/udp" counts as a transport profile.
    transport = transport || std::find(kTransportProfiles.begin(), kTransportProfiles.end(),
                                       base_name) != kTransportProfiles.end();
  }
  const std::string protocol = TextOr(posted, "ipProtocol", "tcp");
  // Profiles ["http"] with no protocol posted are shown as "/Common/http" and "/Common/tcp". For a
  // protocol other than these two nothing is added.
  if (!transport && (protocol == "tcp" || protocol == "udp")) {
    paths.push_back(device::FullPath(protocol));  // as devices add one
  }
  JsonValue items = JsonValue::Array();
  const std::string base = SubcollectionLink("virtual", virtual_path, "profiles") + "/";
  for (const std::string& path : paths) {
    items.Append(Header("tm:ltm:virtual:profiles:profilesstate", path, base + Escaped(path))
                     .Add("context", "all"));
  }
  return items;
}

JsonValue PersistItems(const JsonValue& posted) {
  JsonValue items = JsonValue::Array();
  for (const std::string& name : PostedNames(posted, "persist")) {
    auto [partition, base_name] = SplitPath(device::FullPath(name));
    // The items are still empty only while the first one is built, so the first persistence
    // profile is the default and later ones aren't.
    items.Append(JsonValue::Object()
                     .Add("name", base_name)
                     .Add("partition", partition)
                     .Add("tmDefault", items.items().empty() ? "yes" : "no"));
  }
  return items;
}

// The first part with the key wins, and its value is returned as written, with no percent
// decoding. A key without "=" counts as absent.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key) {
  size_t start = 0;
  // Once end reaches the query's size, start becomes one more than it, which ends the loop; an
  // empty query gets one pass and finds nothing.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    const size_t equals = part.find('=');
    if (equals != std::string_view::npos && part.substr(0, equals) == key) {
      return std::string(part.substr(equals + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

// What a paging member of the query that is no whole number of its least
// value or more gives.
constexpr size_t kNoWholeNumber = SIZE_MAX;

// The whole number the query member `key` gives (`least` or more), nothing
// when it is absent, or kNoWholeNumber.
std::optional<size_t> PagingValue(std::string_view query, std::string_view key, size_t least) {
  const std::optional<std::string> text = QueryValue(query, key);
  if (!text) return std::nullopt;
  size_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The end check turns down trailing text such as "5x", which from_chars alone would read as 5.
  // Signs, blanks, an empty text and numbers too large for size_t fail as well.
  if (error != std::errc() || end != text->data() + text->size() || value < least) {
    return kNoWholeNumber;
  }
  return value;
}

}  // namespace

std::string_view CollectionLabel(bool virtuals) { return virtuals ? "Virtual Server" : "Pool"; }

std::string NotFoundText(std::string_view label, std::string_view path) {
  return "01020036:3: The requested " + std::string(label) + " (" + std::string(path) +
         ") was not found.";
}

std::string SegmentFullPath(std::string_view segment) {
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    unsigned value = 0;
    // An escape is decoded only when two characters follow the "%" and both are hex digits;
    // otherwise the "%" is kept as it stands.
    if (segment[i] == '%' && i + 2 < segment.size() &&
        std::from_chars(segment.data() + i + 1, segment.data() + i + 3, value, 16).ptr ==
            segment.data() + i + 3) {
      decoded += static_cast<char>(value);
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  // Decoding has to come first, since the tilde may itself be escaped: "%7ECommon%7Ep1" becomes
  // "~Common~p1" and then "/Common/p1".
  if (decoded.empty() || decoded.front() != '~') return device::FullPath(decoded);
  std::replace(decoded.begin(), decoded.end(), '~', '/');
  return decoded;
}

std::optional<std::string> ItemName(const JsonValue& item) {
  if (item.IsString()) return item.text();
  if (std::optional<std::string_view> name = item.FindText("name")) return std::string(*name);
  return std::nullopt;
}

JsonValue ShownPool(const std::string& path, const JsonValue& posted, bool expand) {
  JsonValue out = Header("tm:ltm:pool:poolstate", path,
                         std::string(kBase) + "pool/" + Escaped(path) + std::string(kVersion));
  out.Add("loadBalancingMode", TextOr(posted, "loadBalancingMode", "round-robin"));
  out.Add("minActiveMembers", 0);
  // A pool without a monitor shows none at all.
  if (const std::string monitor = MonitorText(TextOr(posted, "monitor", "")); !monitor.empty()) {
    out.Add("monitor", monitor);
  }
  out.Add("membersReference", Reference("pool", path, "members",
                                        expand ? MemberItems(path, posted) : JsonValue::Array()));
  return out;
}

JsonValue ShownVirtual(const std::string& path, const JsonValue& posted, bool expand) {
  JsonValue out = Header("tm:ltm:virtual:virtualstate", path,
                         std::string(kBase) + "virtual/" + Escaped(path) + std::string(kVersion));
  if (std::string destination = TextOr(posted, "destination", ""); !destination.empty()) {
    if (destination.front() != '/') {
      // Appended piece by piece: GCC 12's -Wrestrict misfires on "/" + std::string.
      std::string full(1, '/');
      full += SplitPath(path).first;
      full += '/';
      destination = full + destination;
    }
    out.Add("destination", destination);
  }
  out.Add("ipProtocol", TextOr(posted, "ipProtocol", "tcp"));
  out.Add("mask", "255.255.255.255");
  if (JsonValue persist = PersistItems(posted); !persist.items().empty()) {
    out.Add("persist", std::move(persist));
  }
  if (const std::string pool = TextOr(posted, "pool", ""); !pool.empty()) {
    out.Add("pool", device::FullPath(pool));
  }
  out.Add("profilesReference", Reference("virtual", path, "profiles",
                                         expand ? ProfileItems(path, posted) : JsonValue::Array()));
  // Only the type is shown of what was posted here.
  const JsonValue* translation = posted.Find("sourceAddressTranslation");
  out.Add(
      "sourceAddressTranslation",
      JsonValue::Object().Add("type", translation != nullptr ? TextOr(*translation, "type", "none")
                                                             : std::string("none")));
  out.Add("translateAddress", TextOr(posted, "translateAddress", "enabled"));
  out.Add("translatePort", TextOr(posted, "translatePort", "enabled"));
  return out;
}

std::optional<JsonValue> ListingReply(const std::map<std::string, JsonValue>& all, bool virtuals,
                                      std::string_view query, size_t max_page_items,
                                      const std::set<std::string>& left_out) {
  // Left-out objects are dropped before anything is counted, so the totals and page numbers don't
  // betray them.
  std::map<std::string, JsonValue> objects;
  for (const auto& [path, posted] : all) {
    if (!left_out.contains(path)) objects.emplace(path, posted);
  }
  const bool expand = QueryValue(query, "expandSubcollections") == "true";
  const bool full_paths_only = QueryValue(query, "$select") == "fullPath";
  const std::optional<size_t> top = PagingValue(query, "$top", 1);
  const std::optional<size_t> skip_asked = PagingValue(query, "$skip", 0);
  // An absent value compares unequal to the marker, so only a member that was given and is
  // unusable ends here.
  if (top == kNoWholeNumber || skip_asked == kNoWholeNumber) return std::nullopt;
  const size_t total = objects.size();
  // Capped at the total, so that total - skip can't wrap around and the iterator below can't pass
  // the end. With 5 objects, a skip of 9 becomes 5 and gives an empty page.
  const size_t skip = std::min(skip_asked.value_or(0), total);
  // At least 1 even when nothing is left, since the page numbers below divide by it.
  size_t size = top.value_or(std::max<size_t>(total - skip, 1));
  if (max_page_items > 0) size = std::min(size, max_page_items);
  // A page limit alone makes the reply paged, even when the query asks for no paging.
  const bool paged = top || skip_asked || max_page_items > 0;

  const std::string collection = virtuals ? "virtual" : "pool";
  JsonValue out = JsonValue::Object();
  out.Add("kind", "tm:ltm:" + collection + ":" + collection + "collectionstate");
  out.Add("selfLink", std::string(kBase) + collection + std::string(kVersion));
  JsonValue items = JsonValue::Array();
  auto it = objects.begin();
  std::advance(it, skip);
  for (size_t n = 0; it != objects.end() && (!paged || n < size); ++it, ++n) {
    if (full_paths_only) {
      items.Append(JsonValue::Object().Add("fullPath", it->first));
    } else {
      items.Append(virtuals ? ShownVirtual(it->first, it->second, expand)
                            : ShownPool(it->first, it->second, expand));
    }
  }
  // Counted before the list is moved away; an empty page has no "items" member at all.
  const auto count = static_cast<std::int64_t>(items.items().size());
  if (count > 0) out.Add("items", std::move(items));
  if (!paged) return out;
  out.Add("currentItemCount", count);
  out.Add("itemsPerPage", static_cast<std::int64_t>(size));
  // With 5 objects, $top=2 and $skip=2: pageIndex is 2 / 2 + 1 = 2, startIndex 3 and totalPages (5
  // + 1) / 2 = 3.
  out.Add("pageIndex", static_cast<std::int64_t>(skip / size + 1));
  out.Add("startIndex", static_cast<std::int64_t>(skip + 1));
  out.Add("totalItems", static_cast<std::int64_t>(total));
  out.Add("totalPages", static_cast<std::int64_t>(std::max<size_t>(1, (total + size - 1) / size)));
  // The link carries the size really used, not the one asked for: with a limit of 2, $top=10 leads
  // on with $top=2. In the example above 2 + 2 < 5, so the next page starts at $skip=4; from there
  // 4 + 2 is past the total and no link follows.
  if (skip + size < total) {
    out.Add("nextLink", std::string(kBase) + collection + "?$top=" + std::to_string(size) +
                            "&$skip=" + std::to_string(skip + size) + "&ver=15.1.0");
  }
  return out;
}

std::string Compact(const JsonValue& value) {
  std::string text = base::EncodeJson(value);
  text.pop_back();  // the encoder's line feed
  return text;
}

}  // namespace test
