#pragma once

#include <string_view>

// What the tool asks of the device's iControl REST interface, in one place:
// the paths it posts to, the methods, the header names and the transaction
// states it sends or expects. docs/ describes the four requests of a row.
namespace device {

// The scheme in front of the host setting; the device is only spoken to over
// TLS.
inline constexpr std::string_view kBaseScheme = "https://";

// Paths, joined to the base address by DeviceClient::Send.
inline constexpr std::string_view kTransactionPath = "/mgmt/tm/transaction";
// The commit goes to this prefix followed by the transaction id.
inline constexpr std::string_view kTransactionCommitPrefix = "/mgmt/tm/transaction/";
inline constexpr std::string_view kPoolPath = "mgmt/tm/ltm/pool";
inline constexpr std::string_view kVirtualPath = "mgmt/tm/ltm/virtual";
// The save of the running configuration: the task form, whose task is then
// reached at this path, "/" and its id; and the plain form, which older
// devices alone offer.
inline constexpr std::string_view kSaveTaskPath = "/mgmt/tm/task/sys/config";
inline constexpr std::string_view kSavePath = "/mgmt/tm/sys/config";
// Device group commands (config-sync) and the group's sync status.
inline constexpr std::string_view kClusterPath = "/mgmt/tm/cm";
inline constexpr std::string_view kSyncStatusPath = "/mgmt/tm/cm/sync-status";
// The devices the device knows (one of them itself, "selfDevice"), and its
// device groups, each with a subcollection of its devices.
inline constexpr std::string_view kDevicePath = "/mgmt/tm/cm/device";
inline constexpr std::string_view kDeviceGroupPath = "/mgmt/tm/cm/device-group";

// Methods. Modify accepts exactly the four changing ones.
inline constexpr std::string_view kMethodGet = "GET";
inline constexpr std::string_view kMethodHead = "HEAD";
inline constexpr std::string_view kMethodPost = "POST";
inline constexpr std::string_view kMethodPut = "PUT";
inline constexpr std::string_view kMethodDelete = "DELETE";
inline constexpr std::string_view kMethodPatch = "PATCH";

// Header names and the values the tool sets.
inline constexpr std::string_view kHeaderAccept = "Accept";
inline constexpr std::string_view kHeaderAuthorization = "Authorization";
inline constexpr std::string_view kHeaderCoordinationId = "X-F5-REST-Coordination-Id";
inline constexpr std::string_view kHeaderContentType = "Content-Type";
inline constexpr std::string_view kHeaderLocation = "Location";
inline constexpr std::string_view kJsonMediaType = "application/json";
inline constexpr std::string_view kBasicAuthPrefix = "Basic ";

// Transaction members and states.
inline constexpr std::string_view kStateKey = "state";
inline constexpr std::string_view kStateStarted = "STARTED";
inline constexpr std::string_view kStateValidating = "VALIDATING";
// With "state" VALIDATING: validate the commands and apply none.
inline constexpr std::string_view kValidateOnlyKey = "validateOnly";

}  // namespace device
