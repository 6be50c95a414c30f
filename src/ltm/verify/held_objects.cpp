/*
 * Answers what the device holds under the name of a virtual server or a pool. Read prepares a
 * listing for each collection first; the two look-ups then go through Find, which takes the object
 * from its listing where that settles the matter and otherwise has Fetch ask for it by name. Three
 * outcomes stay apart on the whole way up: an object, an empty optional for none, and an error.
 */
#include "ltm/verify/held_objects.h"

#include <string>
#include <utility>

#include "device/client.h"
#include "device/contract.h"
#include "device/json_decode.h"
#include "device/object_names.h"
#include "ltm/row/object_path.h"

namespace ltm {
namespace {

constexpr std::string_view kBodyCut = "the reply's body is larger than 16 MiB";
constexpr std::string_view kNoObject = "the reply is no JSON object";

// Without it a device names the subcollections (profiles, members) only by
// a link, and nothing about them could be proven.
constexpr std::string_view kExpandQuery = "expandSubcollections=true";

// The object named `name` in the collection as the device shows it, or
// nothing when the device has none (see GetObject).
base::Result<std::optional<base::JsonValue>> Fetch(device::DeviceClient& client,
                                                     std::string_view collection_path,
                                                     std::string_view name,
                                                     std::string_view failure_prefix) {
  base::Result<std::optional<device::Reply>> reply = GetObject(
      client, collection_path, name, "?" + std::string(kExpandQuery), device::ReplyBody::kRead,
      failure_prefix);
  // Passed on as it is: GetObject was already given the prefix, while the failures found below
  // have to add it themselves.
  if (!reply.ok()) return reply.error();
  if (!reply->has_value()) return std::optional<base::JsonValue>();
  const base::Result<std::string_view> body = (*reply)->ReadBody();
  if (!body.ok()) return base::WithContext(failure_prefix, body.error());
  // Tested before decoding, so that a body cut short is reported by its size and not as broken
  // JSON.
  if ((*reply)->body_cut) return base::Error(std::string(failure_prefix) + std::string(kBodyCut));
  base::Result<base::JsonValue> object = device::DecodeJsonDocument(*body);
  if (!object.ok()) return base::WithContext(failure_prefix, object.error());
  // An array or a bare number is valid JSON too and decodes without an error, so the kind is
  // tested apart; callers can count on an object.
  if (!object->IsObject()) return base::Error(std::string(failure_prefix) + std::string(kNoObject));
  return std::optional<base::JsonValue>(std::move(object).value());
}

}  // namespace

base::Result<std::optional<base::JsonValue>> HeldObjects::Find(
    device::DeviceClient& client, const Listing& listing, std::string_view collection_path,
    std::string_view name, std::string_view failure_prefix) const {
  if (name.empty()) return std::optional<base::JsonValue>();  // it names no object
  // The listing is searched by the full path, whereas Fetch gets the name as the caller wrote it.
  const std::string path = device::FullPath(name);
  switch (listing.Find(path)) {
    case Listing::Verdict::kListed: {
      base::Result<base::JsonValue> item = listing.Item(path);
      if (!item.ok()) return base::WithContext(failure_prefix, item.error());
      return std::optional<base::JsonValue>(std::move(item).value());
    }
    // Ends the search only under kBelieved. Under kConfirmed the break leads to the GET below, so
    // an object the listing lacks costs one more request before it is called absent.
    case Listing::Verdict::kUnlisted:
      if (absence_ == Absence::kBelieved) return std::optional<base::JsonValue>();
      break;
    case Listing::Verdict::kAskByName:
      break;
  }
  return Fetch(client, collection_path, name, failure_prefix);
}

base::Result<HeldObjects> HeldObjects::Read(device::DeviceClient& client,
                                            const NamedObjects& named, Absence absence) {
  HeldObjects held(absence);
  base::Result<Listing> virtuals = Listing::Read(
      client, {device::kVirtualPath, kExpandQuery, kExpandedPageItems, kVirtualLookupFailed},
      named.virtuals);
  // A failure of either listing gives up the whole read, so a caller never gets a HeldObjects with
  // only one side filled.
  if (!virtuals.ok()) return virtuals.error();
  held.virtuals_ = std::move(virtuals).value();
  base::Result<Listing> pools = Listing::Read(
      client, {device::kPoolPath, kExpandQuery, kExpandedPageItems, kPoolLookupFailed}, named.pools);
  if (!pools.ok()) return pools.error();
  held.pools_ = std::move(pools).value();
  return held;
}

base::Result<std::optional<base::JsonValue>> HeldObjects::VirtualServer(
    device::DeviceClient& client, std::string_view name) const {
  return Find(client, virtuals_, device::kVirtualPath, name, kVirtualLookupFailed);
}

base::Result<std::optional<base::JsonValue>> HeldObjects::Pool(device::DeviceClient& client,
                                                                 std::string_view name) const {
  return Find(client, pools_, device::kPoolPath, name, kPoolLookupFailed);
}

}  // namespace ltm
