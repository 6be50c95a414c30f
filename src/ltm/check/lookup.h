#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

namespace device {
class DeviceClient;
}

// Whether the device has the objects a workbook names, before the check
// judges the rows that need creating.
namespace ltm {

// A check of at most this many rows asks for each object by name: two small
// replies a row cost less than a listing of everything a device holds. Past
// it, each collection is read once.
inline constexpr size_t kRowsAskedByName = 8;

// Which objects of one collection exist: read from the collection's listing
// (only the full paths the workbook names are kept), or asked by name when
// the listing was not read or was more than an exchange reads (16 MiB, or
// what arrives within its time limit) or than a reply's tree may hold.
class ExistingObjects {
 public:
  // `collection_path` ("mgmt/tm/ltm/pool") and `failure_prefix`
  // ("cannot look up pool: ") must outlive the object. With `read_listing`,
  // GETs the collection with "$select=fullPath" now and keeps those of
  // `wanted` (full paths) that it lists. Fails with the prefix and the
  // exchange's error, or the cause of a listing that cannot be read.
  static base::Result<ExistingObjects> Prepare(device::DeviceClient& client,
                                               std::string_view collection_path,
                                               std::string_view failure_prefix,
                                               const std::set<std::string, std::less<>>& wanted,
                                               bool read_listing);

  // Whether the object named `name` exists: from the listing, or by a GET of
  // its item (200 yes, 404 no, anything else a failure with the prefix). An
  // empty name names no object.
  base::Result<bool> Has(device::DeviceClient& client, std::string_view name) const;

 private:
  ExistingObjects(std::string_view collection_path, std::string_view failure_prefix)
      : collection_path_(collection_path), failure_prefix_(failure_prefix) {}

  std::string_view collection_path_;
  std::string_view failure_prefix_;
  std::optional<std::set<std::string, std::less<>>> listed_;
};

}  // namespace ltm
