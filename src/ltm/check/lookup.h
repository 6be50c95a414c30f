#pragma once

#include <cstddef>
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

// The items a page of a collection's listing of full paths asks for: a
// short text each.
inline constexpr std::size_t kFullPathPageItems = 2000;

// Which objects of one collection exist: read from the collection's listing
// of full paths (only those the workbook names are kept), or asked by name
// where the listing settles nothing (see Listing).
class ExistingObjects {
 public:
  // `collection_path` ("mgmt/tm/ltm/pool") and `failure_prefix`
  // ("cannot look up pool: ") must outlive the object. GETs the
  // collection's listing with "$select=fullPath" now, in pages, when that
  // costs fewer requests than asking for each of `wanted` (full paths) by
  // name. Fails as Listing::Read does.
  static base::Result<ExistingObjects> Prepare(device::DeviceClient& client,
                                               std::string_view collection_path,
                                               std::string_view failure_prefix,
                                               const FullPaths& wanted);

  // Whether the object named `name` exists: from the listing, or by a GET of
  // its item (200 yes, 404 no, anything else a failure with the prefix). An
  // empty name names no object.
  base::Result<bool> Has(device::DeviceClient& client, std::string_view name) const;

 private:
  ExistingObjects(std::string_view collection_path, std::string_view failure_prefix)
      : collection_path_(collection_path), failure_prefix_(failure_prefix) {}

  std::string_view collection_path_;
  std::string_view failure_prefix_;
  Listing listed_;
};

}  // namespace ltm
