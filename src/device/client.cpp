#include "device/client.h"

#include <utility>

#include "base/base64.h"
#include "base/quote.h"
#include "base/text.h"
#include "device/contract.h"
#include "device/curl_transport.h"
#include "device/device_error.h"
#include "device/url.h"

namespace device {

namespace {

// An HTTP method must be a token (RFC 9110, section 5.6.2).
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string JoinAddress(std::string_view base, std::string_view path) {
  // The slashes of "https://" belong to the scheme: with an empty host the
  // address must stay without host, not take the path's first segment.
  if (base.size() > kBaseScheme.size() && base.back() == '/') base.remove_suffix(1);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string address(base);
  address += '/';
  address += path;
  return address;
}

// The method as the exchange frame shows it: "Post", "Patch".
std::string FrameMethod(std::string_view method) {
  std::string out(method);
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = base::AsciiLower(out[i]);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
  return out;
}

base::Error ExchangeFailure(std::string_view method, std::string_view address,
                            std::string_view cause) {
  std::string text = FrameMethod(method);
  text += " \"";
  text += address;
  text += "\": ";
  text += cause;
  return base::Error(std::move(text));
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An error reply whose body is decoded: its first Content-Type names JSON.
bool IsJsonError(const Reply& reply) {
  const std::optional<std::string_view> type = FindHeader(reply.headers, kHeaderContentType);
  return type && type->find(kJsonMediaType) != std::string_view::npos;
}

// A redirect that is followed: its body is never looked at.
bool IsFollowedRedirect(const Reply& reply) {
  if (!IsRedirect(reply.status)) return false;
  const std::optional<std::string_view> location = FindHeader(reply.headers, kHeaderLocation);
  return location && !location->empty();
}

// Whether a reply's body is read, decided from its head: an error reply's
// when it is decoded, a success reply's when the caller of Send reads it.
bool ReadsBody(const Reply& head, ReplyBody use) {
  if (head.status >= 400) return IsJsonError(head);
  if (IsFollowedRedirect(head)) return false;
  return use == ReplyBody::kRead;
}

// Turns a reply of status 400 or above into its error value.
base::Error ReplyError(const Reply& reply) {
  if (IsJsonError(reply)) {
    const base::Result<std::string_view> body = reply.ReadBody();
    base::Result<DeviceError> decoded =
        body.ok() ? DecodeDeviceError(*body) : base::Result<DeviceError>(body.error());
    if (decoded.ok()) {
      decoded->status = reply.status;
      return DeviceErrorValue(std::move(decoded).value());
    }
    std::string text(kReadErrorMessageFailed);
    text += kDecodeRequestErrorFailed;
    text += decoded.error().message();
    return base::Error(std::move(text), FailedReply{reply.status});
  }
  return base::Error(std::string(kHttpResponseError) + reply.status_text,
                     FailedReply{reply.status});
}

}  // namespace

DeviceClient::DeviceClient(std::string_view host, std::string_view user, std::string_view password,
                           std::shared_ptr<Transport> transport)
    : base_address_(std::string(kBaseScheme) + std::string(host)),
      transport_(std::move(transport)) {
  std::string credentials(user);
  credentials += ':';
  credentials += password;
  authorization_ = std::string(kBasicAuthPrefix) + base::EncodeBase64(credentials);
}

std::string DeviceClient::TakeTransactionId() { return std::exchange(transaction_id_, {}); }

base::Result<Reply> DeviceClient::Send(std::string_view method, std::string_view path,
                                       const Body& body, ReplyBody use) {
  const std::string address = JoinAddress(base_address_, path);
  // An empty method means GET, as for any HTTP request.
  const std::string_view first_method = method.empty() ? kMethodGet : method;
  if (!IsToken(first_method)) {
    return base::Error(std::string(kCreateRequestFailed) + "invalid method " + base::Quote(first_method));
  }
  base::Result<Url> first_url = ParseUrl(address);
  if (!first_url.ok()) return base::WithContext(kCreateRequestFailed, first_url.error());

  HeaderFields headers;
  headers.push_back({std::string(kHeaderAccept), std::string(kJsonMediaType)});
  if (!transaction_id_.empty()) {
    headers.push_back({std::string(kHeaderCoordinationId), transaction_id_});
  }

  // The limit covers the whole chain of redirects.
  const auto deadline = std::chrono::steady_clock::now() + time_limit_;
  std::string hop_method(first_method);
  Url url = *first_url;
  // The address as messages show it: as written, a password hidden.
  std::string hop_address = first_url->String();
  std::optional<std::string> hop_body = body.bytes();
  // Credentials go only to the first host and its subdomains, and never
  // over plain http; once dropped in a chain they stay dropped.
  bool with_authorization = true;
  for (int sent = 0;;) {
    if (url.scheme != "https" && url.scheme != "http") {
      return ExchangeFailure(first_method, hop_address,
                             "unsupported protocol scheme " + base::Quote(url.scheme));
    }
    if (url.host.empty()) return ExchangeFailure(first_method, hop_address, kNoHost);
    if (url.scheme != "https" || !IsSameHostOrSubdomain(url.Hostname(), first_url->Hostname())) {
      with_authorization = false;
    }

    TransportRequest request;
    request.method = hop_method;
    request.address = url.RequestAddress();
    request.host = url.HostHeader();
    request.headers = headers;
    if (with_authorization) {
      request.headers.push_back({std::string(kHeaderAuthorization), authorization_});
    }
    request.body = hop_body;
    request.deadline = deadline;
    request.read_body = [use](const Reply& head) { return ReadsBody(head, use); };
    base::Result<Reply> reply = transport_->Exchange(request);
    if (!reply.ok()) return ExchangeFailure(first_method, hop_address, reply.error().message());
    ++sent;

    // A redirect without a place to go is an ordinary reply.
    if (!IsFollowedRedirect(*reply)) {
      if (reply->status < 400) return reply;
      return ReplyError(*reply);
    }
    const std::string_view location = *FindHeader(reply->headers, kHeaderLocation);
    base::Result<Url> next = ResolveReference(url, location);
    if (!next.ok()) {
      return ExchangeFailure(
          first_method, hop_address,
          "failed to parse Location header " + base::Quote(location) + ": " + next.error().message());
    }
    if (sent == kMaxRequestsPerChain) {
      return ExchangeFailure(first_method, location, kTooManyRedirects);
    }
    if (reply->status == 301 || reply->status == 302 || reply->status == 303) {
      if (hop_method != kMethodGet && hop_method != kMethodHead) hop_method = kMethodGet;
      hop_body.reset();
    }
    url = std::move(next).value();
    hop_address = url.String();
  }
}

base::Status DeviceClient::Modify(std::string_view method, std::string_view path,
                                  const Body& body) {
  if (method != kMethodPost && method != kMethodPut && method != kMethodDelete &&
      method != kMethodPatch) {
    return base::Error(std::string(kInvalidMethodPrefix) + std::string(method));
  }
  base::Result<Reply> reply = Send(method, path, body, ReplyBody::kUnread);
  if (!reply.ok()) return reply.error();
  return base::Status::Ok();
}

DeviceClient NewF5Client(std::string_view host, std::string_view user, std::string_view password) {
  return DeviceClient(host, user, password, std::make_shared<CurlTransport>());
}

}  // namespace device
