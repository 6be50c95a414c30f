#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "device/transport.h"

namespace device_test {

// A transport that records every request and answers from a script, in
// order; an exhausted script answers with an error.
class ScriptedTransport : public device::Transport {
 public:
  base::Result<device::Reply> Exchange(const device::TransportRequest& request) override {
    requests.push_back(request);
    if (script.empty()) return base::Error("no scripted reply");
    base::Result<device::Reply> next = std::move(script.front());
    script.pop_front();
    return next;
  }

  std::vector<device::TransportRequest> requests;
  std::deque<base::Result<device::Reply>> script;
};

inline device::Reply MakeReply(int status, std::string status_text, device::HeaderFields headers,
                               std::string body) {
  device::Reply reply;
  reply.status = status;
  reply.status_text = std::move(status_text);
  reply.headers = std::move(headers);
  reply.body = std::move(body);
  return reply;
}

inline device::Reply JsonReply(int status, std::string status_text, std::string body) {
  return MakeReply(status, std::move(status_text), {{"Content-Type", "application/json"}},
                   std::move(body));
}

inline device::Reply Redirect(int status, std::string location) {
  return MakeReply(status, std::to_string(status) + " Moved", {{"Location", std::move(location)}},
                   "");
}

// The value of header `name` in a recorded request, or "<absent>".
inline std::string HeaderOf(const device::TransportRequest& request, std::string_view name) {
  std::optional<std::string_view> value = device::FindHeader(request.headers, name);
  return value ? std::string(*value) : std::string("<absent>");
}

}  // namespace device_test
