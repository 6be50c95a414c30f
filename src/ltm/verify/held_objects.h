#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "ltm/row/listing.h"
#include "ltm/row/workbook_rows.h"

namespace device {
class DeviceClient;
}

// What the device holds of the pools and virtual servers a workbook's rows
// name, as the verify companion compares them: each object as the device
// shows it with its subcollections (profiles, members) expanded. Past a
// handful of rows both collections are read in pages (listing.h), a request
// for some hundreds of objects; otherwise, for a collection whose listing
// cannot be believed, and for an object listed twice, each object is asked
// for by name.
namespace ltm {

// The items a page of a collection's listing asks for. An object as a
// device shows it expanded takes a few kilobytes and a few hundred values,
// so a page stays within what one reply is read to.
inline constexpr std::size_t kExpandedPageItems = 250;

class HeldObjects {
 public:
  // Whether an object that a whole listing lacks is asked for by name before
  // it is called absent: what is said of the device, or removed on its word,
  // rests on the device's own answer about that object.
  enum class Absence { kBelieved, kConfirmed };

  // Reads the listings of the objects `named` names (see Listing::Read).
  // Fails with "cannot look up pool: " or "cannot look up virtual server: "
  // and the cause.
  static base::Result<HeldObjects> Read(device::DeviceClient& client, const NamedObjects& named,
                                        Absence absence);

  // The virtual server, or the pool, named `name` as the device shows it, or
  // nothing when the device has none or the name is empty: from the listing,
  // or by a GET of the object. Fails with the look-up's phrase and the cause
  // for any reply but the object or 404, and for a reply that is no JSON
  // object.
  base::Result<std::optional<base::JsonValue>> VirtualServer(device::DeviceClient& client,
                                                               std::string_view name) const;
  base::Result<std::optional<base::JsonValue>> Pool(device::DeviceClient& client,
                                                      std::string_view name) const;

 private:
  explicit HeldObjects(Absence absence) : absence_(absence) {}

  // The object named `name` as `listing` says, or by name when the listing
  // does not settle it.
  base::Result<std::optional<base::JsonValue>> Find(device::DeviceClient& client,
                                                      const Listing& listing,
                                                      std::string_view collection_path,
                                                      std::string_view name,
                                                      std::string_view failure_prefix) const;

  Absence absence_;
  Listing virtuals_;
  Listing pools_;
};

}  // namespace ltm
