#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "device/client.h"

// How the companions ask the device for an object that a row names (the
// device's names are device/object_names.h's).
namespace ltm {

// The phrases in front of a failed look-up of an object by the companions.
inline constexpr std::string_view kPoolLookupFailed = "cannot look up pool: ";
inline constexpr std::string_view kVirtualLookupFailed = "cannot look up virtual server: ";

// Object names by full path ("/Common/web").
using FullPaths = std::set<std::string, std::less<>>;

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
