/*
 * Prints the findings of a check, either as a table with a closing text or as one JSON object per
 * row and one for the summary. The JSON flag is held by the row table, and Row and End branch on
 * it. Column widths come from the Fit calls, so these must precede Begin, then Row for each
 * verdict, then End. The summary's hint joins the resume command given at construction to the row
 * that the summary works out.
 */
#include "ltm/check/report.h"

#include <cstdint>
#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "base/quote.h"
#include "ltm/row/row_report.h"

namespace ltm {
namespace {

// The result word of JSON Lines; the table adds the row or the message.
std::string_view ResultWord(RowVerdict::Kind kind) {
  switch (kind) {
    case RowVerdict::Kind::kOk:
      return "ok";
    case RowVerdict::Kind::kExists:
      return "exists";
    case RowVerdict::Kind::kPoolExists:
      return "pool exists";
    case RowVerdict::Kind::kVirtualExists:
      return "virtual exists";
    case RowVerdict::Kind::kDuplicate:
      return "duplicate";
    // Leaves the switch for the return below, which also gives the function a value on every path.
    case RowVerdict::Kind::kRefused:
      break;
  }
  return "refused";
}

std::string ResultText(const RowVerdict& verdict) {
  switch (verdict.kind) {
    case RowVerdict::Kind::kDuplicate:
      return "duplicate of row " + std::to_string(verdict.duplicate_of);
    case RowVerdict::Kind::kRefused:
      // A message with unprintable characters, such as a line break, is quoted to keep the row on
      // one line.
      return "refused: " +
             (Printable(verdict.message) ? verdict.message : base::Quote(verdict.message));
    default:
      return std::string(ResultWord(verdict.kind));
  }
}

}  // namespace

std::string ShellQuote(std::string_view text) {
  constexpr std::string_view kSafe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  // An empty text must take the quoted path: bare, it would vanish from the command line instead
  // of being an empty argument.
  if (!text.empty() && text.find_first_not_of(kSafe) == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
      // quote added and the quoting reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

CheckReport::CheckReport(bool json, std::string resume_command)
    : table_(json), resume_command_(std::move(resume_command)) {}

void CheckReport::Fit(size_t row, std::string_view virtual_name, std::string_view pool_name) {
  table_.Fit(row, virtual_name, pool_name);
}

void CheckReport::Begin() { table_.Begin(); }

void CheckReport::Row(const RowVerdict& verdict) {
  if (table_.json()) {
    base::JsonValue object =
        RowTable::RowObject(verdict.row, verdict.virtual_name, verdict.pool_name);
    object.Add("result", ResultWord(verdict.kind));
    if (verdict.kind == RowVerdict::Kind::kDuplicate) {
      object.Add("duplicateOf", static_cast<std::int64_t>(verdict.duplicate_of));
    }
    if (verdict.kind == RowVerdict::Kind::kRefused) object.Add("message", verdict.message);
    RowTable::WriteJson(object);
    return;
  }
  table_.Line(verdict.row, verdict.virtual_name, verdict.pool_name, ResultText(verdict));
}

void CheckReport::End(const CheckSummary& summary) {
  const size_t resume_row = summary.ResumeRow();
  // Built even when the resume row is 0; both uses below are guarded by that case.
  const std::string resume = resume_command_ + " -r " + std::to_string(resume_row);
  if (table_.json()) {
    base::JsonValue object = base::JsonValue::Object();
    object.Add("type", "summary");
    object.Add("rows", static_cast<std::int64_t>(summary.rows));
    AddTallies(object, summary.Tallies());
    object.Add("stopRow", RowOrNull(summary.stop_row));
    object.Add("resumeRow", RowOrNull(resume_row));
    object.Add("resumeCommand", resume_row == 0 ? base::JsonValue() : base::JsonValue(resume));
    RowTable::WriteJson(object);
    return;
  }
  std::string text(1, '\n');  // appended: GCC 12's -Wrestrict misfires on "\n" + std::string
  text += TallyLine(summary.rows, summary.Tallies(), false);
  text += '\n';
  if (summary.rows == 0) {
    text += "No data rows: a run of ltm-provision would send nothing.";
  } else if (summary.stop_row == 0) {
    text += "A run of ltm-provision would create every row.";
  } else {
    text += "A run of ltm-provision would stop at row " + std::to_string(summary.stop_row) + ".";
  }
  if (resume_row != 0) {
    // Counts back over the leading existing rows, which relies on their numbers running without
    // gaps up to the resume row. With resume row 5 and 3 leading rows, first is 2 and the text
    // says rows 2 to 4.
    const size_t first = resume_row - summary.leading_exist;
    text += first + 1 == resume_row ? "\nRow " + std::to_string(first) + " exists already"
                                    : "\nRows " + std::to_string(first) + " to " +
                                          std::to_string(resume_row - 1) + " exist already";
    text += "; resume from row " + std::to_string(resume_row) + ":\n  " + resume;
  }
  base::PrintLine(text);
}

}  // namespace ltm
