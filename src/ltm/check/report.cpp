#include "ltm/check/report.h"

#include <cstdint>
#include <utility>

#include "base/log.h"
#include "base/json.h"
#include "base/quote.h"
#include "ltm/row/row_report.h"

namespace ltm {
namespace {

bool IsExists(RowVerdict::Kind kind) {
  return kind == RowVerdict::Kind::kExists || kind == RowVerdict::Kind::kPoolExists ||
         kind == RowVerdict::Kind::kVirtualExists;
}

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
      return "refused: " +
             (Printable(verdict.message) ? verdict.message : base::Quote(verdict.message));
    default:
      return std::string(ResultWord(verdict.kind));
  }
}

}  // namespace

size_t CheckSummary::ResumeRow() const {
  return leading_exist > 0 && first_after_leading != 0 && !exists_after_leading
             ? first_after_leading
             : 0;
}

void Count(const RowVerdict& verdict, CheckSummary& summary) {
  switch (verdict.kind) {
    case RowVerdict::Kind::kOk:
      ++summary.created;
      break;
    case RowVerdict::Kind::kRefused:
      ++summary.refused;
      break;
    case RowVerdict::Kind::kDuplicate:
      ++summary.duplicates;
      break;
    default:
      ++summary.exist;
      break;
  }
  if (verdict.kind != RowVerdict::Kind::kOk && summary.stop_row == 0) {
    summary.stop_row = verdict.row;
  }
  if (summary.first_after_leading == 0) {
    if (verdict.kind == RowVerdict::Kind::kExists) {
      ++summary.leading_exist;
    } else {
      summary.first_after_leading = verdict.row;
    }
  }
  if (summary.first_after_leading != 0 && IsExists(verdict.kind)) {
    summary.exists_after_leading = true;
  }
  ++summary.rows;
}

std::string ShellQuote(std::string_view text) {
  constexpr std::string_view kSafe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  if (!text.empty() && text.find_first_not_of(kSafe) == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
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
  const std::string resume = resume_command_ + " -r " + std::to_string(resume_row);
  if (table_.json()) {
    base::JsonValue object = base::JsonValue::Object();
    object.Add("type", "summary");
    object.Add("rows", static_cast<std::int64_t>(summary.rows));
    object.Add("created", static_cast<std::int64_t>(summary.created));
    object.Add("exist", static_cast<std::int64_t>(summary.exist));
    object.Add("refused", static_cast<std::int64_t>(summary.refused));
    object.Add("duplicates", static_cast<std::int64_t>(summary.duplicates));
    object.Add("stopRow", RowOrNull(summary.stop_row));
    object.Add("resumeRow", RowOrNull(resume_row));
    object.Add("resumeCommand", resume_row == 0 ? base::JsonValue() : base::JsonValue(resume));
    RowTable::WriteJson(object);
    return;
  }
  std::string text = "\nRows: " + std::to_string(summary.rows) +
                     "; would be created: " + std::to_string(summary.created) +
                     "; exist already: " + std::to_string(summary.exist) +
                     "; refused: " + std::to_string(summary.refused) +
                     "; duplicates: " + std::to_string(summary.duplicates) + ".\n";
  if (summary.rows == 0) {
    text += "No data rows: a run of ltm-provision would send nothing.";
  } else if (summary.stop_row == 0) {
    text += "A run of ltm-provision would create every row.";
  } else {
    text += "A run of ltm-provision would stop at row " + std::to_string(summary.stop_row) + ".";
  }
  if (resume_row != 0) {
    const size_t first = resume_row - summary.leading_exist;
    text += first + 1 == resume_row ? "\nRow " + std::to_string(first) + " exists already"
                                    : "\nRows " + std::to_string(first) + " to " +
                                          std::to_string(resume_row - 1) + " exist already";
    text += "; resume from row " + std::to_string(resume_row) + ":\n  " + resume;
  }
  base::PrintLine(text);
}

}  // namespace ltm
