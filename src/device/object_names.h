#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

// How a device names its objects: the full path by which names are compared
// ("/Common/web"), the full path of an object as the device shows it, and
// the path of an item of a collection.
namespace device {

// The full path by which object names are compared: "/Common/NAME" for a
// plain name, the name itself when it begins with "/" ("/Part/name").
std::string FullPath(std::string_view name);

// The full path of an object as the device shows it (an item of a listing or
// of a subcollection, a persistence entry): its "fullPath", else
// "/partition/name", else its name as a reference would name it; nothing
// when it has no name.
std::optional<std::string> HeldFullPath(const base::JsonValue& item);

// The device's item path of an object: the collection's path, "/" and
// "~Common~NAME" for a plain name or "~Part~name" for "/Part/name", with
// every byte a path segment cannot hold percent-escaped.
std::string ItemPath(std::string_view collection_path, std::string_view name);

}  // namespace device
