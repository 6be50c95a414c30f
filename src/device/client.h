#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "device/transport.h"

namespace device {

// The time limit of one exchange, from its start (redirects included) until
// the reply's body has been read; a client copy may set a longer one.
inline constexpr std::chrono::seconds kTimeLimit{5};
// At most this many requests in one redirect chain.
inline constexpr int kMaxRequestsPerChain = 10;

// Message texts of the exchange.
inline constexpr std::string_view kInvalidMethodPrefix = "invalid method ";
inline constexpr std::string_view kCreateRequestFailed =
    "failed to create F5 authenticated request: ";
inline constexpr std::string_view kReadErrorMessageFailed =
    "cannot read error message from response body: ";
inline constexpr std::string_view kDecodeRequestErrorFailed = "failed to decode request error: ";
inline constexpr std::string_view kHttpResponseError = "http response error: ";
inline constexpr std::string_view kTooManyRedirects = "stopped after 10 redirects";
inline constexpr std::string_view kNoHost = "the address has no host";

// A request body: none, ready bytes sent unchanged, or a JSON value sent as
// base::EncodeJson gives it.
class Body {
 public:
  static Body None() { return Body(); }
  static Body Text(std::string bytes) { return Body(std::move(bytes)); }
  Body(base::JsonValue value) : bytes_(base::EncodeJson(value)) {}  // NOLINT: a value is the usual body

  // The bytes to send, or nothing for no body.
  const std::optional<std::string>& bytes() const { return bytes_; }

 private:
  Body() = default;
  explicit Body(std::string bytes) : bytes_(std::move(bytes)) {}

  std::optional<std::string> bytes_;
};

// Whether the caller of Send reads the body of a successful reply. A body
// that nobody reads is never kept in memory.
enum class ReplyBody { kRead, kUnread };

// The client of the device's REST interface. Copies share the HTTPS client
// (and so its connections); a transaction client is such a copy with a
// transaction id, and a copy may have a time limit of its own for a request
// that the device answers only once its work is done. Not for use from
// several threads.
class DeviceClient {
 public:
  // `host` is taken unchanged: the base address is "https://" and `host`.
  // Contacts nothing.
  DeviceClient(std::string_view host, std::string_view user, std::string_view password,
               std::shared_ptr<Transport> transport);

  // Sends `method` to the base address joined with `path` (one trailing "/"
  // of the base and one leading "/" of the path dropped), with basic
  // authentication and, on a transaction client, the coordination header;
  // follows redirects, the whole chain within the client's time limit.
  // Returns the reply when its status is below 400. Fails with
  // "failed to create F5 authenticated request: ...", with the exchange
  // frame `Post "<address>": <cause>`, with the device's error text
  // "%s (code: %d)" (detail: DeviceError), with
  // "cannot read error message from response body: failed to decode request
  // error: ...", or with "http response error: " and the status text.
  // With ReplyBody::kUnread the reply comes without its body.
  base::Result<Reply> Send(std::string_view method, std::string_view path, const Body& body,
                           ReplyBody use = ReplyBody::kRead);

  // Send for a changing method ("POST", "PUT", "DELETE" or "PATCH" exactly);
  // the reply's body is not read. Fails with "invalid method " and the method,
  // sending nothing, or with Send's error.
  base::Status Modify(std::string_view method, std::string_view path, const Body& body);

  const std::string& base_address() const { return base_address_; }
  // Empty except on a transaction client: the transaction's id in decimal.
  const std::string& transaction_id() const { return transaction_id_; }
  void set_transaction_id(std::string id) { transaction_id_ = std::move(id); }
  // Empties the transaction id and returns what it was.
  std::string TakeTransactionId();
  // The time limit of each exchange of this client: kTimeLimit unless set.
  std::chrono::milliseconds time_limit() const { return time_limit_; }
  void set_time_limit(std::chrono::milliseconds limit) { time_limit_ = limit; }
  const std::shared_ptr<Transport>& transport() const { return transport_; }

 private:
  std::string base_address_;
  std::string authorization_;  // the "Authorization" header's value
  std::shared_ptr<Transport> transport_;
  std::string transaction_id_;
  std::chrono::milliseconds time_limit_{kTimeLimit};
};

// The run's client for the device at `host` with the credentials `user` and
// `password`, over HTTPS as described in curl_transport.h. Cannot fail and
// contacts nothing.
DeviceClient NewF5Client(std::string_view host, std::string_view user, std::string_view password);

}  // namespace device
