/*
 * Prints what the apply did, or would do, with each row, then the totals, either as text lines or
 * as one JSON object per line. AppliedText and AppliedObject build the two forms from the same
 * AppliedRow, leaving a row still as found to the verify's own wording. RunApply passes every row
 * to Fit before Begin, then calls Row for each in worksheet order and End once with the totals
 * that Count gathered.
 */
#include "ltm/apply/report.h"

#include <cstdint>
#include <utility>

#include "base/log.h"
#include "base/quote.h"
#include "ltm/row/records.h"
#include "ltm/verify/report.h"

namespace ltm {
namespace {

using Kind = AppliedRow::Kind;

std::int64_t Number(size_t count) { return static_cast<std::int64_t>(count); }

std::string_view ResultWord(Kind kind) {
  switch (kind) {
    case Kind::kCreated:
      return "created";
    case Kind::kModified:
      return "modified";
    case Kind::kWouldBeCreated:
      return "would be created";
    case Kind::kWouldBeModified:
      return "would be modified";
    case Kind::kRefused:
      return "refused";
    case Kind::kFailed:
      return "failed";
    case Kind::kNotCreated:
      return "not created";
    // Both callers handle kFound before they come here, so the fall-through gives the word for
    // kNotModified alone.
    case Kind::kNotModified:
    case Kind::kFound:
      break;
  }
  return "not modified";
}

// A device's message as a line shows it: quoted when it holds a character
// that could break the line or move the terminal's cursor.
std::string ShownMessage(const std::string& message) {
  return Printable(message) ? message : base::Quote(message);
}

// Whether the row is, or would be, changed in place rather than created.
bool Changes(const AppliedRow& applied) {
  // The creates flag alone does not tell: a row that differs also has it false when a blocked row
  // leaves everything as found.
  return applied.kind != Kind::kFound && !applied.creates;
}

// Whether the row's objects are, or would be, created, or are missing in
// part or whole: then the row's JSON carries the objects a run sends.
bool CarriesObjects(const AppliedRow& applied) {
  // Once a row has an outcome, creates decides. A half-there row that was changed has it false, so
  // it shows "missing" and "changes" in its JSON instead of the objects.
  if (applied.kind != Kind::kFound) return applied.creates;
  const RowFinding& finding = applied.finding;
  return finding.kind != RowFinding::Kind::kInPlace &&
         finding.kind != RowFinding::Kind::kDuplicate &&
         !(finding.virtual_exists && finding.pool_exists);
}

// "pool created; monitor: device ..., workbook ...".
std::string ChangeText(const AppliedRow& applied, std::string_view created) {
  std::string text;
  if (std::string_view missing = MissingObject(applied.finding); !missing.empty()) {
    text += missing;
    text += ' ';
    text += created;
    // The separator goes in only when differences follow: a missing pool with nothing else to
    // change gives just "pool created".
    if (!applied.finding.differences.empty()) text += "; ";
  }
  return text + DifferencesText(applied.finding.differences);
}

}  // namespace

std::string AppliedText(const AppliedRow& applied) {
  switch (applied.kind) {
    case Kind::kFound:
      return FindingText(applied.finding);
    case Kind::kModified:
      return "modified: " + ChangeText(applied, "created") + OtherProfilesText(applied.finding);
    case Kind::kWouldBeModified:
      return "would be modified: " + ChangeText(applied, "would be created") +
             OtherProfilesText(applied.finding);
    case Kind::kRefused:
    case Kind::kFailed:
      return std::string(ResultWord(applied.kind)) + ": " + ShownMessage(applied.message);
    default:
      return std::string(ResultWord(applied.kind));
  }
}

base::JsonValue AppliedObject(const AppliedRow& applied) {
  const RowFinding& finding = applied.finding;
  base::JsonValue object;
  if (applied.kind == Kind::kFound) {
    object = FindingObject(finding);
  } else {
    object = RowTable::RowObject(finding.row, finding.virtual_name, finding.pool_name);
    object.Add("result", ResultWord(applied.kind));
    if (applied.kind == Kind::kRefused || applied.kind == Kind::kFailed) {
      // The message goes in as it came; only the text line passes it through ShownMessage.
      object.Add("message", applied.message);
    }
  }
  if (Changes(applied)) {
    if (std::string_view missing = MissingObject(finding); !missing.empty()) {
      object.Add("missing", missing);
    }
    // These are the planned changes: a refused, failed or not modified row lists them too, and
    // "result" tells whether they were made.
    base::JsonValue changes = base::JsonValue::Array();
    for (const FieldDifference& difference : finding.differences) {
      changes.Append(DifferenceObject(difference));
    }
    object.Add("changes", std::move(changes));
    if (!finding.other_profiles.empty()) {
      object.Add("otherProfiles", base::JsonValue::Array(finding.other_profiles));
    }
  }
  const VirtualServer& vs = applied.row->record;
  if (CarriesObjects(applied)) {
    base::JsonValue objects = base::JsonValue::Object();
    objects.Add("pool", ToJson(MakePoolRecord(vs)));
    objects.Add("virtual", ToJson(MakeVirtualServerRecord(vs)));
    object.Add("objects", std::move(objects));
  }
  // Every row that is not, or would not be, left as it is.
  if (applied.kind != Kind::kFound ||
      (finding.kind != RowFinding::Kind::kInPlace && finding.kind != RowFinding::Kind::kDuplicate)) {
    // A found row that is missing or differs also gets here, when a blocked row kept the apply
    // from writing.
    object.Add("columns", ColumnsObject(vs));
  }
  return object;
}

// The check flag only chooses the closing sentence in End; the rows' wording follows from their
// kinds.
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

namespace {

std::string Outcome(const ApplySummary& summary, bool check) {
  const std::string stop = std::to_string(summary.stop_row);
  if (summary.rows == 0) return "No data rows: nothing to apply.";
  // Failed and refused rows set stop_row as well, so they are tested first; what is left for the
  // stop_row test is a blocked row, with nothing written.
  if (summary.failed > 0) {
    return "Apply stopped at row " + stop +
           "; the rows above it are in place. Fix the row and apply again.";
  }
  if (summary.refused > 0) return "Apply would stop at row " + stop + ".";
  if (summary.stop_row != 0) {
    return "Nothing was changed: the first row apply cannot bring to the workbook is row " + stop +
           ".";
  }
  if (check) {
    // No row stops the apply here, so a check has either nothing to write or only writes the
    // device accepted.
    return summary.would_be_created + summary.would_be_modified == 0
               ? "Every row is in place: apply would change nothing."
               : "Apply would bring every row in place.";
  }
  return summary.changed() ? "Every row is in place." : "Every row is in place: nothing was changed.";
}

}  // namespace

void ApplyReport::End(const ApplySummary& summary) {
  if (table_.json()) {
    base::JsonValue object = base::JsonValue::Object();
    object.Add("type", "summary");
    object.Add("rows", Number(summary.rows));
    AddTallies(object, summary.Tallies());
    object.Add("stopRow", RowOrNull(summary.stop_row));
    // Also true after a failure when earlier rows were already written, since each row is
    // committed in its own transaction.
    object.Add("changed", summary.changed());
    RowTable::WriteJson(object);
    return;
  }
  std::string text(1, '\n');  // appended: GCC 12's -Wrestrict misfires on "\n" + std::string
  text += TallyLine(summary.rows, summary.Tallies(), true);
  text += '\n';
  text += Outcome(summary, check_);
  base::PrintLine(text);
}

}  // namespace ltm
