/*
 * Tallies row verdicts into a summary and prints both, as an aligned table or as JSON Lines. Count
 * is fed the verdicts in row order and keeps the state from which ResumeRow derives where a
 * resumed run can start. The report needs Fit for the rows before Begin, because headings and rows
 * are padded to the widths gathered there. Names pass through Shown both when measured and when
 * printed, so the two agree. In JSON mode Begin prints nothing and names go out without the
 * table's quoting.
 */
#include "ltm/check_report.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "device/json.h"
#include "device/quote.h"

namespace ltm {
namespace {

constexpr std::string_view kRowHeading = "ROW";
constexpr std::string_view kVirtualHeading = "VIRTUAL SERVER";
constexpr std::string_view kPoolHeading = "POOL";
constexpr std::string_view kResultHeading = "RESULT";
constexpr std::string_view kColumnGap = "  ";

bool Printable(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Rejects the ASCII control characters and DEL. The cast matters where char is signed: bytes
    // from 0x80 up, as in UTF-8 text, would otherwise be negative and count as below 0x20.
    return byte < 0x20 || byte == 0x7f;
  });
}

// A name as the table shows it: as it is, or quoted as messages quote texts
// when it is empty or holds a blank, a double quote or a character that
// cannot be printed, so that every row stays one line with its columns
// apart.
std::string Shown(std::string_view name) {
  const bool plain =
      !name.empty() && Printable(name) && name.find_first_of(" \"") == std::string_view::npos;
  return plain ? std::string(name) : device::Quote(name);
}

// Columns taken on a terminal: UTF-8 continuation bytes take none.
size_t Width(std::string_view text) {
  // Counts the bytes that do not have the form 10xxxxxx. The two bytes C3 A9 of an accented e
  // count as 1, since A9 & C0 is 80.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void Pad(std::string& line, std::string_view text, size_t width) {
  line += text;
  const size_t taken = Width(text);
  // The comparison guards the unsigned subtraction, which would wrap for a text wider than the
  // column. Such a text is not cut; it just pushes the rest of its line to the right.
  if (taken < width) line.append(width - taken, ' ');
  line += kColumnGap;
}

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
             (Printable(verdict.message) ? verdict.message : device::Quote(verdict.message));
    default:
      return std::string(ResultWord(verdict.kind));
  }
}

// Row number 0 stands for "no such row" in the summary and becomes a JSON null.
device::JsonValue RowOrNull(size_t row) {
  return row == 0 ? device::JsonValue() : device::JsonValue(static_cast<std::int64_t>(row));
}

void WriteJson(const device::JsonValue& value) { base::WriteStdout(device::EncodeJson(value)); }

}  // namespace

// Gives the row to resume from, or 0 when resuming makes no sense: no row at the start exists,
// every row exists, or something exists again further on. Rows 2 to 4 existing and row 5 ok give
// 5; if row 7 then exists too, the result is 0.
size_t CheckSummary::ResumeRow() const {
  return leading_exist > 0 && first_after_leading != 0 && !exists_after_leading
             ? first_after_leading
             : 0;
}

// Adds one verdict to the summary. Call it once per row in ascending order, because the stop row
// and the leading run depend on which verdict comes first.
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
    // The remaining kinds are the three that IsExists names, so a row with just its pool or its
    // virtual server present counts here too.
    default:
      ++summary.exist;
      break;
  }
  // Keeps the first row that is not ok; later ones find the field set.
  if (verdict.kind != RowVerdict::Kind::kOk && summary.stop_row == 0) {
    summary.stop_row = verdict.row;
  }
  // The leading run is still open while this field is 0. Just kExists extends it; a row of which
  // only the pool or the virtual server exists ends it, as any other verdict does.
  if (summary.first_after_leading == 0) {
    if (verdict.kind == RowVerdict::Kind::kExists) {
      ++summary.leading_exist;
    } else {
      summary.first_after_leading = verdict.row;
    }
  }
  // Must follow the block above, so that the row ending the run is looked at as well. With rows 2
  // and 3 existing and row 4 kPoolExists, first_after_leading becomes 4 and this flag is set at
  // once, so ResumeRow gives 0.
  if (summary.first_after_leading != 0 && IsExists(verdict.kind)) {
    summary.exists_after_leading = true;
  }
  ++summary.rows;
}

std::string ShellQuote(std::string_view text) {
  constexpr std::string_view kSafe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  // An empty text fails this test on purpose: without quotes the shell would see no argument at
  // all.
  if (!text.empty() && text.find_first_not_of(kSafe) == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Ends the quoted part, adds an escaped quote and starts a new quoted part, so a'b becomes
      // 'a'\''b'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// The widths start at those of the headings, so a column is never narrower than its heading, even
// when Fit is not called.
CheckReport::CheckReport(bool json, std::string resume_command)
    : json_(json),
      resume_command_(std::move(resume_command)),
      row_width_(kRowHeading.size()),
      virtual_width_(kVirtualHeading.size()),
      pool_width_(kPoolHeading.size()) {}

void CheckReport::Fit(size_t row, std::string_view virtual_name, std::string_view pool_name) {
  // Widths only grow, so the order of the Fit calls does not matter. A row number of 1000 has 4
  // digits and widens the column from the 3 of its heading.
  row_width_ = std::max(row_width_, std::to_string(row).size());
  virtual_width_ = std::max(virtual_width_, Width(Shown(virtual_name)));
  pool_width_ = std::max(pool_width_, Width(Shown(pool_name)));
}

void CheckReport::Begin() {
  if (json_) return;
  std::string line;
  Pad(line, kRowHeading, row_width_);
  Pad(line, kVirtualHeading, virtual_width_);
  Pad(line, kPoolHeading, pool_width_);
  line += kResultHeading;
  base::PrintLine(line);
}

void CheckReport::Row(const RowVerdict& verdict) {
  if (json_) {
    device::JsonValue object = device::JsonValue::Object();
    object.Add("type", "row");
    object.Add("row", static_cast<std::int64_t>(verdict.row));
    object.Add("virtual", verdict.virtual_name);
    object.Add("pool", verdict.pool_name);
    object.Add("result", ResultWord(verdict.kind));
    if (verdict.kind == RowVerdict::Kind::kDuplicate) {
      object.Add("duplicateOf", static_cast<std::int64_t>(verdict.duplicate_of));
    }
    if (verdict.kind == RowVerdict::Kind::kRefused) object.Add("message", verdict.message);
    WriteJson(object);
    return;
  }
  std::string line;
  Pad(line, std::to_string(verdict.row), row_width_);
  Pad(line, Shown(verdict.virtual_name), virtual_width_);
  Pad(line, Shown(verdict.pool_name), pool_width_);
  // The result is the last column and is not padded, so its length needs no measuring in Fit.
  line += ResultText(verdict);
  base::PrintLine(line);
}

void CheckReport::End(const CheckSummary& summary) {
  const size_t resume_row = summary.ResumeRow();
  const std::string resume = resume_command_ + " -r " + std::to_string(resume_row);
  if (json_) {
    device::JsonValue object = device::JsonValue::Object();
    object.Add("type", "summary");
    object.Add("rows", static_cast<std::int64_t>(summary.rows));
    object.Add("created", static_cast<std::int64_t>(summary.created));
    object.Add("exist", static_cast<std::int64_t>(summary.exist));
    object.Add("refused", static_cast<std::int64_t>(summary.refused));
    object.Add("duplicates", static_cast<std::int64_t>(summary.duplicates));
    object.Add("stopRow", RowOrNull(summary.stop_row));
    object.Add("resumeRow", RowOrNull(resume_row));
    // With no resume row the command is null; the text built above would end in "-r 0".
    object.Add("resumeCommand", resume_row == 0 ? device::JsonValue() : device::JsonValue(resume));
    WriteJson(object);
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
    // Steps back by the length of the leading run, which assumes row numbers without gaps. For
    // resume row 5 and a run of 3, first is 2 and the rows are 2 to 4; for a run of 1, first is 4
    // and the singular wording is chosen.
    const size_t first = resume_row - summary.leading_exist;
    text += first + 1 == resume_row ? "\nRow " + std::to_string(first) + " exists already"
                                    : "\nRows " + std::to_string(first) + " to " +
                                          std::to_string(resume_row - 1) + " exist already";
    text += "; resume from row " + std::to_string(resume_row) + ":\n  " + resume;
  }
  base::PrintLine(text);
}

}  // namespace ltm
