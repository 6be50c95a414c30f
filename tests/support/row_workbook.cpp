/*
 * Turns rows of cell texts into worksheet XML and saves it as a workbook for a test. The fixed
 * header and the caller's rows go through the same RowXml(), so both are escaped and placed alike.
 * WriteRowsWorkbook() hands the XML to a WorkbookBuilder, and the TempDir stores the finished
 * archive.
 */
#include "support/row_workbook.h"

#include "support/numbered.h"

namespace test {
namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string RowXml(size_t number, const RowCells& cells) {
  const std::string row = std::to_string(number);
  std::string xml = "<row r=\"" + row + "\">";
  // The column letter is a single character, so cells past Z, the 26th, are not written.
  for (size_t i = 0; i < cells.size() && i < 26; ++i) {
    if (cells[i].empty()) continue;
    // Taken from the position, not from the cells written so far: with cells[1] empty, cells[2] of
    // row 5 is still "C5".
    const std::string ref = std::string(1, static_cast<char>('A' + i)) + row;
    xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
           Escaped(cells[i]) + "</t></is></c>";
  }
  return xml + "</row>";
}

}  // namespace

RowCells HeaderRow() {
  return {"Virtual_Name",      "Vs_Destination", "Vs_IP_Protocol", "Profiles",
          "Translate_Address", "Translate_Port", "Snat_Type",      "Persistence",
          "Pool_Name",         "Pool_Member",    "Pool_Monitor",   "Pool_Lbmode"};
}

RowCells NumberedRow(int n) {
  return {test_support::Numbered("vs", n),
          test_support::Numbered("10.1.0.", n) + ":80",
          "tcp",
          "http",
          "enabled",
          "enabled",
          "automap",
          "cookie",
          test_support::Numbered("pool", n),
          test_support::Numbered("10.0.0.", n) + ":80",
          "http",
          "round-robin"};
}

std::string RowsSheetData(const std::vector<RowCells>& rows) {
  std::string xml = RowXml(1, HeaderRow());
  // The header has taken row 1, so rows[0] becomes row 2.
  for (size_t i = 0; i < rows.size(); ++i) xml += RowXml(i + 2, rows[i]);
  return xml;
}

std::string WriteRowsWorkbook(const TempDir& dir, const std::vector<RowCells>& rows,
                              std::string_view sheet) {
  WorkbookBuilder builder;
  builder.AddSheet(std::string(sheet), RowsSheetData(rows));
  return dir.Write("book.xlsx", builder.Build());
}

}  // namespace test
