#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

// What one change does to the fake device's objects (fake_device.h): a
// creation (POST), a change in place (PATCH) or a deletion of a pool or a
// virtual server, or a member added to or removed from a pool's members
// subcollection; and what the device refuses, with its texts.
namespace test {

// The device's objects: each collection by full path ("/Common/p1"), each
// object as it was posted and changed since.
struct DeviceObjects {
  std::map<std::string, base::JsonValue> pools;
  std::map<std::string, base::JsonValue> virtuals;

  bool operator==(const DeviceObjects& other) const;
};

// One change, as a request asks for it.
struct DeviceCommand {
  std::string method;     // "POST", "PATCH" or "DELETE"
  bool virtuals = false;  // the virtual server collection, else the pools
  std::string item;       // the item's path segment ("~Common~p1"); "" for the collection
  bool members = false;   // in the pool's members subcollection
  std::string member;     // the member's path segment, for a DELETE
  base::JsonValue body;   // null for a DELETE
};

// The device's refusal: the reply's status and its message.
struct Refusal {
  int status = 400;
  std::string message;
};

// Runs `command` on `objects`, which may be changed in part when it is
// refused: the caller runs it on a copy and keeps the copy only when
// nothing is refused. A creation of a name the collection holds is refused
// (409 "01020066:3: The requested Pool (/Common/p1) already exists in
// partition Common."), a change of an object it lacks too (404), a pool in
// use cannot be deleted, and a virtual server must name a pool that exists
// and no profile named `missing_profile` (400 "01020036:3: The requested
// profile (/Common/bad) was not found.").
std::optional<Refusal> RunCommand(const DeviceCommand& command, DeviceObjects& objects,
                                  std::string_view missing_profile);

}  // namespace test
