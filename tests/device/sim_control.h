/*
 * Lets a test steer and inspect a running simulator over HTTP, and read the entries of its request
 * log. SimControl sends each command through Call, which turns the reply into JSON and reports
 * trouble as a test failure instead of throwing. The free functions take one log entry and pick
 * out its headers or its decoded body.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "device/curl_transport.h"
#include "device/transport.h"

namespace device_test {

// Control calls to a running simulator over its plain HTTP port, on a
// transport of their own, so they never share the connection under test.
class SimControl {
 public:
  explicit SimControl(std::string plain_url)
      : plain_url_(std::move(plain_url)), host_(plain_url_.substr(plain_url_.find("//") + 2)) {}

  // A failed exchange gives a JSON null. A status other than 200 is recorded as a failure, but the
  // body is still parsed, and a body that is not JSON gives a discarded value. A body passed with
  // GET is ignored.
  nlohmann::json Call(std::string_view method, std::string_view path, std::string body = "") {
    device::TransportRequest request;
    request.method = std::string(method);
    request.address = plain_url_ + std::string(path);
    request.host = host_;
    if (method != "GET") request.body = std::move(body);
    request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    base::Result<device::Reply> reply = transport_.Exchange(request);
    if (!reply.ok()) {
      ADD_FAILURE() << "control call " << path << ": " << reply.error().message();
      return nullptr;
    }
    EXPECT_EQ(reply->status, 200) << path << ": " << reply->body;
    return nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  }

  void Reset() { Call("POST", "/_sim/reset", "{}"); }
  void Script(const nlohmann::json& replies) { Call("POST", "/_sim/script", replies.dump()); }
  nlohmann::json Log() { return Call("GET", "/_sim/log"); }
  nlohmann::json State() { return Call("GET", "/_sim/state"); }
  nlohmann::json Stats() { return Call("GET", "/_sim/stats"); }
  nlohmann::json Connections() { return Call("GET", "/_sim/connections"); }

 private:
  std::string plain_url_;
  std::string host_;
  device::CurlTransport transport_;
};

// The values of header `name` (any letter case) in a log entry.
inline std::vector<std::string> LoggedHeader(const nlohmann::json& entry, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& field : entry["headers"]) {
    const std::string key = field[0].get<std::string>();
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
      // tolower is undefined for negative values, so each char is first made unsigned.
      same = same && std::tolower(static_cast<unsigned char>(key[i])) ==
                         std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) values.push_back(field[1].get<std::string>());
  }
  return values;
}

inline std::vector<std::string> LoggedHeaderNames(const nlohmann::json& entry) {
  std::vector<std::string> names;
  for (const auto& field : entry["headers"]) names.push_back(field[0].get<std::string>());
  return names;
}

inline std::string LoggedBody(const nlohmann::json& entry) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string text = entry["body_b64"].get<std::string>();
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) continue;  // padding
    // Each base64 character adds 6 bits, and a byte is taken once 8 are waiting. For "TWE=", T and
    // W (19 and 22) give 1238; shifted right by 4 that is 77, "M". E then completes "a", and the 2
    // bits left over are dropped. Older bits may stay in the variable because the mask removes
    // them.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace device_test
