#include "ltm/verify/device_object.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "device/object_names.h"
#include "ltm/row/address.h"
#include "ltm/row/object_path.h"

namespace ltm {
namespace {

using base::JsonValue;

// A value of the device's as text: a text as it is, anything else as its
// JSON.
std::string HeldText(const JsonValue& value) {
  if (value.IsString()) return value.text();
  std::string json = base::EncodeJson(value);
  json.pop_back();  // the encoder's line feed
  return json;
}

FieldDifference TextDifference(std::string_view field, const JsonValue* held,
                               std::string_view workbook) {
  FieldDifference difference;
  difference.field = std::string(field);
  if (held == nullptr) {
    difference.held = FieldDifference::Held::kAbsent;
  } else {
    difference.device.push_back(HeldText(*held));
  }
  difference.workbook.emplace_back(workbook);
  return difference;
}

FieldDifference ListDifference(std::string_view field, FieldDifference::Held held,
                               std::vector<std::string> device, std::vector<std::string> workbook) {
  FieldDifference difference;
  difference.field = std::string(field);
  difference.held = held;
  difference.list = true;
  difference.device = std::move(device);
  difference.workbook = std::move(workbook);
  return difference;
}

// A member that the device shows as it was sent, compared byte for byte:
// ipProtocol, translateAddress, loadBalancingMode, ...
void CompareSentText(const JsonValue& held, std::string_view key, const std::string& sent,
                     Comparison& out) {
  if (sent.empty()) return;  // not sent: the device's own business
  const JsonValue* value = held.Find(key);
  if (value != nullptr && value->IsString() && value->text() == sent) return;
  out.differences.push_back(TextDifference(key, value, sent));
}

// A subcollection item's or a persistence entry's full path, or its JSON
// when it names nothing, which no reference's full path equals.
std::string HeldItemPath(const JsonValue& item) {
  std::optional<std::string> path = device::HeldFullPath(item);
  return path ? std::move(*path) : HeldText(item);
}

// The items of a subcollection expanded in place ("profilesReference",
// "membersReference"), or null when the device did not list them.
const JsonValue* ListedItems(const JsonValue& held, std::string_view reference) {
  const JsonValue* collection = held.Find(reference);
  const JsonValue* items = collection != nullptr ? collection->Find("items") : nullptr;
  return items != nullptr && items->IsArray() ? items : nullptr;
}

std::vector<std::string> HeldItemPaths(const JsonValue& items) {
  std::vector<std::string> paths;
  for (const JsonValue& item : items.items()) paths.push_back(HeldItemPath(item));
  return paths;
}

// The partition a destination written without one belongs to: the virtual
// server's own.
std::string VirtualPartition(const JsonValue& held, const VirtualServerRecord& sent) {
  if (std::optional<std::string_view> partition = held.FindText("partition")) {
    return std::string(*partition);
  }
  const std::string path = device::FullPath(sent.name);
  return path.substr(1, path.find('/', 1) - 1);
}

// Whether the device's destination is the workbook's: the same partition,
// address, route domain and port number, however each is spelled. A
// service name the device does not resolve proves nothing.
bool SameDestination(std::string_view held, std::string_view sent, std::string_view partition) {
  if (held == sent) return true;
  const std::optional<AddressPort> device = ParseAddressPort(held);
  const std::optional<AddressPort> workbook = ParseAddressPort(sent);
  if (!device || !workbook || !device->port_number || !workbook->port_number) return false;
  const std::string_view device_partition =
      device->partition.empty() ? partition : std::string_view(device->partition);
  const std::string_view workbook_partition =
      workbook->partition.empty() ? partition : std::string_view(workbook->partition);
  return device_partition == workbook_partition && device->address == workbook->address &&
         *device->port_number == *workbook->port_number;
}

void CompareDestination(const JsonValue& held, const VirtualServerRecord& sent, Comparison& out) {
  if (sent.destination.empty()) return;
  const JsonValue* value = held.Find("destination");
  if (value != nullptr && value->IsString() &&
      SameDestination(value->text(), sent.destination, VirtualPartition(held, sent))) {
    return;
  }
  out.differences.push_back(TextDifference("destination", value, sent.destination));
}

// The virtual server must use the row's pool: a row without one sends no
// "pool", and a virtual server that uses one is then not the row's either.
void ComparePoolReference(const JsonValue& held, const VirtualServerRecord& sent, Comparison& out) {
  const JsonValue* value = held.Find("pool");
  if (sent.pool.empty()
          ? value == nullptr
          : value != nullptr && value->IsString() && value->text() == device::FullPath(sent.pool)) {
    return;
  }
  out.differences.push_back(TextDifference("pool", value, sent.pool));
}

// Every profile the row names must be on the virtual server; the ones the
// device holds beyond them are listed.
void CompareProfiles(const JsonValue& held, const VirtualServerRecord& sent, Comparison& out) {
  if (sent.profiles.empty()) return;
  const JsonValue* items = ListedItems(held, "profilesReference");
  if (items == nullptr) {
    out.differences.push_back(
        ListDifference("profiles", FieldDifference::Held::kUnlisted, {}, sent.profiles));
    return;
  }
  std::vector<std::string> device = HeldItemPaths(*items);
  std::set<std::string, std::less<>> named;
  for (const std::string& profile : sent.profiles) named.insert(device::FullPath(profile));
  const bool all_held = std::all_of(named.begin(), named.end(), [&](const std::string& path) {
    return std::find(device.begin(), device.end(), path) != device.end();
  });
  for (const std::string& path : device) {
    if (!named.contains(path)) out.other_profiles.push_back(path);
  }
  if (!all_held) {
    out.differences.push_back(ListDifference("profiles", FieldDifference::Held::kValue,
                                             std::move(device), sent.profiles));
  }
}

// The row's persistence is one profile, or none for "none": the device
// lists its profiles by name and partition, and has no "persist" for none.
void ComparePersistence(const JsonValue& held, const VirtualServerRecord& sent, Comparison& out) {
  std::vector<std::string> workbook;
  std::set<std::string> wanted;
  for (const PersistItem& item : sent.persist) {
    workbook.push_back(item.name);
    wanted.insert(device::FullPath(item.name));
  }
  const JsonValue* value = held.Find("persist");
  if (value == nullptr) {
    if (wanted.empty()) return;
    out.differences.push_back(
        ListDifference("persist", FieldDifference::Held::kAbsent, {}, std::move(workbook)));
    return;
  }
  if (!value->IsArray()) {
    out.differences.push_back(ListDifference("persist", FieldDifference::Held::kValue,
                                             {HeldText(*value)}, std::move(workbook)));
    return;
  }
  std::vector<std::string> device = HeldItemPaths(*value);
  if (std::set<std::string>(device.begin(), device.end()) == wanted) return;
  out.differences.push_back(ListDifference("persist", FieldDifference::Held::kValue,
                                           std::move(device), std::move(workbook)));
}

void CompareTranslation(const JsonValue& held, const VirtualServerRecord& sent, Comparison& out) {
  if (sent.sourceAddressTranslationType.empty()) return;  // {} sent: nothing asked for
  const JsonValue* translation = held.Find("sourceAddressTranslation");
  const JsonValue* type = translation != nullptr ? translation->Find("type") : nullptr;
  if (type != nullptr && type->IsString() && type->text() == sent.sourceAddressTranslationType) {
    return;
  }
  out.differences.push_back(
      TextDifference("sourceAddressTranslation.type", type, sent.sourceAddressTranslationType));
}

// A pool member as the device's and the workbook's spellings meet: its
// address with route domain, and its port's number.
struct MemberKey {
  Address address;
  std::uint16_t port = 0;

  bool operator==(const MemberKey&) const = default;
};

std::optional<MemberKey> KeyOf(std::string_view address_port) {
  const std::optional<AddressPort> parsed = ParseAddressPort(address_port);
  if (!parsed || !parsed->port_number) return std::nullopt;
  return MemberKey{parsed->address, *parsed->port_number};
}

// A member the device holds: the address from "address", the port from the
// end of its name, which may be a node's name ("web1:80") rather than an
// address.
std::optional<MemberKey> HeldMemberKey(const JsonValue& item) {
  const std::optional<std::string_view> name = item.FindText("name");
  const std::optional<std::string_view> address = item.FindText("address");
  if (!name || !address) return std::nullopt;
  const size_t cut = name->find_last_of(":.");
  if (cut == std::string_view::npos) return std::nullopt;
  const std::optional<Address> ip = ParseAddress(*address);
  if (!ip) return std::nullopt;
  // Read back through the address reader, so that the port follows its rules.
  std::string joined(*address);
  joined += ip->ipv6 ? '.' : ':';
  joined += name->substr(cut + 1);
  return KeyOf(joined);
}

bool SameMember(const std::string& sent, const std::optional<MemberKey>& sent_key,
                const JsonValue& item) {
  if (sent_key) {
    const std::optional<MemberKey> held_key = HeldMemberKey(item);
    return held_key && *held_key == *sent_key;
  }
  // Not an address and port: a node's name, which the device keeps as given.
  const std::optional<std::string_view> name = item.FindText("name");
  return (name && *name == sent) || HeldItemPath(item) == device::FullPath(sent);
}

std::vector<std::string> MemberNames(const JsonValue& items) {
  std::vector<std::string> names;
  for (const JsonValue& item : items.items()) {
    const std::optional<std::string_view> name = item.FindText("name");
    names.push_back(name ? std::string(*name) : HeldText(item));
  }
  return names;
}

// The members are compared as a set: each member the row sends is on the
// device, and the device has no other.
void CompareMembers(const JsonValue& held, const PoolRecord& sent, Comparison& out) {
  if (sent.members.empty()) return;
  const JsonValue* items = ListedItems(held, "membersReference");
  if (items == nullptr) {
    out.differences.push_back(
        ListDifference("members", FieldDifference::Held::kUnlisted, {}, sent.members));
    return;
  }
  std::vector<bool> matched(items->items().size(), false);
  std::vector<std::string> unheld;
  std::vector<std::optional<MemberKey>> unheld_keys;
  for (const std::string& member : sent.members) {
    const std::optional<MemberKey> key = KeyOf(member);
    bool found = false;
    for (size_t i = 0; i < matched.size(); ++i) {
      if (SameMember(member, key, items->items()[i])) {
        matched[i] = true;
        found = true;
      }
    }
    if (found) continue;
    // Each once: a member named twice, in any spelling, is added once.
    bool named_before = false;
    for (size_t k = 0; k < unheld.size(); ++k) {
      named_before = named_before || (key ? unheld_keys[k] == key : unheld[k] == member);
    }
    if (named_before) continue;
    unheld.push_back(member);
    unheld_keys.push_back(key);
  }
  std::vector<std::string> unnamed;
  for (size_t i = 0; i < matched.size(); ++i) {
    if (!matched[i]) unnamed.push_back(HeldItemPath(items->items()[i]));
  }
  if (unheld.empty() && unnamed.empty()) return;
  out.members_to_add = std::move(unheld);
  out.members_to_remove = std::move(unnamed);
  out.differences.push_back(
      ListDifference("members", FieldDifference::Held::kValue, MemberNames(*items), sent.members));
}

// A monitor rule: all of its monitors ("a and b"), or at least `min` of
// them ("min 1 of { a b }"), by full path.
struct MonitorRule {
  long long min = 0;  // 0: all of them
  std::set<std::string> monitors;

  bool operator==(const MonitorRule&) const = default;
};

// Reads a rule as the workbook writes it ("http", "http and https",
// "min 1 of {http https}") or as the device does ("/Common/http ",
// "/Common/http and /Common/https ", "min 1 of { /Common/http /Common/https } ");
// nothing for any other text.
std::optional<MonitorRule> ParseMonitorRule(std::string_view text) {
  std::vector<std::string> tokens;
  std::string token;
  auto finish = [&] {
    if (!token.empty()) tokens.push_back(std::exchange(token, {}));
  };
  for (char c : text) {
    if (base::IsAsciiBlank(c)) {
      finish();
    } else if (c == '{' || c == '}') {
      finish();
      tokens.emplace_back(1, c);
    } else {
      token += c;
    }
  }
  finish();
  if (tokens.empty()) return std::nullopt;

  MonitorRule rule;
  if (tokens[0] == "min") {
    if (tokens.size() < 6 || tokens[2] != "of" || tokens[3] != "{" || tokens.back() != "}") {
      return std::nullopt;
    }
    const std::optional<long long> min = base::ParseDecimal(tokens[1]);
    if (!min || *min < 1 || tokens[1].find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    rule.min = *min;
    for (size_t i = 4; i + 1 < tokens.size(); ++i) {
      if (tokens[i] == "{" || tokens[i] == "}") return std::nullopt;
      rule.monitors.insert(device::FullPath(tokens[i]));
    }
    return rule;
  }
  // NAME, or NAME and NAME and ...
  if (tokens.size() % 2 == 0) return std::nullopt;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const bool name = i % 2 == 0;
    if ((tokens[i] == "and") == name || tokens[i] == "{" || tokens[i] == "}") return std::nullopt;
    if (name) rule.monitors.insert(device::FullPath(tokens[i]));
  }
  return rule;
}

void CompareMonitor(const JsonValue& held, const PoolRecord& sent, Comparison& out) {
  if (sent.monitor.empty()) return;
  const JsonValue* value = held.Find("monitor");
  // A pool without a monitor shows none at all.
  if (value == nullptr && sent.monitor == kNoMonitor) return;
  if (value != nullptr && value->IsString()) {
    if (value->text() == sent.monitor) return;
    const std::optional<MonitorRule> device = ParseMonitorRule(value->text());
    const std::optional<MonitorRule> workbook = ParseMonitorRule(sent.monitor);
    if (device && workbook && *device == *workbook) return;
  }
  out.differences.push_back(TextDifference("monitor", value, sent.monitor));
}

}  // namespace

void CompareVirtualServer(const JsonValue& held, const VirtualServerRecord& sent, Comparison& out) {
  // In the order a run sends the members.
  CompareDestination(held, sent, out);
  CompareSentText(held, "ipProtocol", sent.ipProtocol, out);
  ComparePersistence(held, sent, out);
  ComparePoolReference(held, sent, out);
  CompareProfiles(held, sent, out);
  CompareTranslation(held, sent, out);
  CompareSentText(held, "translateAddress", sent.translateAddress, out);
  CompareSentText(held, "translatePort", sent.translatePort, out);
}

void ComparePool(const JsonValue& held, const PoolRecord& sent, Comparison& out) {
  CompareSentText(held, "loadBalancingMode", sent.loadBalancingMode, out);
  CompareMembers(held, sent, out);
  CompareMonitor(held, sent, out);
}

}  // namespace ltm
