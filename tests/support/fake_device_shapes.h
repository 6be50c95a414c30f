#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"

// How the fake device (fake_device.h) shows its objects, as a BIG-IP's GET
// replies do: the header members (kind, name, partition, fullPath), full
// paths for what an object names ("/Common/10.0.0.1:80", "/Common/p1"), a
// pool's monitor as "/Common/http " (one blank at the end), the defaults a
// device fills in, and the subcollections (pool members, virtual server
// profiles) as references whose items are shown only when expanded. IPv4
// addresses only.
namespace test {

// What the device's messages call an object of the collection: "Pool",
// "Virtual Server".
std::string_view CollectionLabel(bool virtuals);

// "01020036:3: The requested LABEL (PATH) was not found."
std::string NotFoundText(std::string_view label, std::string_view path);

// The full path that an item's path segment names: "~Common~p1" (percent
// escapes decoded) is "/Common/p1", a plain "p1" too.
std::string SegmentFullPath(std::string_view segment);

// The name of a member of a posted list (a text, or an object's "name").
std::optional<std::string> ItemName(const base::JsonValue& item);

// The pool or virtual server at `path`, posted as `posted`, as a GET of its
// item shows it; with `expand`, the subcollections' items too.
base::JsonValue ShownPool(const std::string& path, const base::JsonValue& posted, bool expand);
base::JsonValue ShownVirtual(const std::string& path, const base::JsonValue& posted, bool expand);

// The reply to a GET of a collection (`objects`, by full path) with `query`
// (what follows "?"): every item, or the page that "$top" and "$skip" ask
// for with the paging members ("currentItemCount", "totalItems",
// "nextLink" while items follow, ...); "$select=fullPath" lists full paths
// only, "expandSubcollections=true" expands. A page holds at most
// `max_page_items` items (0: no limit), asked for or not; the objects in
// `left_out` are not listed, as if the collection lacked them. Nothing for
// a "$top" or "$skip" that is no whole number (of 1 or more for "$top").
std::optional<base::JsonValue> ListingReply(const std::map<std::string, base::JsonValue>& objects,
                                            bool virtuals, std::string_view query,
                                            size_t max_page_items,
                                            const std::set<std::string>& left_out);

// The compact JSON text of `value`, without the encoder's line feed.
std::string Compact(const base::JsonValue& value);

}  // namespace test
