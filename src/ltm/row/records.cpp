/*
 * Turns one row record into the JSON written for it, along two separate paths. For provisioning,
 * the Make functions copy the cells into a pool or virtual server record, splitting list cells
 * with StringToSlice, and ToJson then drops what is empty. ColumnsObject goes straight from the
 * row to JSON and drops nothing. No state is kept between calls, so a result depends on its
 * argument alone.
 */
#include "ltm/row/records.h"

#include "ltm/row/list_cell.h"

namespace ltm {
namespace {

// The exact word that asks for no persistence; compared byte for byte.
constexpr std::string_view kNoPersistence = "none";

void AddText(base::JsonValue& object, std::string_view key, const std::string& text) {
  if (!text.empty()) object.Add(key, text);
}

void AddTexts(base::JsonValue& object, std::string_view key,
              const std::vector<std::string>& texts) {
  if (!texts.empty()) object.Add(key, base::JsonValue::Array(texts));
}

}  // namespace

PoolRecord MakePoolRecord(const VirtualServer& vs) {
  PoolRecord pool;
  pool.name = vs.Pool_Name;
  pool.monitor = vs.Pool_Monitor;
  pool.loadBalancingMode = vs.Pool_Lbmode;
  pool.members = StringToSlice(vs.Pool_Member);
  return pool;
}

VirtualServerRecord MakeVirtualServerRecord(const VirtualServer& vs) {
  VirtualServerRecord record;
  record.name = vs.Virtual_Name;
  record.destination = vs.Vs_Destination;
  record.ipProtocol = vs.Vs_IP_Protocol;
  record.profiles = StringToSlice(vs.Profiles);
  record.translateAddress = vs.Translate_Address;
  record.translatePort = vs.Translate_Port;
  // The same text that MakePoolRecord takes as the pool's name, unaltered in both places; changing
  // it in one only would leave the virtual server pointing at another pool.
  record.pool = vs.Pool_Name;
  record.sourceAddressTranslationType = vs.Snat_Type;
  // Only the exact word leaves the list empty. An empty cell still adds an item, with an empty
  // name, which ToJson writes as "persist":[{}]; "None" is taken as a profile name.
  if (vs.Persistence != kNoPersistence) record.persist.push_back({vs.Persistence});
  return record;
}

// Calls Add directly instead of AddText and AddTexts, so an empty cell still gives its key, and a
// reader finds all twelve keys for every row.
base::JsonValue ColumnsObject(const VirtualServer& vs) {
  base::JsonValue columns = base::JsonValue::Object();
  columns.Add("Virtual_Name", vs.Virtual_Name);
  columns.Add("Vs_Destination", vs.Vs_Destination);
  columns.Add("Vs_IP_Protocol", vs.Vs_IP_Protocol);
  columns.Add("Profiles", base::JsonValue::Array(StringToSlice(vs.Profiles)));
  columns.Add("Translate_Address", vs.Translate_Address);
  columns.Add("Translate_Port", vs.Translate_Port);
  columns.Add("Snat_Type", vs.Snat_Type);
  columns.Add("Persistence", vs.Persistence);
  columns.Add("Pool_Name", vs.Pool_Name);
  columns.Add("Pool_Member", base::JsonValue::Array(StringToSlice(vs.Pool_Member)));
  columns.Add("Pool_Monitor", vs.Pool_Monitor);
  columns.Add("Pool_Lbmode", vs.Pool_Lbmode);
  return columns;
}

// Keys are added in the order the header gives for the record's members; a new key belongs at its
// place in that order.
base::JsonValue ToJson(const PoolRecord& pool) {
  base::JsonValue object = base::JsonValue::Object();
  AddText(object, "loadBalancingMode", pool.loadBalancingMode);
  AddTexts(object, "members", pool.members);
  object.Add("membersReference", base::JsonValue::Object());
  AddText(object, "monitor", pool.monitor);
  AddText(object, "name", pool.name);
  return object;
}

base::JsonValue ToJson(const VirtualServerRecord& vs) {
  base::JsonValue object = base::JsonValue::Object();
  AddText(object, "destination", vs.destination);
  AddText(object, "ipProtocol", vs.ipProtocol);
  AddText(object, "name", vs.name);
  // For a "none" row the key is left out altogether, not sent as an empty array.
  if (!vs.persist.empty()) {
    base::JsonValue persist = base::JsonValue::Array();
    for (const PersistItem& item : vs.persist) {
      base::JsonValue entry = base::JsonValue::Object();
      AddText(entry, "name", item.name);
      persist.Append(std::move(entry));
    }
    object.Add("persist", std::move(persist));
  }
  object.Add("policiesReference", base::JsonValue::Object());
  AddText(object, "pool", vs.pool);
  AddTexts(object, "profiles", vs.profiles);
  object.Add("profilesReference", base::JsonValue::Object());
  // Built and added even when the type is empty, so a row without Snat_Type sends
  // "sourceAddressTranslation":{}.
  base::JsonValue translation = base::JsonValue::Object();
  AddText(translation, "type", vs.sourceAddressTranslationType);
  object.Add("sourceAddressTranslation", std::move(translation));
  AddText(object, "translateAddress", vs.translateAddress);
  AddText(object, "translatePort", vs.translatePort);
  return object;
}

}  // namespace ltm
