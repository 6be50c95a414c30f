#pragma once

#include <string>
#include <string_view>

// How the tool names a device object that a row names: the full path by
// which names are compared, and the path of the object on the device.
namespace ltm {

// The phrases in front of a failed look-up of an object by the companions.
inline constexpr std::string_view kPoolLookupFailed = "cannot look up pool: ";
inline constexpr std::string_view kVirtualLookupFailed = "cannot look up virtual server: ";

// The full path by which object names are compared: "/Common/NAME" for a
// plain name, the name itself when it begins with "/" ("/Part/name").
std::string FullPath(std::string_view name);

// The device's item path of an object: the collection's path, "/" and
// "~Common~NAME" for a plain name or "~Part~name" for "/Part/name", with
// every byte a path segment cannot hold percent-escaped.
std::string ItemPath(std::string_view collection_path, std::string_view name);

}  // namespace ltm
