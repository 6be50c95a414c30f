#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "device/client.h"
#include "device/json.h"

// How the tool names a device object that a row names: the full path by
// which names are compared, the path of the object on the device, and how
// the companions ask the device for it.
namespace ltm {

// The phrases in front of a failed look-up of an object by the companions.
inline constexpr std::string_view kPoolLookupFailed = "cannot look up pool: ";
inline constexpr std::string_view kVirtualLookupFailed = "cannot look up virtual server: ";

// Object names by full path ("/Common/web").
using FullPaths = std::set<std::string, std::less<>>;

// The full path by which object names are compared: "/Common/NAME" for a
// plain name, the name itself when it begins with "/" ("/Part/name").
std::string FullPath(std::string_view name);

// The full path of an object as the device shows it (an item of a listing or
// of a subcollection, a persistence entry): its "fullPath", else
// "/partition/name", else its name as a reference would name it; nothing
// when it has no name.
std::optional<std::string> HeldFullPath(const device::JsonValue& item);

// The device's item path of an object: the collection's path, "/" and
// "~Common~NAME" for a plain name or "~Part~name" for "/Part/name", with
// every byte a path segment cannot hold percent-escaped.
std::string ItemPath(std::string_view collection_path, std::string_view name);

// GETs the object `name` at its item path in the collection, with `query`
// ("" or "?..."), reading its body as `use` says: the reply, or nothing when
// the device has no such object (404) or the name is empty (it names none).
// Fails with `failure_prefix` and the exchange's error.
base::Result<std::optional<device::Reply>> GetObject(device::DeviceClient& client,
                                                     std::string_view collection_path,
                                                     std::string_view name, std::string_view query,
                                                     device::ReplyBody use,
                                                     std::string_view failure_prefix);

}  // namespace ltm
