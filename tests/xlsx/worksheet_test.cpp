/*
 * Checks how the cells of a worksheet become rows of text, from the placing of cells to the text
 * each one shows. Sheet data is written as raw XML so that odd references, numbers and broken
 * markup can be expressed, then read through a complete workbook. Worksheet faults end the reading
 * quietly: the rows finished so far are returned with no failure and no warning. A cell's text
 * comes first from its type, such as a shared string or a number, and then from the number format
 * of its style, which for dates also depends on the workbook's date system.
 */
#include "xlsx/worksheet.h"

#include <gtest/gtest.h>

#include "xlsx/read_sheet.h"

namespace xlsx {
namespace {

// A cell with a number in it, for brevity.
std::string N(const char* ref, const char* value) {
  return std::string("<c r=\"") + ref + "\"><v>" + value + "</v></c>";
}
// The row number is passed as text so that cases can use values that are no valid number, such as
// "x" or "1.0".
std::string Row(const char* r, const std::string& cells) {
  return std::string("<row r=\"") + r + "\">" + cells + "</row>";
}

// A cell is placed if it has text or a formula. Skipped columns are filled with empty texts only
// when a later cell is placed, and skipped rows only when a later row has placed cells, which is
// why trailing empty ones vanish. A cell whose column is already passed goes to the end of its
// row: C1 followed by A1 gives "", "", "3", "1".
TEST(Worksheet, BuildingTheRows) {
  // A row without a number takes the previous row's number plus one, even if that lies below the
  // highest row so far. After rows 5 and 3, the next three count as 4, 5 and 6: the first two join
  // row 5, since they are not above it, and only the third starts a new row.
  struct Case {
    const char* name;
    std::string sheet_data;
    Table want;
  } cases[] = {
      {"no rows", "", {}},
      {"first row is row 3", Row("3", N("A3", "1")), {{}, {}, {"1"}}},
      {"missing row between", Row("1", N("A1", "1")) + Row("2", N("A2", "2")) + Row("4", N("A4", "4")),
       {{"1"}, {"2"}, {}, {"4"}}},
      {"trailing rows without placed cells are cut",
       Row("1", N("A1", "1")) + "<row r=\"2\" s=\"3\" customFormat=\"1\"/>" +
           Row("3", "<c r=\"A3\" s=\"1\"/><c r=\"B3\" t=\"s\"><v></v></c>"
                    "<c r=\"C3\" t=\"inlineStr\"><is><t></t></is></c><c r=\"D3\"><v></v></c>"),
       {{"1"}}},
      {"empty row between non-empty ones stays",
       Row("1", N("A1", "1")) + Row("2", "<c r=\"A2\" s=\"1\"/>") + Row("3", N("A3", "3")),
       {{"1"}, {}, {"3"}}},
      {"formula without result is placed", Row("1", "<c r=\"A1\"><f>B1+1</f></c>"), {{""}}},
      {"formula with empty text result", Row("1", "<c r=\"A1\" t=\"str\"><f>\"\"</f><v></v></c>" + N("B1", "")),
       {{""}}},
      {"gap inside a row", Row("1", N("A1", "1") + N("C1", "3")), {{"1", "", "3"}}},
      {"C1 alone", Row("1", N("C1", "3")), {{"", "", "3"}}},
      {"empty A1 then B1",
       Row("1", "<c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c>" + N("B1", "2")), {{"", "2"}}},
      {"column N makes fourteen texts", Row("1", N("N1", "14")),
       {{"", "", "", "", "", "", "", "", "", "", "", "", "", "14"}}},
      {"out of order cells go to the end", Row("1", N("C1", "3") + N("A1", "1")),
       {{"", "", "3", "1"}}},
      {"same column twice goes to the end", Row("1", N("B1", "x") + N("B1", "y")), {{"", "x", "y"}}},
      {"row without r follows the previous one",
       Row("5", N("A5", "5")) + "<row>" + N("A6", "6") + "</row>",
       {{}, {}, {}, {}, {"5"}, {"6"}}},
      {"first row without r is row 1", "<row><c><v>1</v></c></row><row><c><v>2</v></c></row>",
       {{"1"}, {"2"}}},
      {"r of 0 counts as absent", Row("2", N("A2", "2")) + Row("0", N("A3", "3")),
       {{}, {"2"}, {"3"}}},
      {"cells without r follow the previous cell",
       Row("1", "<c><v>1</v></c>" + N("C1", "3") + "<c><v>4</v></c><c r=\"\"><v>5</v></c>"),
       {{"1", "", "3", "4", "5"}}},
      {"unplaced cells still advance the column",
       Row("1", "<c r=\"A1\" s=\"2\"/><c><v>2</v></c>"), {{"", "2"}}},
      {"row number not above the highest joins the highest Row",
       Row("2", N("A2", "a")) + Row("1", N("A1", "b")) + Row("2", N("C2", "c")),
       {{}, {"a", "b", "c"}}},
      {"row without r after a lower row number",
       Row("5", N("A5", "a")) + Row("3", N("A3", "b")) + "<row>" + N("B4", "c") + "</row>" +
           "<row>" + N("A5", "d") + "</row><row>" + N("A6", "e") + "</row>",
       {{}, {}, {}, {}, {"a", "b", "c", "d"}, {"e"}}},
      {"cell reference row number is not used", Row("1", N("B7", "x")), {{"", "x"}}},
      {"cells outside rows are ignored", N("A1", "lost") + Row("1", N("A1", "1")), {{"1"}}},
      {"merged range gives its top-left text",
       Row("1", N("A1", "top") + "<c r=\"B1\" s=\"1\"/>") + Row("2", "<c r=\"A2\" s=\"1\"/>"),
       {{"top"}}},
      {"cells of the last row column XFD", Row("1", N("XFD1", "end")),
       [] {
         // XFD is column 24 * 676 + 6 * 26 + 4 = 16384, the last one of a sheet, so its text has
         // index 16383 and empty texts come before it.
         Table t(1, std::vector<std::string>(16384));
         t[0][16383] = "end";
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRead got = ReadSheetData(c.sheet_data);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.rows, c.want);
    // Unusual order, gaps and repeated numbers are accepted input and must not be reported.
    EXPECT_EQ(got.warnings, std::vector<std::string>{});
  }
}

// How much survives depends on where the fault is found. A row is kept back until the next row's
// number has been accepted, so a bad row number loses the row before it. A bad cell reference
// comes after that step and loses only its own row. Malformed XML keeps even the current row's
// finished cells.
TEST(Worksheet, FaultsEndTheBuilding) {
  // With these two rows first, the wanted table tells the kinds of fault apart: row 2 is lost with
  // a bad row number but stays with a bad cell reference.
  std::string two_rows = Row("1", N("A1", "1")) + Row("2", N("A2", "2"));
  struct Case {
    const char* name;
    // References are checked in full although their row part is not used for placing: A0 and
    // A1048577 end the reading, as does a cell without a reference after XFD, which would be
    // column 16385.
    std::string sheet_data;
    Table want;
  } cases[] = {
      {"malformed XML keeps the current row's cells so far",
       two_rows + Row("3", N("A3", "3") + N("B3", "4") + "<c r=\"C3\"><v>5</x>") + Row("4", N("A4", "x")),
       {{"1"}, {"2"}, {"3", "4"}}},
      {"row r not an integer loses the row being built",
       two_rows + Row("x", N("A3", "3")) + Row("4", N("A4", "4")), {{"1"}}},
      {"row r not an integer first", Row("1.0", N("A1", "1")), {}},
      {"row r not an integer after a gap", Row("1", N("A1", "1")) + Row("5", N("A5", "5")) +
                                               Row("r6", N("A6", "6")),
       {{"1"}}},
      {"invalid cell reference loses its row",
       two_rows + Row("3", N("A3", "3") + N("3A", "x")) + Row("4", N("A4", "4")), {{"1"}, {"2"}}},
      {"cell reference row 0", two_rows + Row("3", N("A0", "x")), {{"1"}, {"2"}}},
      {"cell reference row past the sheet", two_rows + Row("3", N("A1048577", "x")),
       {{"1"}, {"2"}}},
      {"cell reference beyond XFD", two_rows + Row("3", N("XFE3", "x")), {{"1"}, {"2"}}},
      {"cell without r past XFD", two_rows + Row("3", N("XFD3", "x") + "<c><v>y</v></c>"),
       {{"1"}, {"2"}}},
      {"row number past the sheet builds no empty rows", two_rows + Row("99999999", N("A1", "x")),
       {{"1"}}},
      {"negative row number", two_rows + Row("-3", N("A1", "x")), {{"1"}}},
      {"rows after sheetData are not read",
       two_rows + "</sheetData><sheetData>" + Row("3", N("A3", "3")), {{"1"}, {"2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRead got = ReadSheetData(c.sheet_data);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.rows, c.want);
    EXPECT_EQ(got.warnings, std::vector<std::string>{}) << "worksheet faults give no log line";
  }
}

TEST(Worksheet, LastRowOfTheSheet) {
  test::WorkbookBuilder builder;
  // 1048576 is the highest row number a sheet can have. Only two rows hold cells, so nearly the
  // whole result consists of rows filled in between them.
  builder.AddSheet("Sheet1", Row("1", N("A1", "first")) + Row("1048576", N("B1048576", "last")));
  test::TempDir dir;
  RecordingReporter reporter;
  auto book = Workbook::Open(dir.Write("b.xlsx", builder.Build()), reporter);
  ASSERT_TRUE(book.ok());
  // Uses Rows directly and not the table of strings, so the row count and single rows can be
  // checked without converting a million rows.
  Rows rows;
  ASSERT_TRUE((*book)->ReadRows("Sheet1", rows).ok());
  // Must stop the test on failure, because the checks below use indexes up to 1048575.
  ASSERT_EQ(rows.size(), 1048576u);
  EXPECT_EQ(rows.Row(0), (std::vector<std::string_view>{"first"}));
  // This index lies in the gap, where a row has no texts at all, not one empty text.
  EXPECT_EQ(rows.RowSize(500000), 0u);
  EXPECT_EQ(rows.Row(1048575), (std::vector<std::string_view>{"", "last"}));
}

TEST(Worksheet, CellTexts) {
  // Cells refer to these strings by position from 0. The third is numeric text and the fourth is
  // not, to show that a number format also applies to a shared string if it reads as a number.
  std::vector<std::string> strings = {"<t>zero</t>", "<t xml:space=\"preserve\"> padded\tline\nend </t>",
                                      "<t>80</t>", "<t>not a number</t>", "<t>esc_x000D_aped</t>"};
  // Cell formats: 0 General, 1 -> id 1, 2 -> id 2, 3 -> id 14, 4 -> custom 164, 5 -> id 49.
  std::string styles = test::StylesXml({0, 1, 2, 14, 164, 49}, {{164, "yyyy-mm-dd"}});
  // Numbers are rewritten to at most 15 significant digits, so 0.30000000000000004 becomes 0.3 and
  // 123456789012345678 becomes 1.23456789012346E+17. Formula text keeps its stored form, including
  // an escape such as _x000D_, which is decoded in shared and inline strings.
  struct Case {
    const char* name;
    // An index outside the shared strings shows itself as the text, as with 5 or -1, while one
    // that is no integer counts as 0 and gives "zero".
    std::string cell;
    std::string want;
  } cases[] = {
      {"shared string", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "zero"},
      {"shared string keeps blanks and line breaks", "<c r=\"A1\" t=\"s\"><v>1</v></c>",
       " padded\tline\nend "},
      {"shared string escapes decoded", "<c r=\"A1\" t=\"s\"><v>4</v></c>", "esc\raped"},
      {"shared string index past the table", "<c r=\"A1\" t=\"s\"><v>5</v></c>", "5"},
      {"shared string negative index", "<c r=\"A1\" t=\"s\"><v>-1</v></c>", "-1"},
      {"shared string index not an integer counts as 0", "<c r=\"A1\" t=\"s\"><v>1.5</v></c>",
       "zero"},
      {"inline string", "<c r=\"A1\" t=\"inlineStr\"><is><t>in line</t></is></c>", "in line"},
      {"inline rich text", "<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>_x0041_</t></r></is></c>",
       "aA"},
      {"inline string without is", "<c r=\"A1\" t=\"inlineStr\"><v>stored</v></c>", "stored"},
      {"formula text unchanged", "<c r=\"A1\" t=\"str\"><f>A2</f><v>0.30000000000000004_x000D_</v></c>",
       "0.30000000000000004_x000D_"},
      {"boolean true", "<c r=\"A1\" t=\"b\"><v>1</v></c>", "TRUE"},
      {"boolean false", "<c r=\"A1\" t=\"b\"><v>0</v></c>", "FALSE"},
      {"boolean other value", "<c r=\"A1\" t=\"b\"><v>2</v></c>", "2"},
      {"number", "<c r=\"A1\"><v>80</v></c>", "80"},
      {"number kind n", "<c r=\"A1\" t=\"n\"><v>0.1</v></c>", "0.1"},
      {"number rewritten", "<c r=\"A1\"><v>0.30000000000000004</v></c>", "0.3"},
      {"large number", "<c r=\"A1\"><v>1E+20</v></c>", "1E+20"},
      {"eighteen digits", "<c r=\"A1\"><v>123456789012345678</v></c>", "1.23456789012346E+17"},
      {"negative exponent", "<c r=\"A1\"><v>1.5E-7</v></c>", "0.00000015"},
      {"error value", "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", "#DIV/0!"},
      {"ISO date", "<c r=\"A1\" t=\"d\"><v>2023-01-01T00:00:00</v></c>", "2023-01-01T00:00:00"},
      {"entities in a stored value", "<c r=\"A1\" t=\"str\"><v>a &amp; b</v></c>", "a & b"},
      {"style 0 leaves the text", "<c r=\"A1\" s=\"0\"><v>2.7</v></c>", "2.7"},
      {"id 1 cuts toward zero", "<c r=\"A1\" s=\"1\"><v>2.7</v></c>", "2"},
      {"id 2 on a shared string", "<c r=\"A1\" s=\"2\" t=\"s\"><v>2</v></c>", "80.00"},
      {"id 2 on text that is no number", "<c r=\"A1\" s=\"2\" t=\"s\"><v>3</v></c>", "not a number"},
      {"id 14 date", "<c r=\"A1\" s=\"3\"><v>44927</v></c>", "01-01-23"},
      {"workbook's own date code", "<c r=\"A1\" s=\"4\"><v>44927</v></c>", "2023-01-01"},
      {"id 49 text", "<c r=\"A1\" s=\"5\"><v>2.7</v></c>", "2.7"},
      {"boolean ignores its format", "<c r=\"A1\" s=\"2\" t=\"b\"><v>1</v></c>", "TRUE"},
      {"style past the list", "<c r=\"A1\" s=\"6\"><v>2.7</v></c>", "2.7"},
      {"negative style", "<c r=\"A1\" s=\"-1\"><v>2.7</v></c>", "2.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRead got = ReadSheetData(Row("1", c.cell), strings, styles);
    EXPECT_EQ(got.failure, "");
    // Comparing the whole table also proves that the cell gave exactly one row with one text.
    EXPECT_EQ(got.rows, (Table{{c.want}}));
  }
}

// A style index has a meaning only through the cellXfs list. Without that list the stored 2.7 is
// shown, where format id 1 would give 2.
TEST(Worksheet, NumberFormatsNeedAStylesList) {
  std::string cell = Row("1", "<c r=\"A1\" s=\"1\"><v>2.7</v></c>");
  // Both entries of cellStyleXfs carry id 1, so the result would be 2 if that list were mistaken
  // for the cell formats.
  std::string no_list = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<cellStyleXfs><xf numFmtId=\"1\"/><xf numFmtId=\"1\"/></cellStyleXfs></styleSheet>";
  EXPECT_EQ(ReadSheetData(cell).rows, (Table{{"2.7"}})) << "no styles part";
  EXPECT_EQ(ReadSheetData(cell, {}, no_list).rows, (Table{{"2.7"}})) << "no cellXfs list";
}

// A workbook part for the one sheet "Sheet1" with `properties` (a
// "workbookPr" element, say) before its sheet list.
std::string WorkbookPartWith(const std::string& properties) {
  return "<workbook xmlns=\"" + std::string(test::kMainNamespace) + "\" xmlns:r=\"" +
         std::string(test::kRelationshipsNamespace) + "\">" + properties +
         "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

TEST(Worksheet, SerialDatesFollowTheWorkbookDateSystem) {
  // Cell formats: 1 a custom date and time, 2 id 14, 3 id 22, 4 a custom date
  // and time with seconds, 5 a custom date, 6 id 20 (time of day), 7 id 46
  // (elapsed), 8 General, 9 id 2, 10 a custom number code.
  const std::vector<std::pair<int, std::string>> codes = {{164, "yyyy-mm-dd hh:mm"},
                                                          {165, "yyyy-mm-dd hh:mm:ss"},
                                                          {166, "yyyy-mm-dd"},
                                                          {167, "#,##0.000"}};
  // The position in this list is the number a cell gives as its style: position 1 is id 164,
  // position 2 is id 14 and position 10 is id 167.
  std::string styles = test::StylesXml({0, 164, 14, 22, 165, 166, 20, 46, 0, 2, 167}, codes);
  // Each cell as a workbook of each date system shows it. 43844.4375 is
  // 2024-01-15 10:30 in the 1904 system and 2020-01-14 10:30 in the 1900
  // system.
  struct Cell {
    const char* name;
    const char* style;
    // The whole part counts days and the fraction is the time of day: 0.4375 * 24 is 10.5 hours,
    // or 10:30. An elapsed time counts on past a day, so 1.5 gives 36:00:00.
    const char* value;
    // Days count from 1899-12-30 without a 29 February 1900, so serial 60 is 1900-02-28 and 61 is
    // 1900-03-01. Serial 0 and negative values keep their number.
    const char* want_1900;
    // Days count from 1904-01-01 as serial 0. As 1904 is a leap year, serial 59 is 29 February.
    // Formats that show no date give the same text in both systems.
    const char* want_1904;
  } cells[] = {
      {"custom date and time", "1", "43844.4375", "2020-01-14 10:30", "2024-01-15 10:30"},
      {"id 14", "2", "43844.4375", "01-14-20", "01-15-24"},
      {"id 22", "3", "43844.4375", "1/14/20 10:30", "1/15/24 10:30"},
      {"with seconds", "4", "43844.4375", "2020-01-14 10:30:00", "2024-01-15 10:30:00"},
      {"serial 0", "5", "0", "0", "1904-01-01"},
      {"serial 1", "5", "1", "1899-12-31", "1904-01-02"},
      {"serial 59", "5", "59", "1900-02-27", "1904-02-29"},
      {"serial 60", "5", "60", "1900-02-28", "1904-03-01"},
      {"serial 61", "5", "61", "1900-03-01", "1904-03-02"},
      {"negative", "5", "-1", "-1", "-1"},
      {"time of day", "6", "43844.4375", "10:30", "10:30"},
      {"elapsed time", "7", "1.5", "36:00:00", "36:00:00"},
      {"General", "8", "43844.4375", "43844.4375", "43844.4375"},
      {"unstyled", "0", "43844.4375", "43844.4375", "43844.4375"},
      {"id 2", "9", "43844.4375", "43844.44", "43844.44"},
      {"custom number code", "10", "43844.4375", "43,844.438", "43,844.438"},
  };
  std::string row;
  std::vector<std::string> want_1900;
  std::vector<std::string> want_1904;
  // All cells go into one row, so every workbook below tests each format at once. The reference is
  // built from a single letter, which works for up to 26 cells; the 16 here take A1 to P1.
  for (size_t i = 0; i < std::size(cells); ++i) {
    const std::string ref = std::string(1, static_cast<char>('A' + i)) + "1";
    row += "<c r=\"" + ref + "\" s=\"" + cells[i].style + "\"><v>" + cells[i].value + "</v></c>";
    want_1900.push_back(cells[i].want_1900);
    want_1904.push_back(cells[i].want_1904);
  }

  // The workbook part's "workbookPr", absent when null. Its "date1904" is an
  // XML Schema boolean; any other value keeps the 1900 system.
  struct Book {
    const char* name;
    const char* properties;
    // Selects which of the two wanted rows applies. Only the first workbookPr directly under the
    // workbook element counts, even if it lacks the attribute and a later one has it.
    bool date1904;
  } books[] = {
      {"no workbookPr", nullptr, false},
      {"workbookPr without date1904", "<workbookPr defaultThemeVersion=\"164011\"/>", false},
      {"1", "<workbookPr date1904=\"1\"/>", true},
      {"true", "<workbookPr date1904=\"true\" defaultThemeVersion=\"124226\"/>", true},
      {"0", "<workbookPr date1904=\"0\"/>", false},
      {"false", "<workbookPr date1904=\"false\"/>", false},
      {"blanks around a boolean are collapsed", "<workbookPr date1904=\" true \"/>", true},
      {"upper case is no boolean", "<workbookPr date1904=\"TRUE\"/>", false},
      {"yes is no boolean", "<workbookPr date1904=\"yes\"/>", false},
      {"2 is no boolean", "<workbookPr date1904=\"2\"/>", false},
      {"empty", "<workbookPr date1904=\"\"/>", false},
      {"first workbookPr counts", "<workbookPr date1904=\"1\"/><workbookPr date1904=\"0\"/>", true},
      {"a later one does not", "<workbookPr/><workbookPr date1904=\"1\"/>", false},
      {"date1904 of another element", "<fileVersion date1904=\"1\"/>", false},
      {"workbookPr nested deeper", "<extLst><ext><workbookPr date1904=\"1\"/></ext></extLst>",
       false},
  };
  for (const Book& b : books) {
    SCOPED_TRACE(b.name);
    test::WorkbookBuilder builder;
    builder.AddSheet("Sheet1", Row("1", row));
    builder.Styles(styles);
    // With null, the builder's own workbook part stays in place, which covers a workbook without
    // the element.
    if (b.properties) builder.SetPart("xl/workbook.xml", WorkbookPartWith(b.properties));
    SheetRead got = ReadSheet(builder.Build());
    EXPECT_EQ(got.failure, "");
    // The row is indexed below, so the test must stop here if it is absent.
    ASSERT_EQ(got.rows.size(), 1u);
    const std::vector<std::string>& want = b.date1904 ? want_1904 : want_1900;
    // An equal size keeps the loop within both vectors and within cells.
    ASSERT_EQ(got.rows[0].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      // The trace names only the workbook, so the message adds which cell differs.
      EXPECT_EQ(got.rows[0][i], want[i]) << cells[i].name;
    }
    EXPECT_EQ(got.warnings, std::vector<std::string>{});
  }
}

// Here the main namespace is bound to the prefix "x" and is the strict one. The date system must
// still be found, so elements have to be recognised by namespace and not by how their names are
// written.
TEST(Worksheet, DateSystemOfAStrictWorkbook) {
  const std::string strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  test::WorkbookBuilder builder;
  builder.AddSheet("Sheet1", Row("1", "<c r=\"A1\" s=\"1\"><v>43844.4375</v></c>"));
  builder.Styles(test::StylesXml({0, 22}));
  builder.SetPart("xl/workbook.xml",
                  "<x:workbook xmlns:x=\"" + strict_main + "\" xmlns:r=\"" +
                      std::string(test::kRelationshipsNamespace) +
                      "\"><x:workbookPr date1904=\"true\"/><x:sheets><x:sheet name=\"Sheet1\" "
                      "sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>");
  // Style 1 is format id 22. The 1900 system would show 1/14/20 10:30 for this serial, so the
  // result proves that date1904 was read.
  EXPECT_EQ(ReadSheet(builder.Build()).rows, (Table{{"1/15/24 10:30"}}));
}

}  // namespace
}  // namespace xlsx
