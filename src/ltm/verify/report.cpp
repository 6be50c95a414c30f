/*
 * Turns findings into what the verify prints, as table lines or as JSON Lines. FindingText and
 * FindingObject build the two forms of one row, sharing ResultWord and MissingObject so that both
 * use the same words; the differences go through DifferencesText or DifferenceObject. VerifyReport
 * picks the form by the flag its table was made with, and is driven in the order Fit for the rows,
 * Begin, Row for each finding, End.
 */
#include "ltm/verify/report.h"

#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/log.h"
#include "base/quote.h"

namespace ltm {
namespace {

// The result word of JSON Lines; the table adds the row or the differences.
std::string_view ResultWord(RowFinding::Kind kind) {
  switch (kind) {
    case RowFinding::Kind::kInPlace:
      return "in place";
    case RowFinding::Kind::kMissing:
      return "missing";
    case RowFinding::Kind::kPoolMissing:
      return "pool missing";
    case RowFinding::Kind::kVirtualMissing:
      return "virtual missing";
    case RowFinding::Kind::kDuplicate:
      return "duplicate";
    // Leaves the switch for the last return, which also gives a value outside the enumerators a
    // result.
    case RowFinding::Kind::kDiffers:
      break;
  }
  return "differs";
}

// A value as the table shows it: quoted, so that blanks at its ends show
// (the device's monitor ends in one); a list's items joined by blanks.
std::string ShownValue(const std::vector<std::string>& items, bool list) {
  // Only a list without items reads (none), unquoted; a single value without items comes out as an
  // empty quoted string.
  if (list && items.empty()) return "(none)";
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ' ';
    joined += item;
  }
  return base::Quote(joined);
}

// The device's side of a difference. The two words for a value that is not there stand without
// quotes, so they cannot be taken for a value with the same text.
std::string ShownHeld(const FieldDifference& difference) {
  switch (difference.held) {
    case FieldDifference::Held::kAbsent:
      return "(absent)";
    case FieldDifference::Held::kUnlisted:
      return "(not listed)";
    case FieldDifference::Held::kValue:
      break;
  }
  return ShownValue(difference.device, difference.list);
}


// A list stays an array even when it is empty; a single value is its first item, or null when
// there is none.
base::JsonValue JsonValues(const std::vector<std::string>& items, bool list) {
  if (list) return base::JsonValue::Array(items);
  return items.empty() ? base::JsonValue() : base::JsonValue(items.front());
}


std::int64_t Number(size_t count) { return static_cast<std::int64_t>(count); }

}  // namespace

base::JsonValue DifferenceObject(const FieldDifference& difference) {
  base::JsonValue object = base::JsonValue::Object();
  object.Add("field", difference.field);
  // Null stands both for an absent field and for one not listed; the "unlisted" key added below
  // tells the two apart.
  object.Add("device", difference.held == FieldDifference::Held::kValue
                           ? JsonValues(difference.device, difference.list)
                           : base::JsonValue());
  if (difference.held == FieldDifference::Held::kUnlisted) object.Add("unlisted", true);
  object.Add("workbook", JsonValues(difference.workbook, difference.list));
  return object;
}

std::string_view MissingObject(const RowFinding& finding) {
  if (!finding.pool_exists && finding.virtual_exists) return "pool";
  if (!finding.virtual_exists && finding.pool_exists) return "virtual";
  return {};
}

std::string DifferencesText(const std::vector<FieldDifference>& differences) {
  std::string text;
  for (const FieldDifference& difference : differences) {
    if (!text.empty()) text += "; ";
    text += difference.field + ": device " + ShownHeld(difference) + ", workbook " +
            ShownValue(difference.workbook, difference.list);
  }
  return text;
}

std::string OtherProfilesText(const RowFinding& finding) {
  std::string text;
  if (finding.other_profiles.empty()) return text;
  text = "; other profiles:";
  for (const std::string& profile : finding.other_profiles) {
    text += ' ';
    text += ShownName(profile);
  }
  return text;
}

std::string FindingText(const RowFinding& finding) {
  std::string text;
  switch (finding.kind) {
    case RowFinding::Kind::kDuplicate:
      // Returns at once, past the other profiles: VerifyRow looks nothing up for a duplicate, so
      // there are none to tell of.
      return "duplicate of row " + std::to_string(finding.duplicate_of);
    case RowFinding::Kind::kDiffers: {
      text = "differs: ";
      // VerifyRow puts differences before a missing object, so a row that differs can lack its
      // pool or virtual server as well. With the pool missing and a monitor that differs, the text
      // starts "differs: pool missing; monitor: device".
      if (std::string_view missing = MissingObject(finding); !missing.empty()) {
        text += missing;
        text += " missing";
        if (!finding.differences.empty()) text += "; ";
      }
      text += DifferencesText(finding.differences);
      break;
    }
    // For the remaining kinds the result word says it all, a missing object included.
    default:
      text = ResultWord(finding.kind);
      break;
  }
  return text + OtherProfilesText(finding);
}

base::JsonValue FindingObject(const RowFinding& finding) {
  base::JsonValue object =
      RowTable::RowObject(finding.row, finding.virtual_name, finding.pool_name);
  object.Add("result", ResultWord(finding.kind));
  if (finding.kind == RowFinding::Kind::kDuplicate) {
    object.Add("duplicateOf", Number(finding.duplicate_of));
  }
  if (finding.kind == RowFinding::Kind::kDiffers) {
    // Written only beside "differs"; for the other kinds the result word already names what is
    // missing.
    if (std::string_view missing = MissingObject(finding); !missing.empty()) {
      object.Add("missing", missing);
    }
    base::JsonValue differences = base::JsonValue::Array();
    for (const FieldDifference& difference : finding.differences) {
      differences.Append(DifferenceObject(difference));
    }
    object.Add("differences", std::move(differences));
  }
  if (!finding.other_profiles.empty()) {
    object.Add("otherProfiles", base::JsonValue::Array(finding.other_profiles));
  }
  return object;
}

VerifyReport::VerifyReport(bool json) : table_(json) {}

void VerifyReport::Fit(size_t row, std::string_view virtual_name, std::string_view pool_name) {
  table_.Fit(row, virtual_name, pool_name);
}

void VerifyReport::Begin() { table_.Begin(); }

void VerifyReport::Row(const RowFinding& finding) {
  if (!table_.json()) {
    table_.Line(finding.row, finding.virtual_name, finding.pool_name, FindingText(finding));
    return;
  }
  RowTable::WriteJson(FindingObject(finding));
}

void VerifyReport::End(const VerifySummary& summary) {
  if (table_.json()) {
    base::JsonValue object = base::JsonValue::Object();
    object.Add("type", "summary");
    object.Add("rows", Number(summary.rows));
    // The same Tallies feed the table's line below, so both forms give the same counts in the same
    // order.
    AddTallies(object, summary.Tallies());
    object.Add("firstNotInPlace", RowOrNull(summary.first_not_in_place));
    RowTable::WriteJson(object);
    return;
  }
  std::string text(1, '\n');  // appended: GCC 12's -Wrestrict misfires on "\n" + std::string
  text += TallyLine(summary.rows, summary.Tallies(), false);
  text += '\n';
  // Has to be tested first: without rows first_not_in_place is 0 too, and the next branch would
  // claim that every row is in place.
  if (summary.rows == 0) {
    text += "No data rows: nothing to verify.";
  } else if (summary.first_not_in_place == 0) {
    text += "Every row is in place.";
  } else {
    // Duplicates count as not in place here. With 10 rows, 7 of them in place and row 4 the first
    // that is not, this reads "Not in place: 3 of 10 rows; the first is row 4."
    text += "Not in place: " + std::to_string(summary.rows - summary.in_place) + " of " +
            std::to_string(summary.rows) + " rows; the first is row " +
            std::to_string(summary.first_not_in_place) + ".";
  }
  base::PrintLine(text);
}

}  // namespace ltm
