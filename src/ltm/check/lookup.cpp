#include "ltm/check/lookup.h"

#include <any>

#include "device/client.h"
#include "device/contract.h"
#include "device/json_decode.h"
#include "ltm/row/object_path.h"

namespace ltm {
namespace {

constexpr std::string_view kSelectFullPath = "?$select=fullPath";

// An item's full path: as listed, or made from its partition and name.
std::optional<std::string> ItemFullPath(const device::JsonValue& item) {
  if (std::optional<std::string_view> path = item.FindText("fullPath")) return std::string(*path);
  const std::optional<std::string_view> name = item.FindText("name");
  if (!name) return std::nullopt;
  const std::optional<std::string_view> partition = item.FindText("partition");
  if (!partition) return FullPath(*name);
  std::string path(1, '/');  // not "/" + std::string: GCC 12's -Wrestrict misfires on it
  path += *partition;
  path += '/';
  path += *name;
  return path;
}

}  // namespace

base::Result<ExistingObjects> ExistingObjects::Prepare(
    device::DeviceClient& client, std::string_view collection_path, std::string_view failure_prefix,
    const std::set<std::string, std::less<>>& wanted, bool read_listing) {
  ExistingObjects objects(collection_path, failure_prefix);
  if (!read_listing) return objects;
  base::Result<device::Reply> reply =
      client.Send(device::kMethodGet, std::string(collection_path) + std::string(kSelectFullPath),
                  device::Body::None());
  if (!reply.ok()) return base::WithContext(failure_prefix, reply.error());
  // More than is read (past the size, or the time an exchange may take):
  // each object is asked for by name instead.
  if (reply->body_cut || reply->body_error) return objects;
  const std::string_view body = reply->body;
  base::Result<device::JsonValue> listing = device::DecodeJsonDocument(body);
  if (!listing.ok()) {
    if (std::any_cast<device::JsonTooLarge>(&listing.error().detail()) != nullptr) return objects;
    return base::WithContext(failure_prefix, listing.error());
  }
  const device::JsonValue* items = listing->Find("items");
  // A device leaves "items" out of an empty collection.
  if (!listing->IsObject() || (items != nullptr && !items->IsArray())) {
    return base::Error(std::string(failure_prefix) +
                       "the collection's listing is no list of items");
  }
  objects.listed_.emplace();
  if (items == nullptr) return objects;
  for (const device::JsonValue& item : items->items()) {
    std::optional<std::string> path = ItemFullPath(item);
    if (!path) {
      return base::Error(std::string(failure_prefix) + "an item of the listing has no name");
    }
    if (wanted.contains(*path)) objects.listed_->insert(std::move(*path));
  }
  return objects;
}

base::Result<bool> ExistingObjects::Has(device::DeviceClient& client, std::string_view name) const {
  // An empty name names no object; the validation judges it.
  if (name.empty()) return false;
  if (listed_) return listed_->contains(FullPath(name));
  // Only the status counts.
  base::Result<std::optional<device::Reply>> found =
      GetObject(client, collection_path_, name, "", device::ReplyBody::kUnread, failure_prefix_);
  if (!found.ok()) return found.error();
  return found->has_value();
}

}  // namespace ltm
