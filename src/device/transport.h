#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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

struct Reply;

// A body that is read is kept up to this many bytes, after decompression;
// the rest is not read, and what arrived stands for the whole body.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} << 20;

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
  // Asked once the reply's head has arrived (status, status text and header
  // fields filled, no body yet): true when its body will be read. A body
  // that is not read is never kept. Unset: every body is read.
  std::function<bool(const Reply& head)> read_body;
};

// A reply whose head arrived, complete to its blank line. A body that is
// read has been read (and decompressed when its Content-Encoding is gzip) by
// the transport, at most kMaxBodyBytes of it; when reading it failed after
// the head, `body_error` holds the cause and `body` what arrived before. A
// body that is not read stays empty.
struct Reply {
  int status = 0;
  // The status line's code and reason phrase as sent, e.g. "404 Not Found".
  std::string status_text;
  HeaderFields headers;
  std::string body;
  std::optional<base::Error> body_error;
  // The body went on past kMaxBodyBytes: `body` holds only its beginning.
  bool body_cut = false;

  // The body, or the cause that ended its reading.
  base::Result<std::string_view> ReadBody() const;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends `request` once and returns the reply, whatever its status, or the
  // cause of a failed exchange (name resolution, connection, TLS,
  // certificate, time limit before the head, a head cut short or malformed).
  virtual base::Result<Reply> Exchange(const TransportRequest& request) = 0;
};

}  // namespace device
