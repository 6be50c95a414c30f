/*
 * Turns the body of the device's JSON error reply into a record, wraps that record as the detail
 * of an error value, and later recovers it or the reply's status by the detail's type.
 */
#include "device/device_error.h"

#include <any>
#include <array>

#include "device/json_decode.h"

namespace device {

std::string DeviceError::Text() const { return message + " (code: " + std::to_string(code) + ")"; }

base::Result<DeviceError> DecodeDeviceError(std::string_view body) {
  DeviceError error;
  const std::array<JsonField, 3> fields = {{
      {"code", &error.code},
      {"message", &error.message},
      {"errorStack", &error.error_stack},
  }};
  base::Status status = DecodeJsonRecord(body, fields);
  if (!status.ok()) return status.error();
  // `status` is still 0 here, as no field of the body fills it.
  return error;
}

const DeviceError* DeviceErrorOf(const base::Error& error) {
  return std::any_cast<DeviceError>(&error.detail());
}

std::optional<int> ReplyStatusOf(const base::Error& error) {
  if (const DeviceError* device = DeviceErrorOf(error)) return device->status;
  if (const auto* failed = std::any_cast<FailedReply>(&error.detail())) return failed->status;
  return std::nullopt;
}

base::Error DeviceErrorValue(DeviceError error) {
  // Built before the move below, which may leave `error` without its message.
  std::string text = error.Text();
  return base::Error(std::move(text), std::move(error));
}

}  // namespace device
