#pragma once

#include <cstdint>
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

  // "%s (code: %d)" with the message and the code.
  std::string Text() const;
};

// Decodes an error reply's body (JSON keys "code", "message", "errorStack").
// Fails with the decoder's cause.
base::Result<DeviceError> DecodeDeviceError(std::string_view body);

// The error value for a decoded error reply: its Text(), with the
// DeviceError itself as the detail.
base::Error DeviceErrorValue(DeviceError error);

}  // namespace device
