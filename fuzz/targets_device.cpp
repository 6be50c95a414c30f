// Entry function for the decoding of the device's replies.

#include <any>
#include <array>
#include <memory>
#include <vector>

#include "base/json.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "device/client.h"
#include "device/contract.h"
#include "device/device_error.h"
#include "device/transaction.h"
#include "fuzz/targets.h"

namespace fuzz {
namespace {

// The host the scripted device answers for. Nothing is ever sent anywhere:
// the transport below only plays back replies.
constexpr std::string_view kHost = "127.0.0.1:8443";
constexpr std::string_view kHostName = "127.0.0.1";

// `text` with each byte that is not part of valid UTF-8 replaced by U+FFFD,
// as the JSON encoder and decoder both treat such bytes.
std::string WithReplacements(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    base::Rune r = base::DecodeRune(text, pos);
    if (r.rune < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  return out;
}

std::string CheckQuote(std::string_view text) {
  const std::string quoted = base::Quote(text);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    return "Quote without its quotes";
  }
  for (size_t pos = 0; pos < quoted.size();) {
    const unsigned char c = static_cast<unsigned char>(quoted[pos]);
    if (c < 0x20 || c == 0x7F) return "Quote let a control character through";
    base::Rune r = base::DecodeRune(quoted, pos);
    if (r.rune < 0) return "Quote gave invalid UTF-8";
    pos += r.size;
  }
  return "";
}

// Plays back replies cut from the input, and checks every request it gets.
class ScriptedDevice : public device::Transport {
 public:
  explicit ScriptedDevice(std::string_view script) : script_(script) {}

  base::Result<device::Reply> Exchange(const device::TransportRequest& request) override {
    CheckRequest(request);
    if (script_.size() < 2) return base::Error("connection refused");
    static constexpr std::array<int, 16> kStatuses = {200, 200, 201, 204, 301, 302, 303, 307,
                                                      308, 400, 401, 404, 409, 500, 503, 304};
    device::Reply reply;
    reply.status = kStatuses[static_cast<unsigned char>(script_[0]) % kStatuses.size()];
    reply.status_text = std::to_string(reply.status) + " Status";
    const unsigned flags = static_cast<unsigned char>(script_[1]);
    script_.remove_prefix(2);
    const std::string_view location = Cut();
    reply.body = std::string(Cut());
    if (flags & 1) reply.headers.push_back({"Content-Type", "application/json; charset=UTF-8"});
    if (flags & 2) reply.headers.push_back({"content-type", "text/html"});
    if (flags & 4) reply.body_error = base::Error("unexpected EOF");
    if (!location.empty()) reply.headers.push_back({"Location", std::string(location)});
    return reply;
  }

  std::string finding;

 private:
  std::string_view Cut() {
    size_t end = script_.find('\0');
    std::string_view piece = script_.substr(0, end);
    script_.remove_prefix(end == std::string_view::npos ? script_.size() : end + 1);
    return piece;
  }

  // Credentials go to the first host (or its subdomains) over https only.
  void CheckRequest(const device::TransportRequest& request) {
    if (!finding.empty()) return;
    if (!device::FindHeader(request.headers, device::kHeaderAuthorization)) return;
    if (!request.address.starts_with("https://")) {
      finding = "credentials sent over " + request.address;
      return;
    }
    std::string_view host = request.host;
    if (size_t colon = host.rfind(':'); colon != std::string_view::npos && host[0] != '[') {
      host = host.substr(0, colon);
    }
    std::string subdomain_suffix(1, '.');  // not "." + std::string: GCC 12 -Wrestrict
    subdomain_suffix += kHostName;
    if (host != kHostName && !host.ends_with(subdomain_suffix)) {
      finding = "credentials sent to " + std::string(request.host);
    }
  }

  std::string_view script_;
};

std::string NonEmpty(const base::Status& status) {
  return !status.ok() && status.error().message().empty() ? "a failure without a text" : "";
}

// The decoder's own syntax check must refuse whatever the JSON parser would:
// the parser's messages ("parse error at ...") come only when the two differ.
std::string DecodeFailure(const base::Status& status) {
  if (!status.ok() && status.error().message().starts_with("parse error")) {
    return "the syntax check passed what the parser refused: " + status.error().message();
  }
  return NonEmpty(status);
}

// A whole row's requests against the scripted device.
std::string ProvisionRow(std::string_view script) {
  auto transport = std::make_shared<ScriptedDevice>(script);
  device::DeviceClient client(kHost, "admin", "secret", transport);
  base::Result<device::DeviceClient> transaction = device::BeginTransaction(client);
  std::string found = NonEmpty(transaction.status());
  if (transaction.ok()) {
    const std::string& id = transaction->transaction_id();
    if (id.empty()) return "a transaction client without an id";
    base::JsonValue pool = base::JsonValue::Object().Add("name", "pool_1");
    base::Status sent = transaction->Modify(device::kMethodPost, device::kPoolPath, pool);
    if (found.empty()) found = NonEmpty(sent);
    if (sent.ok()) {
      base::Status committed = device::CommitTransaction(*transaction);
      if (found.empty()) found = NonEmpty(committed);
      if (!transaction->transaction_id().empty()) return "the id outlived the commit";
    }
  }
  if (!transport->finding.empty()) return transport->finding;
  return found;
}

}  // namespace

std::string JsonReply(std::string_view input) {
  if (input.empty()) return "";
  const unsigned mode = static_cast<unsigned char>(input[0]) % 4;
  const std::string_view rest = input.substr(1);
  switch (mode) {
    case 0: {
      base::Result<device::TransactionRecord> record = device::DecodeTransactionRecord(rest);
      if (!record.ok()) return DecodeFailure(record.status());
      const std::string text = device::InvalidStateText(record->state);
      if (text.find(base::Quote(record->state)) == std::string::npos) {
        return "the state is not quoted in its message";
      }
      return CheckQuote(record->state);
    }
    case 1: {
      base::Result<device::DeviceError> error = device::DecodeDeviceError(rest);
      if (!error.ok()) return DecodeFailure(error.status());
      const std::string text = error->Text();
      base::Error value = device::DeviceErrorValue(*error);
      if (value.message() != text) return "DeviceErrorValue changed the text";
      if (!std::any_cast<device::DeviceError>(&value.detail())) return "no DeviceError detail";
      return "";
    }
    case 2: {
      // A text encoded as the tool encodes it decodes back to itself (with
      // invalid bytes as U+FFFD).
      std::string body = "{\"message\":";
      base::AppendJsonString(body, rest);
      body += "}";
      base::Result<device::DeviceError> error = device::DecodeDeviceError(body);
      if (!error.ok()) return "an encoded text does not decode: " + error.error().message();
      if (error->message != WithReplacements(rest)) return "a text changed in a JSON round trip";
      const std::string encoded = base::EncodeJson(base::JsonValue::Map().Add(rest, rest));
      if (encoded.empty() || encoded.back() != '\n') return "EncodeJson without its line feed";
      return CheckQuote(rest);
    }
    default:
      return ProvisionRow(rest);
  }
}

}  // namespace fuzz
