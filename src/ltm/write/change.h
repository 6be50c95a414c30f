#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "ltm/ltm.h"

namespace device {
class DeviceClient;
}

// A row changed in place: each of its objects created as a run creates it,
// changed in the fields that differ, or left as it is, in one transaction.
// A change never sends a field that does not differ, and never a PUT: a
// device resets every field a PUT leaves out.
namespace ltm {

// The change of one object that exists.
struct ObjectChange {
  // The members of the object's PATCH, with the workbook's values; an empty
  // object sends no PATCH. A list (profiles, persist) goes whole: a device
  // replaces it whole.
  base::JsonValue fields = base::JsonValue::Object();
  // A pool's members to add, as the workbook writes them, and the full
  // paths of those to remove, each through the pool's members subcollection.
  std::vector<std::string> members_added;
  std::vector<std::string> members_removed;

  bool empty() const {
    return fields.members().empty() && members_added.empty() && members_removed.empty();
  }
};

// What a row's transaction does with each of its objects.
struct RowChange {
  enum class Step { kKeep, kCreate, kChange };
  Step pool = Step::kKeep;
  Step virtual_server = Step::kKeep;
  ObjectChange pool_change;     // kChange
  ObjectChange virtual_change;  // kChange
};

// Queues the requests of `change` for the row `vs` through `transaction`, a
// transaction client: first the pool (POST as a run posts it, or a PATCH of
// its fields, then a POST of each member added to its members subcollection
// before a DELETE of each removed, so that the pool never runs without the
// members it keeps), then the virtual server (POST, or PATCH). Returns the
// first failure; nothing further is sent after it.
base::Status QueueChange(const VirtualServer& vs, const RowChange& change,
                         device::DeviceClient& transaction);

// QueueChange in a transaction of its own, opened and committed as a run's.
base::Status ChangeRow(const VirtualServer& vs, const RowChange& change,
                       device::DeviceClient& client);

}  // namespace ltm
