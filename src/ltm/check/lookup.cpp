/*
 * Settles whether named objects of one collection exist on the device. Prepare must come first: it
 * builds the object and fills its listing once. Has then looks each name up as a full path in that
 * listing and sends a request of its own just for a name the listing leaves open. A failed request
 * comes back as an error from either step, so it is not taken for a missing object.
 */
#include "ltm/check/lookup.h"

#include <utility>

#include "device/client.h"
#include "device/object_names.h"
#include "ltm/row/object_path.h"

namespace ltm {
namespace {

constexpr std::string_view kSelectFullPath = "$select=fullPath";

}  // namespace

base::Result<ExistingObjects> ExistingObjects::Prepare(device::DeviceClient& client,
                                                       std::string_view collection_path,
                                                       std::string_view failure_prefix,
                                                       const FullPaths& wanted) {
  ExistingObjects objects(collection_path, failure_prefix);
  base::Result<Listing> listed = Listing::Read(
      client, {collection_path, kSelectFullPath, kFullPathPageItems, failure_prefix}, wanted);
  if (!listed.ok()) return listed.error();
  objects.listed_ = std::move(listed).value();
  return objects;
}

base::Result<bool> ExistingObjects::Has(device::DeviceClient& client, std::string_view name) const {
  // An empty name names no object; the validation judges it.
  if (name.empty()) return false;
  switch (listed_.Find(device::FullPath(name))) {
    case Listing::Verdict::kListed:
      return true;
    case Listing::Verdict::kUnlisted:
      return false;
    // Leaves the switch without an answer, so that the GET below decides.
    case Listing::Verdict::kAskByName:
      break;
  }
  // Only the status counts.
  base::Result<std::optional<device::Reply>> found =
      GetObject(client, collection_path_, name, "", device::ReplyBody::kUnread, failure_prefix_);
  if (!found.ok()) return found.error();
  return found->has_value();
}

}  // namespace ltm
