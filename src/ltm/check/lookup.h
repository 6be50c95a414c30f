#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ltm/row/listing.h"

namespace device {
class DeviceClient;
}

// Whether the device has the objects a workbook names, before the check
// judges the rows that need creating.
namespace ltm {

// Which objects of one collection exist: read from the collection's listing
// (only the full paths the workbook names are kept), or asked by name when
// the listing was not read or was more than is read (see ReadListing).
class ExistingObjects {
 public:
  // `collection_path` ("mgmt/tm/ltm/pool") and `failure_prefix`
  // ("cannot look up pool: ") must outlive the object. With `read_listing`,
  // GETs the collection with "$select=fullPath" now and keeps those of
  // `wanted` (full paths) that it lists. Fails as ReadListing does.
  static base::Result<ExistingObjects> Prepare(device::DeviceClient& client,
                                               std::string_view collection_path,
                                               std::string_view failure_prefix,
                                               const FullPaths& wanted, bool read_listing);

  // Whether the object named `name` exists: from the listing, or by a GET of
  // its item (200 yes, 404 no, anything else a failure with the prefix). An
  // empty name names no object.
  base::Result<bool> Has(device::DeviceClient& client, std::string_view name) const;

 private:
  ExistingObjects(std::string_view collection_path, std::string_view failure_prefix)
      : collection_path_(collection_path), failure_prefix_(failure_prefix) {}

  std::string_view collection_path_;
  std::string_view failure_prefix_;
  std::optional<ListedItems> listed_;
};

}  // namespace ltm
