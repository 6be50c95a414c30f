#include "device/object_names.h"

#include <algorithm>

#include "device/url.h"

namespace device {
namespace {

constexpr std::string_view kDefaultPartition = "Common";

}  // namespace

std::string FullPath(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path(1, '/');  // not "/" + std::string: GCC 12's -Wrestrict misfires on it
  path += kDefaultPartition;
  path += '/';
  path += name;
  return path;
}

std::optional<std::string> HeldFullPath(const base::JsonValue& item) {
  if (std::optional<std::string_view> path = item.FindText("fullPath")) return std::string(*path);
  const std::optional<std::string_view> name = item.FindText("name");
  if (!name) return std::nullopt;
  // A name that is a path already names its own partition.
  if (std::optional<std::string_view> partition = item.FindText("partition");
      partition && name->find('/') == std::string_view::npos) {
    std::string path(1, '/');  // not "/" + std::string: GCC 12's -Wrestrict misfires on it
    path += *partition;
    path += '/';
    path += *name;
    return path;
  }
  return FullPath(*name);
}

std::string ItemPath(std::string_view collection_path, std::string_view name) {
  // The device writes an item's full path with "~" for "/".
  std::string item = FullPath(name);
  std::replace(item.begin(), item.end(), '/', '~');
  return std::string(collection_path) + "/" + EscapePathSegment(item);
}

}  // namespace device
