#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "device/json.h"
#include "ltm/row/listing.h"
#include "ltm/row/workbook_rows.h"

namespace device {
class DeviceClient;
}

// What the device holds of the pools and virtual servers a workbook's rows
// name, as the verify companion compares them: each object as the device
// shows it with its subcollections (profiles, members) expanded. Past a
// handful of rows both collections are read whole, two requests for the
// whole workbook; otherwise, and for a collection whose listing is more than
// is read, each object is asked for by name.
namespace ltm {

class HeldObjects {
 public:
  // Reads the listings of the objects `named` names when more than
  // kRowsAskedByName rows name them. Fails with "cannot look up pool: " or
  // "cannot look up virtual server: " and the cause (see ReadListing).
  static base::Result<HeldObjects> Read(device::DeviceClient& client, const NamedObjects& named);

  // The virtual server, or the pool, named `name` as the device shows it, or
  // nothing when the device has none or the name is empty: from the listing,
  // or by a GET of the object. Fails with the look-up's phrase and the cause
  // for any reply but the object or 404, and for a reply that is no JSON
  // object.
  base::Result<std::optional<device::JsonValue>> VirtualServer(device::DeviceClient& client,
                                                               std::string_view name) const;
  base::Result<std::optional<device::JsonValue>> Pool(device::DeviceClient& client,
                                                      std::string_view name) const;

 private:
  HeldObjects() = default;

  std::optional<ListedItems> virtuals_;
  std::optional<ListedItems> pools_;
};

}  // namespace ltm
