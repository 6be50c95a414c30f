#include "ltm/apply/report.h"

#include <cstdint>
#include <utility>

#include "base/log.h"
#include "base/json.h"
#include "base/quote.h"
#include "ltm/row/records.h"

namespace ltm {
namespace {

std::int64_t Number(size_t count) { return static_cast<std::int64_t>(count); }

std::string_view ResultWord(AppliedRow::Kind kind) {
  switch (kind) {
    case AppliedRow::Kind::kCreated:
      return "created";
    case AppliedRow::Kind::kWouldBeCreated:
      return "would be created";
    case AppliedRow::Kind::kRefused:
      return "refused";
    case AppliedRow::Kind::kFailed:
      return "failed";
    case AppliedRow::Kind::kNotCreated:
    case AppliedRow::Kind::kFound:
      break;
  }
  return "not created";
}

// A device's message as a line shows it: quoted when it holds a character
// that could break the line or move the terminal's cursor.
std::string ShownMessage(const std::string& message) {
  return Printable(message) ? message : base::Quote(message);
}

// Whether the row's objects are, or would be, created, or are missing in
// part or whole: then the row's JSON carries the objects a run sends.
bool CarriesObjects(const AppliedRow& applied) {
  if (applied.kind != AppliedRow::Kind::kFound) return true;
  const RowFinding& finding = applied.finding;
  return finding.kind != RowFinding::Kind::kInPlace &&
         finding.kind != RowFinding::Kind::kDuplicate &&
         !(finding.virtual_exists && finding.pool_exists);
}

base::JsonValue AppliedObject(const AppliedRow& applied) {
  const RowFinding& finding = applied.finding;
  base::JsonValue object;
  if (applied.kind == AppliedRow::Kind::kFound) {
    object = FindingObject(finding);
  } else {
    object = RowTable::RowObject(finding.row, finding.virtual_name, finding.pool_name);
    object.Add("result", ResultWord(applied.kind));
    if (applied.kind == AppliedRow::Kind::kRefused || applied.kind == AppliedRow::Kind::kFailed) {
      object.Add("message", applied.message);
    }
  }
  if (CarriesObjects(applied)) {
    const VirtualServer& vs = applied.row->record;
    base::JsonValue objects = base::JsonValue::Object();
    objects.Add("pool", ToJson(MakePoolRecord(vs)));
    objects.Add("virtual", ToJson(MakeVirtualServerRecord(vs)));
    object.Add("objects", std::move(objects));
  }
  return object;
}

// The counts that are not 0, as "; in place: 2; created: 3".
std::string Counts(const ApplySummary& summary) {
  const std::pair<std::string_view, size_t> counts[] = {
      {"in place", summary.found.in_place},
      {"created", summary.created},
      {"would be created", summary.would_be_created},
      {"refused", summary.refused},
      {"failed", summary.failed},
      {"not created", summary.not_created},
      {"missing", summary.found.missing},
      {"pool missing", summary.found.pool_missing},
      {"virtual missing", summary.found.virtual_missing},
      {"differ", summary.found.differ},
      {"duplicates", summary.found.duplicates},
  };
  std::string text;
  for (const auto& [label, count] : counts) {
    if (count == 0) continue;
    text += "; ";
    text += label;
    text += ": " + std::to_string(count);
  }
  return text;
}

std::string Outcome(const ApplySummary& summary, bool check) {
  const std::string stop = std::to_string(summary.stop_row);
  if (summary.rows == 0) return "No data rows: nothing to apply.";
  if (summary.failed > 0) {
    return "Apply stopped at row " + stop +
           "; the rows above it are in place. Fix the row and apply again.";
  }
  if (summary.refused > 0) return "Apply would stop at row " + stop + ".";
  if (summary.stop_row != 0) {
    return "Nothing was changed: apply creates rows only when every row is in place or "
           "missing; the first that is neither is row " +
           stop + ".";
  }
  if (check) {
    return summary.would_be_created == 0 ? "Every row is in place: apply would change nothing."
                                         : "Apply would bring every row in place.";
  }
  return summary.created == 0 ? "Every row is in place: nothing was changed."
                              : "Every row is in place.";
}

}  // namespace

void Count(const AppliedRow& applied, ApplySummary& summary) {
  ++summary.rows;
  bool stops = true;
  switch (applied.kind) {
    case AppliedRow::Kind::kCreated:
      ++summary.created;
      stops = false;
      break;
    case AppliedRow::Kind::kWouldBeCreated:
      ++summary.would_be_created;
      stops = false;
      break;
    case AppliedRow::Kind::kRefused:
      ++summary.refused;
      break;
    case AppliedRow::Kind::kFailed:
      ++summary.failed;
      break;
    case AppliedRow::Kind::kNotCreated:
      ++summary.not_created;
      stops = false;
      break;
    case AppliedRow::Kind::kFound:
      Count(applied.finding, summary.found);
      // A missing row waits for its creation; anything but it and a row in
      // place blocks the apply.
      stops = applied.finding.kind != RowFinding::Kind::kInPlace &&
              applied.finding.kind != RowFinding::Kind::kMissing;
      break;
  }
  if (stops && summary.stop_row == 0) summary.stop_row = applied.finding.row;
}

std::string AppliedText(const AppliedRow& applied) {
  switch (applied.kind) {
    case AppliedRow::Kind::kFound:
      return FindingText(applied.finding);
    case AppliedRow::Kind::kRefused:
    case AppliedRow::Kind::kFailed:
      return std::string(ResultWord(applied.kind)) + ": " + ShownMessage(applied.message);
    default:
      return std::string(ResultWord(applied.kind));
  }
}

ApplyReport::ApplyReport(bool json, bool check) : table_(json), check_(check) {}

void ApplyReport::Fit(size_t row, std::string_view virtual_name, std::string_view pool_name) {
  table_.Fit(row, virtual_name, pool_name);
}

void ApplyReport::Begin() { table_.Begin(); }

void ApplyReport::Row(const AppliedRow& applied) {
  if (table_.json()) {
    RowTable::WriteJson(AppliedObject(applied));
    return;
  }
  const RowFinding& finding = applied.finding;
  table_.Line(finding.row, finding.virtual_name, finding.pool_name, AppliedText(applied));
}

void ApplyReport::End(const ApplySummary& summary) {
  if (table_.json()) {
    base::JsonValue object = base::JsonValue::Object();
    object.Add("type", "summary");
    object.Add("rows", Number(summary.rows));
    object.Add("inPlace", Number(summary.found.in_place));
    object.Add("created", Number(summary.created));
    object.Add("wouldBeCreated", Number(summary.would_be_created));
    object.Add("refused", Number(summary.refused));
    object.Add("failed", Number(summary.failed));
    object.Add("notCreated", Number(summary.not_created));
    object.Add("missing", Number(summary.found.missing));
    object.Add("poolMissing", Number(summary.found.pool_missing));
    object.Add("virtualMissing", Number(summary.found.virtual_missing));
    object.Add("differ", Number(summary.found.differ));
    object.Add("duplicates", Number(summary.found.duplicates));
    object.Add("stopRow", RowOrNull(summary.stop_row));
    object.Add("changed", summary.created > 0);
    RowTable::WriteJson(object);
    return;
  }
  base::PrintLine("\nRows: " + std::to_string(summary.rows) + Counts(summary) + ".\n" +
                  Outcome(summary, check_));
}

}  // namespace ltm
