#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "ltm/ltm.h"

// The two objects that provision one row: the pool, and the virtual server
// that uses it. Both are built anew for every row from the record alone.
namespace ltm {

// The pool object. Members in the order they are sent.
struct PoolRecord {
  std::string loadBalancingMode;
  std::vector<std::string> members;
  // "membersReference" is never filled and always sent as {}.
  std::string monitor;
  std::string name;
};

// One persistence profile of a virtual server.
struct PersistItem {
  std::string name;
};

// The virtual server object (not the row record VirtualServer).
struct VirtualServerRecord {
  std::string destination;
  std::string ipProtocol;
  std::string name;
  std::vector<PersistItem> persist;
  // "policiesReference" is never filled and always sent as {}.
  std::string pool;
  std::vector<std::string> profiles;
  // "profilesReference" is never filled and always sent as {}.
  std::string sourceAddressTranslationType;  // "type" in "sourceAddressTranslation"
  std::string translateAddress;
  std::string translatePort;
};

// Builds the pool object of a row: members split from the member cell.
PoolRecord MakePoolRecord(const VirtualServer& vs);

// Builds the virtual server object of a row: profiles split from the profile
// cell, the pool named by Pool_Name, and one persistence item unless the
// persistence cell is exactly "none".
VirtualServerRecord MakeVirtualServerRecord(const VirtualServer& vs);

// The row as the workbook says it, in its own terms: the twelve columns by
// their field names ("Virtual_Name", ..., "Pool_Lbmode"), the list cells
// (Profiles, Pool_Member) as their items, every other cell as its text.
base::JsonValue ColumnsObject(const VirtualServer& vs);

// The JSON bodies: text members only when not empty, lists only when not
// empty, the nested objects always.
base::JsonValue ToJson(const PoolRecord& pool);
base::JsonValue ToJson(const VirtualServerRecord& vs);

}  // namespace ltm
