#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/workbook_builder.h"
#include "xlsx/rows_text.h"
#include "xlsx/workbook.h"

namespace xlsx {

// Keeps the warnings a workbook reports.
class RecordingReporter : public Reporter {
 public:
  void Warn(std::string_view message) override { warnings.emplace_back(message); }
  std::vector<std::string> warnings;
};

// What opening a workbook and reading one sheet gave.
struct SheetRead {
  std::string failure;  // the open's or the read's failure text, or empty
  Table rows;
  std::vector<std::string> warnings;
};

// Writes `bytes` to a file, opens it and reads sheet `name`.
inline SheetRead ReadSheet(std::string_view bytes, std::string_view name = "Sheet1") {
  test::TempDir dir;
  std::string path = dir.Write("book.xlsx", bytes);
  SheetRead out;
  RecordingReporter reporter;
  base::Result<std::unique_ptr<Workbook>> book = Workbook::Open(path, reporter);
  if (!book.ok()) {
    out.failure = book.error().message();
  } else {
    Rows rows;
    base::Status status = (*book)->ReadRows(name, rows);
    if (!status.ok()) out.failure = status.error().message();
    out.rows = TableOf(rows);
    EXPECT_TRUE((*book)->Close().ok());
  }
  out.warnings = reporter.warnings;
  return out;
}

// Reads a one-sheet workbook whose sheet "Sheet1" has `sheet_data`, with the
// given shared strings and styles part (none when empty).
inline SheetRead ReadSheetData(const std::string& sheet_data,
                               const std::vector<std::string>& shared_strings = {},
                               const std::string& styles = "") {
  test::WorkbookBuilder builder;
  builder.AddSheet("Sheet1", sheet_data);
  if (!shared_strings.empty()) builder.SharedStrings(shared_strings);
  if (!styles.empty()) builder.Styles(styles);
  return ReadSheet(builder.Build());
}

}  // namespace xlsx
