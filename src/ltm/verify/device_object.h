#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "ltm/row/records.h"

// A pool or virtual server as the device shows it (its GET reply with the
// subcollections expanded) compared with the object a run sends, field by
// field: only the fields a run sends are compared, and each in the forms a
// device writes it back (full paths, numbers for ports, compressed IPv6,
// monitors as "/Common/http " and so on). A form that cannot be proven equal
// counts as a difference: the verify companion never calls a row in place,
// nor the undo companion removes a row, on a guess.
namespace ltm {

// One field whose value on the device is not what a run sends.
struct FieldDifference {
  enum class Held {
    kValue,     // `device` holds the device's value
    kAbsent,    // the device's object has no such member
    kUnlisted,  // a subcollection the device did not list (no "items")
  };
  // The field as a run sends it: "destination", "profiles", "members",
  // "sourceAddressTranslation.type", ...
  std::string field;
  Held held = Held::kValue;
  // Whether the values are lists of items (profiles, persist, members)
  // rather than one text each.
  bool list = false;
  // One text, or the items (the device's by full path or name).
  std::vector<std::string> device;
  std::vector<std::string> workbook;

  bool operator==(const FieldDifference&) const = default;
};

// What comparing a row's objects found.
struct Comparison {
  std::vector<FieldDifference> differences;
  // The full paths of the virtual server's profiles that the row does not
  // name, in the device's order: a device adds a transport profile (tcp, udp)
  // of its own, so these are shown but are no difference.
  std::vector<std::string> other_profiles;
  // Where the members differ: the members the row names that the pool
  // lacks, as the row writes them, and the full paths of those the pool holds
  // that the row does not name.
  std::vector<std::string> members_to_add;
  std::vector<std::string> members_to_remove;
};

// The workbook's monitor that asks for none: a pool that shows no monitor
// holds it.
inline constexpr std::string_view kNoMonitor = "none";

// Compares the virtual server the device holds, `held` (a JSON object), with
// the one a run sends, and adds what differs to `out`.
void CompareVirtualServer(const base::JsonValue& held, const VirtualServerRecord& sent,
                          Comparison& out);

// Compares the pool the device holds with the one a run sends.
void ComparePool(const base::JsonValue& held, const PoolRecord& sent, Comparison& out);

}  // namespace ltm
