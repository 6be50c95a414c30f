#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "device/transport.h"
#include "support/fake_device_commands.h"

// A device in the test's own process that answers the commands' drivers as
// a BIG-IP's iControl REST does, as far as they need it: pools and virtual
// servers kept as they were posted and shown in the device's shape
// (fake_device_shapes.h), their listings paged by $top and $skip, a pool's
// members subcollection (what a change does is fake_device_commands.h's),
// and transactions whose commands are queued and committed all or nothing,
// or only validated. PUT is not offered: the drivers never send one. Every
// request is recorded.
namespace test {

// A request as the device received it.
struct SentRequest {
  std::string method;
  std::string path;  // from "/mgmt" on, with its query
  device::HeaderFields headers;
  std::optional<std::string> body;

  // "METHOD PATH".
  std::string Line() const;
  // The X-F5-REST-Coordination-Id header's value, or "" without one.
  std::string Coordination() const;
};

class FakeDevice : public device::Transport {
 public:
  base::Result<device::Reply> Exchange(const device::TransportRequest& request) override;

  // Creates a pool or a virtual server from the JSON text `body` as a POST
  // outside a transaction does (a virtual server's pool must exist first).
  // Fails with the device's message; records no request.
  base::Status AddPool(std::string_view body);
  base::Status AddVirtual(std::string_view body);

  // The object named `name` as the device shows it to a GET of its item
  // with expandSubcollections=true, as compact JSON; "" when there is none.
  std::string ShowPool(std::string_view name) const;
  std::string ShowVirtual(std::string_view name) const;

  const DeviceObjects& objects() const { return objects_; }
  const std::vector<SentRequest>& requests() const { return requests_; }
  // Every request's Line(), in order.
  std::vector<std::string> Lines() const;
  // The lines of the requests but GETs: what could change the device.
  std::vector<std::string> ChangingLines() const;
  void ClearRequests() { requests_.clear(); }
  // The transactions opened and not yet deleted (spent ones included).
  size_t transactions() const { return transactions_.size(); }

  // A device that offers validate-only transactions names "validateOnly"
  // in every transaction; an older one does not, and commits a
  // validate-only commit.
  bool offers_validate_only = true;
  // A virtual server that names this profile is refused when it is
  // created or changed: the device has no such profile.
  std::string missing_profile = "bad";
  // A listing's page holds at most this many items, whatever $top asks
  // (0: as many as asked).
  size_t max_page_items = 0;
  // Objects (full paths) that listings leave out, as a device's listing
  // that lies does; a GET of the item still finds them.
  std::set<std::string> unlisted;

 private:
  struct Transaction {
    std::vector<DeviceCommand> commands;
    bool spent = false;  // committed, or failed at its commit
  };

  base::Status Add(bool virtuals, std::string_view body);
  device::Reply Route(const SentRequest& request);
  device::Reply Transactions(const SentRequest& request, std::string_view rest);
  device::Reply Commit(std::int64_t id, Transaction& transaction, const base::JsonValue& body);
  device::Reply Change(const SentRequest& request, DeviceCommand command);
  device::Reply Read(bool virtuals, std::string_view item, std::string_view query) const;

  DeviceObjects objects_;
  std::map<std::int64_t, Transaction> transactions_;
  std::int64_t next_transaction_ = 1;
  std::vector<SentRequest> requests_;
};

}  // namespace test
