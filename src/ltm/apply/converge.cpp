#include "ltm/apply/converge.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "device/object_names.h"
#include "ltm/row/records.h"

namespace ltm {
namespace {

// The transport profiles a device sets from a virtual server's protocol
// when its profiles name none.
constexpr std::array<std::string_view, 3> kTransportProfiles = {"/Common/tcp", "/Common/udp",
                                                                "/Common/sctp"};

// The fields of each object, in the order of a run's bodies.
constexpr std::array<std::string_view, 3> kPoolFields = {"loadBalancingMode", "members",
                                                         "monitor"};

bool IsPoolField(std::string_view field) {
  return std::find(kPoolFields.begin(), kPoolFields.end(), field) != kPoolFields.end();
}

bool IsTransportProfile(std::string_view path) {
  return std::find(kTransportProfiles.begin(), kTransportProfiles.end(), path) !=
         kTransportProfiles.end();
}

// The profiles a change sends: the row's, then the device's others but an
// unnamed transport profile.
base::JsonValue ProfilesOf(const VirtualServerRecord& sent, const RowFinding& finding) {
  base::JsonValue profiles = base::JsonValue::Array(sent.profiles);
  for (const std::string& other : finding.other_profiles) {
    if (!IsTransportProfile(other)) profiles.Append(other);
  }
  return profiles;
}

base::JsonValue PersistOf(const VirtualServerRecord& sent) {
  base::JsonValue persist = base::JsonValue::Array();
  for (const PersistItem& item : sent.persist) {
    persist.Append(base::JsonValue::Object().Add("name", item.name));
  }
  return persist;
}

// The virtual server's PATCH for the fields in `differing`, in a run's
// order.
base::JsonValue VirtualFields(const VirtualServerRecord& sent, const RowFinding& finding,
                              const std::set<std::string, std::less<>>& differing) {
  base::JsonValue fields = base::JsonValue::Object();
  auto differs = [&](std::string_view field) { return differing.contains(field); };
  if (differs("destination")) fields.Add("destination", sent.destination);
  if (differs("ipProtocol")) fields.Add("ipProtocol", sent.ipProtocol);
  if (differs("persist")) fields.Add("persist", PersistOf(sent));
  if (differs("pool")) fields.Add("pool", sent.pool);
  // A new protocol takes the profiles along: the transport profile the
  // device set for the old one goes, and it sets the new one.
  if (differs("profiles") || differs("ipProtocol")) {
    fields.Add("profiles", ProfilesOf(sent, finding));
  }
  if (differs("sourceAddressTranslation.type")) {
    fields.Add("sourceAddressTranslation",
               base::JsonValue::Object().Add("type", sent.sourceAddressTranslationType));
  }
  if (differs("translateAddress")) fields.Add("translateAddress", sent.translateAddress);
  if (differs("translatePort")) fields.Add("translatePort", sent.translatePort);
  return fields;
}

base::JsonValue PoolFields(const PoolRecord& sent,
                           const std::set<std::string, std::less<>>& differing) {
  base::JsonValue fields = base::JsonValue::Object();
  if (differing.contains("loadBalancingMode")) {
    fields.Add("loadBalancingMode", sent.loadBalancingMode);
  }
  if (differing.contains("monitor")) {
    fields.Add("monitor", sent.monitor == kNoMonitor ? std::string() : sent.monitor);
  }
  return fields;
}

}  // namespace

RowPlan PlanRow(const WorkbookRow& row, const RowFinding& finding) {
  RowPlan plan;
  switch (finding.kind) {
    case RowFinding::Kind::kInPlace:
      return plan;
    case RowFinding::Kind::kMissing:
      plan.kind = RowPlan::Kind::kCreate;
      return plan;
    case RowFinding::Kind::kDuplicate:
      plan.kind = RowPlan::Kind::kBlocked;
      plan.why = "repeats a name of row " + std::to_string(finding.duplicate_of);
      return plan;
    case RowFinding::Kind::kPoolMissing:
    case RowFinding::Kind::kVirtualMissing:
    case RowFinding::Kind::kDiffers:
      break;
  }

  std::set<std::string, std::less<>> pool_fields;
  std::set<std::string, std::less<>> virtual_fields;
  for (const FieldDifference& difference : finding.differences) {
    if (difference.held == FieldDifference::Held::kUnlisted) {
      // What the device holds beyond the row cannot be kept, nor what it
      // holds against it removed, unseen.
      plan.kind = RowPlan::Kind::kBlocked;
      plan.why = "cannot be changed in place: the device did not list " +
                 std::string(IsPoolField(difference.field) ? "the pool's " : "the virtual server's ") +
                 difference.field;
      return plan;
    }
    (IsPoolField(difference.field) ? pool_fields : virtual_fields).insert(difference.field);
  }

  plan.kind = RowPlan::Kind::kChange;
  RowChange& change = plan.change;
  if (!finding.pool_exists) {
    change.pool = RowChange::Step::kCreate;
  } else if (!pool_fields.empty()) {
    change.pool = RowChange::Step::kChange;
    change.pool_change.fields = PoolFields(MakePoolRecord(row.record), pool_fields);
    change.pool_change.members_added = finding.members_to_add;
    change.pool_change.members_removed = finding.members_to_remove;
  }
  if (!finding.virtual_exists) {
    change.virtual_server = RowChange::Step::kCreate;
  } else if (!virtual_fields.empty()) {
    change.virtual_server = RowChange::Step::kChange;
    change.virtual_change.fields =
        VirtualFields(MakeVirtualServerRecord(row.record), finding, virtual_fields);
  }
  return plan;
}

}  // namespace ltm
