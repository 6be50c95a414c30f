#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "device/json.h"
#include "ltm/row/object_path.h"

namespace device {
class DeviceClient;
}

// One of the device's collections read in one request, as the companions
// read what the device holds of a workbook: its listing, keeping the items
// the workbook names. A listing costs one request however many rows there
// are, but it carries everything the device holds; a handful of rows is
// cheaper asked for by name.
namespace ltm {

// A workbook of at most this many rows to look up asks for each object by
// name: two small replies a row cost less than a listing of everything a
// device holds. Past it, each collection is read once.
inline constexpr size_t kRowsAskedByName = 8;

// The listed items that were asked for, by full path.
using ListedItems = std::map<std::string, device::JsonValue, std::less<>>;

// GETs the collection at `collection_path` with `query` ("?$select=...")
// and returns its items whose full paths are in `wanted`. Returns nothing
// when the listing is more than is read: past the 16 MiB an exchange reads,
// not whole within its time limit, or more values than a reply's tree may
// hold; the caller then asks for each object by name. Fails with
// `failure_prefix` and the exchange's error, or with why the listing cannot
// be read (no list of items, an item without a name).
base::Result<std::optional<ListedItems>> ReadListing(device::DeviceClient& client,
                                                     std::string_view collection_path,
                                                     std::string_view query,
                                                     std::string_view failure_prefix,
                                                     const FullPaths& wanted);

}  // namespace ltm
