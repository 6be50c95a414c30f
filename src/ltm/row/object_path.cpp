#include "ltm/row/object_path.h"

#include <algorithm>

#include "device/contract.h"
#include "device/device_error.h"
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

std::optional<std::string> HeldFullPath(const device::JsonValue& item) {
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
  return std::string(collection_path) + "/" + device::EscapePathSegment(item);
}

base::Result<std::optional<device::Reply>> GetObject(device::DeviceClient& client,
                                                     std::string_view collection_path,
                                                     std::string_view name, std::string_view query,
                                                     device::ReplyBody use,
                                                     std::string_view failure_prefix) {
  if (name.empty()) return std::optional<device::Reply>();
  base::Result<device::Reply> reply =
      client.Send(device::kMethodGet, ItemPath(collection_path, name) + std::string(query),
                  device::Body::None(), use);
  if (reply.ok()) return std::optional<device::Reply>(std::move(reply).value());
  if (device::ReplyStatusOf(reply.error()) == 404) return std::optional<device::Reply>();
  return base::WithContext(failure_prefix, reply.error());
}

}  // namespace ltm
