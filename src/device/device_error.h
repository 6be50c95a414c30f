#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace device {

// The device's JSON error reply.
struct DeviceError {
  std::int64_t code = 0;
  std::string message;
  // Travels with the error value; not part of its text.
  std::vector<std::string> error_stack;
  // The HTTP status of the reply that carried it (not a JSON member).
  int status = 0;

  // "%s (code: %d)" with the message and the code.
  std::string Text() const;
};

// Decodes an error reply's body (JSON keys "code", "message", "errorStack").
// Fails with the decoder's cause.
base::Result<DeviceError> DecodeDeviceError(std::string_view body);

// The error value for a decoded error reply: its Text(), with the
// DeviceError itself as the detail.
base::Error DeviceErrorValue(DeviceError error);

// The detail of an error made from a reply of status 400 or above that held
// no DeviceError (another content type, or a body that does not decode).
struct FailedReply {
  int status = 0;
};

// The device's error that `error` was made from, or null for an error
// without one (no reply, a reply that is no device error). Context prefixes
// keep it.
const DeviceError* DeviceErrorOf(const base::Error& error);

// The HTTP status of the reply that an error was made from (400 or above),
// or nothing for an error without a reply (no exchange, a request that could
// not be made). Context prefixes keep it.
std::optional<int> ReplyStatusOf(const base::Error& error);

}  // namespace device
