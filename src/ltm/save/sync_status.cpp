#include "ltm/save/sync_status.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "device/json_decode.h"

namespace ltm {
namespace {

using base::JsonValue;

constexpr std::string_view kNoStatus = "the reply holds no sync status";
constexpr std::string_view kRecommendedAction = "Recommended action";

// The device's stats nest every level the same way: an entry's values sit in
// its "nestedStats" "entries" object, keyed by name or by the link of a
// nested entry.
const JsonValue* NestedEntries(const JsonValue& entry) {
  const JsonValue* nested = entry.Find("nestedStats");
  return nested == nullptr ? nullptr : nested->Find("entries");
}

std::optional<std::string_view> Description(const JsonValue& entries, std::string_view key) {
  const JsonValue* member = entries.Find(key);
  return member == nullptr ? std::nullopt : member->FindText("description");
}

// The number that ends a details line's link (".../details/10"), by which
// the lines are ordered: an object's members may come in the order of their
// keys as texts, which puts line 10 before line 2.
long long LineIndex(std::string_view link) {
  const std::size_t slash = link.rfind('/');
  const std::optional<long long> index =
      base::ParseDecimal(slash == std::string_view::npos ? link : link.substr(slash + 1));
  return index.value_or(std::numeric_limits<long long>::max());
}

std::vector<std::string> DetailsLines(const JsonValue& details_entry) {
  std::vector<std::pair<long long, std::string>> lines;
  if (const JsonValue* entries = NestedEntries(details_entry)) {
    for (const auto& [link, line] : entries->members()) {
      const JsonValue* fields = NestedEntries(line);
      if (fields == nullptr) continue;
      if (std::optional<std::string_view> text = Description(*fields, "details")) {
        lines.emplace_back(LineIndex(link), std::string(*text));
      }
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (auto& line : lines) texts.push_back(std::move(line.second));
  return texts;
}

}  // namespace

base::Result<SyncStatus> DecodeSyncStatus(std::string_view body) {
  base::Result<JsonValue> document = device::DecodeJsonDocument(body);
  if (!document.ok()) return document.error();
  const JsonValue* entries = document->Find("entries");
  if (entries == nullptr) return base::Error(std::string(kNoStatus));
  for (const auto& [link, entry] : entries->members()) {
    const JsonValue* stats = NestedEntries(entry);
    if (stats == nullptr) continue;
    std::optional<std::string_view> status = Description(*stats, "status");
    if (!status) continue;
    SyncStatus read;
    read.status = *status;
    for (const auto& [key, member] : stats->members()) {
      // Keyed by its link, ".../syncStatus/0/details".
      if (key.ends_with("/details")) {
        read.details = DetailsLines(member);
        break;
      }
    }
    return read;
  }
  return base::Error(std::string(kNoStatus));
}

SyncProgress JudgeSyncStatus(const SyncStatus& status) {
  if (status.status == "In Sync") return SyncProgress::kInSync;
  if (status.status == "Changes Pending" || status.status == "Syncing") {
    return SyncProgress::kWaiting;
  }
  if (status.status == "Disconnected" || status.status == "Sync Failure") {
    return SyncProgress::kFailed;
  }
  for (const std::string& line : status.details) {
    if (line.find(kRecommendedAction) != std::string::npos) return SyncProgress::kFailed;
  }
  return SyncProgress::kWaiting;
}

std::string DescribeSyncStatus(const SyncStatus& status) {
  std::string text = status.status;
  for (std::size_t i = 0; i < status.details.size(); ++i) {
    text += i == 0 ? ": " : "; ";
    text += status.details[i];
  }
  return text;
}

}  // namespace ltm
