#include "ltm/object_path.h"

#include <algorithm>

#include "device/url.h"

namespace ltm {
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

std::string ItemPath(std::string_view collection_path, std::string_view name) {
  // The device writes an item's full path with "~" for "/".
  std::string item = FullPath(name);
  std::replace(item.begin(), item.end(), '/', '~');
  return std::string(collection_path) + "/" + device::EscapePathSegment(item);
}

}  // namespace ltm
