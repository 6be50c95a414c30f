/*
 * Turns a GET by name into three outcomes: a reply, an empty optional for an object that is not
 * there, or an error carrying the caller's phrase.
 */
#include "ltm/row/object_path.h"

#include "device/contract.h"
#include "device/device_error.h"
#include "device/object_names.h"

namespace ltm {

base::Result<std::optional<device::Reply>> GetObject(device::DeviceClient& client,
                                                     std::string_view collection_path,
                                                     std::string_view name, std::string_view query,
                                                     device::ReplyBody use,
                                                     std::string_view failure_prefix) {
  if (name.empty()) return std::optional<device::Reply>();
  base::Result<device::Reply> reply =
      client.Send(device::kMethodGet, device::ItemPath(collection_path, name) + std::string(query),
                  device::Body::None(), use);
  if (reply.ok()) return std::optional<device::Reply>(std::move(reply).value());
  // A 404 arrives as a failed Send, so it is picked out here; without this test an absent object
  // would be reported as a failed look-up.
  if (device::ReplyStatusOf(reply.error()) == 404) return std::optional<device::Reply>();
  return base::WithContext(failure_prefix, reply.error());
}

}  // namespace ltm
