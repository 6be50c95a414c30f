#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/workbook_builder.h"

// Workbooks of the tool's worksheet for the commands' tests: the header row
// and data rows of the twelve columns, written as inline strings.
namespace test {

// The columns A to L by position.
enum Column : size_t {
  kVirtualName,
  kDestination,
  kProtocol,
  kProfiles,
  kTranslateAddress,
  kTranslatePort,
  kSnatType,
  kPersistence,
  kPoolName,
  kPoolMember,
  kPoolMonitor,
  kPoolLbmode,
};

using RowCells = std::vector<std::string>;

// The header row: the twelve column names.
RowCells HeaderRow();

// A data row with every cell filled: virtual server "vsN" on "10.1.0.N:80",
// tcp, profile "http", translations "enabled", source address translation
// "automap", persistence "cookie", pool "poolN" of the member "10.0.0.N:80"
// with monitor "http" and "round-robin".
RowCells NumberedRow(int n);

// The "sheetData" of a worksheet whose first row is the header and whose
// later rows are `rows`, in order; an empty text writes no cell.
std::string RowsSheetData(const std::vector<RowCells>& rows);

// Writes a workbook of one sheet, `sheet`, holding RowsSheetData(rows) into
// `dir` as "book.xlsx"; returns its path.
std::string WriteRowsWorkbook(const TempDir& dir, const std::vector<RowCells>& rows,
                              std::string_view sheet = "Sheet1");

}  // namespace test
