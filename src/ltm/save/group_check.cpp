/*
 * Answers questions about the device group with GET requests alone. CheckSyncGroup makes three
 * reads, each needed by the next step: the group itself, the device list to learn which entry is
 * this device, and the group's members to look for that entry. Devices are compared by full path,
 * while callers and messages get the short name. ReadSyncStatus stands apart and leaves the
 * reading of the body to DecodeSyncStatus.
 */
#include "ltm/save/group_check.h"

#include <utility>

#include "base/json.h"
#include "device/client.h"
#include "device/contract.h"
#include "device/device_error.h"
#include "device/json_decode.h"
#include "device/object_names.h"

namespace ltm {
namespace {

using base::JsonValue;

constexpr std::string_view kSelectName = "?$select=name,fullPath";
// selfDevice has to be asked for here: IsSelf takes a device without that field as another one.
constexpr std::string_view kSelectSelf = "?$select=name,fullPath,selfDevice";

// GETs `path` and reads its body's first JSON value.
base::Result<JsonValue> GetDocument(device::DeviceClient& client, const std::string& path) {
  base::Result<device::Reply> reply = client.Send(device::kMethodGet, path, device::Body::None());
  if (!reply.ok()) return reply.error();
  base::Result<std::string_view> body = reply->ReadBody();
  if (!body.ok()) return body.error();
  return device::DecodeJsonDocument(*body);
}

// The items of a collection's reply; none when it lists none.
const std::vector<JsonValue>& Items(const JsonValue& collection) {
  // Static because the function returns a reference, which must outlive the call. In the other
  // case the reference points into `collection`, so the caller has to keep that value alive while
  // it loops.
  static const JsonValue kNone = JsonValue::Array();
  const JsonValue* items = collection.Find("items");
  return items != nullptr && items->IsArray() ? items->items() : kNone.items();
}

// A device writes "selfDevice" as the text "true"; a truth value says the
// same.
bool IsSelf(const JsonValue& device) {
  const JsonValue* self = device.Find("selfDevice");
  if (self == nullptr) return false;
  if (self->kind() == JsonValue::Kind::kBool) return self->bool_value();
  return self->IsString() && self->text() == "true";
}

}  // namespace

std::string GroupCheckFailed(std::string_view group) {
  return "cannot config-sync to device group " + std::string(group) + ": ";
}

base::Result<std::string> CheckSyncGroup(device::DeviceClient& client, std::string_view group) {
  const std::string failed = GroupCheckFailed(group);
  const std::string group_path = device::ItemPath(device::kDeviceGroupPath, group);
  base::Result<JsonValue> known = GetDocument(client, group_path + std::string(kSelectName));
  if (!known.ok()) {
    // Only a 404 means that the group is missing; other failures keep their own cause.
    if (device::ReplyStatusOf(known.error()) == 404) {
      return base::Error(failed + "the device has no such group");
    }
    return base::WithContext(failed, known.error());
  }

  base::Result<JsonValue> devices =
      GetDocument(client, std::string(device::kDevicePath) + std::string(kSelectSelf));
  if (!devices.ok()) return base::WithContext(failed, devices.error());
  std::optional<std::string> self;
  for (const JsonValue& item : Items(*devices)) {
    if (IsSelf(item)) {
      self = device::HeldFullPath(item);
      break;
    }
  }
  // Checked before the members are read, so the comparison below has a path to look for.
  if (!self) return base::Error(failed + "the device names none of its devices as itself");

  base::Result<JsonValue> members =
      GetDocument(client, group_path + "/devices" + std::string(kSelectName));
  if (!members.ok()) return base::WithContext(failed, members.error());
  for (const JsonValue& item : Items(*members)) {
    // The short name is what follows the last slash: "/Common/a1" gives "a1". Without a slash,
    // rfind returns npos, adding 1 wraps to 0, and the whole text is returned.
    if (device::HeldFullPath(item) == self) return self->substr(self->rfind('/') + 1);
  }
  return base::Error(failed + "the group does not hold this device (" +
                     self->substr(self->rfind('/') + 1) + ")");
}

base::Result<SyncStatus> ReadSyncStatus(device::DeviceClient& client) {
  base::Result<device::Reply> reply =
      client.Send(device::kMethodGet, device::kSyncStatusPath, device::Body::None());
  if (!reply.ok()) return reply.error();
  base::Result<std::string_view> body = reply->ReadBody();
  if (!body.ok()) return body.error();
  return DecodeSyncStatus(*body);
}

}  // namespace ltm
