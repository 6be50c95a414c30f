#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "ltm/row/object_path.h"

namespace device {
class DeviceClient;
}

// One of the device's collections as the companions read what the device
// holds of a workbook: its listing, page by page, keeping the items the
// workbook names. A listing is believed only when it is whole: a reply that
// says it is partial is followed to its end, and pages that do not add up to
// the total they announce, or that the device would not send whole, make
// every object of the collection asked for by name instead. Pages cost one
// request each however many rows there are; a handful of rows, or a few rows
// on a device of many objects, are cheaper asked for by name.
namespace ltm {

// A workbook of at most this many objects of a collection to look up asks
// for each by name: a reply a name costs less than a listing of everything a
// device holds.
inline constexpr std::size_t kRowsAskedByName = 8;

// A page the device would not send whole (past what an exchange reads) is
// asked for again at half its size, down to this many items; past that, the
// collection is asked for by name.
inline constexpr std::size_t kFewestItemsAPage = 16;

// How a collection is read.
struct ListingQuery {
  std::string_view collection_path;  // "mgmt/tm/ltm/pool"
  // The query of every page, without "?": "expandSubcollections=true".
  std::string_view query;
  // The items asked for in a page ("$top"); a device may send fewer.
  std::size_t page_items = 0;
  // The phrase in front of a failure: "cannot look up pool: ".
  std::string_view failure_prefix;
};

class Listing {
 public:
  // What the listing says of an object.
  enum class Verdict {
    kListed,     // the listing holds it
    kUnlisted,   // the whole listing was read and does not hold it
    kAskByName,  // the listing settles nothing about it: ask the device by name
  };

  // A listing that settles nothing: every object is asked for by name.
  Listing() = default;

  // Reads the collection in pages of `query` when that costs fewer requests
  // than asking for each of `wanted` (full paths) by name, and keeps the
  // items of `wanted`. Fails with the prefix and the exchange's error, or
  // with why a page cannot be read ("the collection's listing is no list of
  // items", "an item of the listing has no name", a malformed reply).
  static base::Result<Listing> Read(device::DeviceClient& client, const ListingQuery& query,
                                    const FullPaths& wanted);

  // Whether the whole collection was read and believed.
  bool whole() const { return whole_; }

  // What the listing says of the object at `full_path`. An object listed
  // twice is asked for by name: the listing cannot say which one it holds.
  Verdict Find(std::string_view full_path) const;

  // The item of an object Find calls kListed, as the device listed it.
  // Fails for any other object.
  base::Result<base::JsonValue> Item(std::string_view full_path) const;

 private:
  class Pager;

  bool whole_ = false;
  // The listed items that were asked for, by full path, each kept as its
  // compact JSON: a tree costs several times the text, and a workbook of
  // thousands of rows keeps thousands of items.
  std::map<std::string, std::string, std::less<>> items_;
  FullPaths twice_;
};

}  // namespace ltm
