#include "ltm/row/listing.h"

#include <any>
#include <utility>

#include "device/client.h"
#include "device/contract.h"
#include "device/json_decode.h"

namespace ltm {

base::Result<std::optional<ListedItems>> ReadListing(device::DeviceClient& client,
                                                     std::string_view collection_path,
                                                     std::string_view query,
                                                     std::string_view failure_prefix,
                                                     const FullPaths& wanted) {
  base::Result<device::Reply> reply = client.Send(
      device::kMethodGet, std::string(collection_path) + std::string(query), device::Body::None());
  if (!reply.ok()) return base::WithContext(failure_prefix, reply.error());
  // More than is read (past the size, or the time an exchange may take):
  // each object is asked for by name instead.
  if (reply->body_cut || reply->body_error) return std::optional<ListedItems>();
  base::Result<device::JsonValue> listing = device::DecodeJsonDocument(reply->body);
  if (!listing.ok()) {
    if (std::any_cast<device::JsonTooLarge>(&listing.error().detail()) != nullptr) {
      return std::optional<ListedItems>();
    }
    return base::WithContext(failure_prefix, listing.error());
  }
  const device::JsonValue* items = listing->Find("items");
  // A device leaves "items" out of an empty collection.
  if (!listing->IsObject() || (items != nullptr && !items->IsArray())) {
    return base::Error(std::string(failure_prefix) +
                       "the collection's listing is no list of items");
  }
  ListedItems kept;
  if (items == nullptr) return std::optional<ListedItems>(std::move(kept));
  for (const device::JsonValue& item : items->items()) {
    std::optional<std::string> path = HeldFullPath(item);
    if (!path) {
      return base::Error(std::string(failure_prefix) + "an item of the listing has no name");
    }
    if (wanted.contains(*path)) kept.emplace(std::move(*path), item);
  }
  return std::optional<ListedItems>(std::move(kept));
}

}  // namespace ltm
