/*
 * Applies one change at a time to maps that hold each object's posted JSON under its full path, or
 * answers with a status and a text when the change is refused. RunCommand hands member changes to
 * RunMember and treats the rest by method; a creation or a patch passes Judge before it is stored.
 * Names from bodies and from path segments are turned into full paths before a lookup, so both
 * spellings reach the same key. Nothing is kept between calls except the objects the caller passes
 * in.
 */
#include "support/fake_device_commands.h"

#include "device/object_names.h"
#include "support/fake_device_shapes.h"

namespace test {
namespace {

using base::JsonValue;

// Takes what stands between the first two slashes: in "/Common/p1" the second is at 7, so 6
// characters from 1 on give "Common". The path must not be empty, or substr throws.
std::string PartitionOf(const std::string& path) { return path.substr(1, path.find('/', 1) - 1); }

// The object `stored` after a PATCH with `body`: each member given replaces
// the stored one whole (a list the whole list), the others stay; what names
// the object is never changed.
JsonValue Patched(const JsonValue& stored, const JsonValue& body) {
  auto names = [](std::string_view key) {
    return key == "name" || key == "partition" || key == "fullPath";
  };
  JsonValue out = JsonValue::Object();
  for (const auto& [key, value] : stored.members()) {
    // A naming member in the body is ignored, not refused, so an object can't drift from the map
    // key it is stored under.
    const JsonValue* given = names(key) ? nullptr : body.Find(key);
    out.Add(key, given != nullptr ? *given : value);
  }
  for (const auto& [key, value] : body.members()) {
    if (!names(key) && stored.Find(key) == nullptr) out.Add(key, value);
  }
  return out;
}

// How the device's texts name a pool member: "/Common/p1 /Common/10.0.0.1 80".
std::string MemberLabel(const std::string& pool_path, const std::string& member_path) {
  // The last colon is the one before the port.
  const size_t colon = member_path.rfind(':');
  if (colon == std::string::npos) return pool_path + " " + member_path;
  return pool_path + " " + member_path.substr(0, colon) + " " + member_path.substr(colon + 1);
}

// A virtual server must name a pool the device has, and no profile it lacks.
std::optional<Refusal> Judge(const JsonValue& body, const DeviceObjects& objects, bool virtuals,
                             std::string_view missing_profile) {
  if (!virtuals) return std::nullopt;
  // An empty pool text counts as naming no pool and passes.
  if (std::optional<std::string_view> pool = body.FindText("pool"); pool && !pool->empty()) {
    const std::string path = device::FullPath(*pool);
    if (!objects.pools.contains(path)) return Refusal{400, NotFoundText("Pool", path)};
  }
  if (const JsonValue* profiles = body.Find("profiles"); profiles && profiles->IsArray()) {
    for (const JsonValue& item : profiles->items()) {
      const std::optional<std::string> name = ItemName(item);
      if (!name || device::FullPath(*name) != device::FullPath(missing_profile)) continue;
      return Refusal{400, NotFoundText("profile", device::FullPath(*name))};
    }
  }
  return std::nullopt;
}

// Rebuilds the pool's whole member list, since members live inside the pool's own JSON: a POST
// copies every item and appends the body, a removal copies every item but the named one. The pool
// is written only at the end, so a refusal leaves it untouched.
std::optional<Refusal> RunMember(const DeviceCommand& command, DeviceObjects& objects) {
  const std::string pool_path = SegmentFullPath(command.item);
  auto pool = objects.pools.find(pool_path);
  if (pool == objects.pools.end()) return Refusal{404, NotFoundText("Pool", pool_path)};
  JsonValue members = JsonValue::Array();
  bool held = false;
  std::string member_path;
  if (command.method == "POST") {
    const std::optional<std::string_view> name = command.body.FindText("name");
    if (!name || name->empty()) {
      return Refusal{400, "one or more configuration identifiers must be provided"};
    }
    member_path = device::FullPath(*name);
  } else {
    member_path = SegmentFullPath(command.member);
  }
  if (const JsonValue* posted = pool->second.Find("members"); posted && posted->IsArray()) {
    for (const JsonValue& item : posted->items()) {
      const std::optional<std::string> name = ItemName(item);
      // An item without a name matches nothing and is carried over.
      const bool same = name && device::FullPath(*name) == member_path;
      held = held || same;
      if (!same || command.method == "POST") members.Append(item);
    }
  }
  const std::string label = MemberLabel(pool_path, member_path);
  if (command.method == "POST") {
    if (held) {
      return Refusal{409, "01020066:3: The requested Pool Member (" + label +
                              ") already exists in partition " + PartitionOf(member_path) + "."};
    }
    members.Append(command.body);
  } else if (!held) {
    return Refusal{404, NotFoundText("Pool Member", label)};
  }
  // Patched swaps in the new list and keeps the pool's other members; a pool posted without a list
  // gains one here.
  pool->second = Patched(pool->second, JsonValue::Object().Add("members", std::move(members)));
  return std::nullopt;
}

}  // namespace

bool DeviceObjects::operator==(const DeviceObjects& other) const {
  auto same = [](const std::map<std::string, JsonValue>& a,
                 const std::map<std::string, JsonValue>& b) {
    if (a.size() != b.size()) return false;
    // Equal sizes were checked first, so j can't run past its end; both maps are sorted by path,
    // so equal ones pair up.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i->first != j->first || Compact(i->second) != Compact(j->second)) return false;
    }
    return true;
  };
  return same(pools, other.pools) && same(virtuals, other.virtuals);
}

std::optional<Refusal> RunCommand(const DeviceCommand& command, DeviceObjects& objects,
                                  std::string_view missing_profile) {
  if (command.members) return RunMember(command, objects);
  std::map<std::string, JsonValue>& collection =
      command.virtuals ? objects.virtuals : objects.pools;
  const std::string_view label = CollectionLabel(command.virtuals);
  if (command.method == "POST") {
    const std::optional<std::string_view> name = command.body.FindText("name");
    if (!name || name->empty()) {
      return Refusal{400, "one or more configuration identifiers must be provided"};
    }
    const std::string path = device::FullPath(*name);
    if (collection.contains(path)) {
      return Refusal{409, "01020066:3: The requested " + std::string(label) + " (" + path +
                              ") already exists in partition " + PartitionOf(path) + "."};
    }
    // Judged after the duplicate check, so a name already taken gives 409 even when the body is
    // bad as well.
    if (std::optional<Refusal> refused =
            Judge(command.body, objects, command.virtuals, missing_profile)) {
      return refused;
    }
    collection.emplace(path, command.body);
    return std::nullopt;
  }
  const std::string path = SegmentFullPath(command.item);
  auto found = collection.find(path);
  if (found == collection.end()) return Refusal{404, NotFoundText(label, path)};
  if (command.method == "DELETE") {
    // Only a pool's deletion can be refused here. The virtual servers are walked in path order, so
    // the message names the first that uses the pool.
    for (const auto& [virtual_path, posted] : objects.virtuals) {
      const std::optional<std::string_view> pool = posted.FindText("pool");
      if (!command.virtuals && pool && device::FullPath(*pool) == path) {
        return Refusal{400, "01070265:3: The Pool (" + path +
                                ") cannot be deleted because it is in use by a Virtual Server (" +
                                virtual_path + ")."};
      }
    }
    collection.erase(found);
    return std::nullopt;
  }
  // The merged object is judged, not the body alone, so a stored pool or profile that the patch
  // doesn't mention is checked again. Judging comes before the assignment, which keeps the stored
  // object as it was on a refusal.
  JsonValue changed = Patched(found->second, command.body);
  if (std::optional<Refusal> refused = Judge(changed, objects, command.virtuals, missing_profile))
    return refused;
  found->second = std::move(changed);
  return std::nullopt;
}

}  // namespace test
