#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The seam between the device client and the HTTPS library: one request in,
// one reply or an error out. A transport follows no redirects, retries
// nothing, and knows nothing of the device's paths or error replies.
namespace device {

struct HeaderField {
  std::string name;
  std::string value;
};
using HeaderFields = std::vector<HeaderField>;

// The first value of the header `name` (compared without letter case), or
// nothing when the header is absent.
std::optional<std::string_view> FindHeader(const HeaderFields& headers, std::string_view name);

struct TransportRequest {
  std::string method;
  // Absolute http or https address with a host; no user info, no fragment.
  std::string address;
  // The "Host" header's value.
  std::string host;
  // Sent as given, in this order.
  HeaderFields headers;
  // None: no body. A body is sent with its "Content-Length".
  std::optional<std::string> body;
  // The whole exchange, the reply's body included, ends by this time.
  std::chrono::steady_clock::time_point deadline;
};

// A reply whose head arrived. The body has been read (and decompressed) by
// the transport; when reading it failed after the head, `body_error` holds
// the cause and `body` what arrived before.
struct Reply {
  int status = 0;
  // The status line's code and reason phrase as sent, e.g. "404 Not Found".
  std::string status_text;
  HeaderFields headers;
  std::string body;
  std::optional<base::Error> body_error;

  // The body, or the cause that ended its reading.
  base::Result<std::string_view> ReadBody() const;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends `request` once and returns the reply, whatever its status, or the
  // cause of a failed exchange (name resolution, connection, TLS,
  // certificate, time limit before the head, malformed reply).
  virtual base::Result<Reply> Exchange(const TransportRequest& request) = 0;
};

}  // namespace device
