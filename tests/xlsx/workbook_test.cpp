/*
 * Builds workbooks in memory, writes them to a temporary directory and checks what opening,
 * listing and reading them gives. Opening fails outright for a bad path or a bad zip container.
 * Damage inside an XML part is instead sent to the reporter as a warning, and reading continues
 * with whatever that part would have supplied left out. Sheets are found by following
 * relationships from the package to the workbook part and from there to each sheet, so a break in
 * that chain shows up as sheets absent from the list.
 */
#include "xlsx/workbook.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "xlsx/read_sheet.h"

namespace xlsx {
namespace {

using test::WorkbookBuilder;

// The text is stored inline, so a sheet with this row reads as "a1" without a shared-string table
// or styles.
constexpr std::string_view kCellA1 = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a1</t></is></c></row>";

// Reduces an open to one comparable string: the error message, or "opened" on success. The
// workbook is destroyed on return, so only the outcome of the open can be tested through it.
std::string OpenFailure(const std::string& path) {
  RecordingReporter reporter;
  base::Result<std::unique_ptr<Workbook>> book = Workbook::Open(path, reporter);
  if (book.ok()) return "opened";
  return book.error().message();
}

TEST(Workbook, OpenFailures) {
  test::TempDir dir;
  std::string d = dir.path();
  // The same builder supplies the valid parts for all three faulty archives below, so each of them
  // differs from a readable workbook by one added entry.
  WorkbookBuilder unsupported_builder;
  unsupported_builder.AddSheet("Sheet1", std::string(kCellA1));
  std::vector<test::ZipPart> unsupported = unsupported_builder.Parts();
  test::ZipPart thumbnail = test::NamedPart("docProps/thumbnail.jpeg", "picture", false);
  // The method is changed after the part is made. No sheet refers to the thumbnail, yet its method
  // alone must make the whole open fail.
  thumbnail.method = 14;  // LZMA
  unsupported.push_back(thumbnail);
  std::vector<test::ZipPart> corrupt = unsupported_builder.Parts();
  // The length is passed explicitly because the literal holds a zero byte, at which a plain C
  // string would end. Method 8 is deflate, so these two bytes are taken as compressed data and
  // rejected.
  test::ZipPart bad = test::NamedPart("docProps/app.xml", std::string("\x07\x00", 2), false);
  bad.method = 8;
  corrupt.insert(corrupt.begin(), bad);
  std::vector<test::ZipPart> oversized = unsupported_builder.Parts();
  test::ZipPart huge = test::NamedPart("docProps/big.bin", "x");
  // Only the declared size is large, the content is one byte. The size equals the limit, so this
  // entry alone would not exceed it; the sizes of the other parts push the sum over.
  huge.declared_size = kUnzipSizeLimit;  // with the other parts, over the limit
  // The limit of 16777216000 does not fit the 32-bit size fields of a plain zip entry, whose
  // maximum is 4294967295.
  huge.zip64 = true;
  oversized.push_back(huge);

  struct Case {
    const char* name;
    // Paths are cleaned before use, and messages show the cleaned form: "//sub/../missing.xlsx"
    // after the directory becomes "/missing.xlsx", a trailing slash is dropped, and the empty path
    // turns into ".".
    std::string path;
    std::string want;
  } cases[] = {
      {"missing file", d + "/missing.xlsx", "open " + d + "/missing.xlsx: no such file or directory"},
      {"doubled separator is cleaned", d + "//sub/../missing.xlsx",
       "open " + d + "/missing.xlsx: no such file or directory"},
      {"directory", d + "/", "read " + d + ": is a directory"},
      {"empty path reads the current directory", "", "read .: is a directory"},
      {"empty file", dir.Write("empty.xlsx", ""), "zip: not a valid zip file"},
      {"other format", dir.Write("text.xlsx", "name,destination\nvs1,10.0.0.1:80\n"),
       "zip: not a valid zip file"},
      {"compound file that does not decrypt",
       dir.Write("legacy.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1000, '\0')),
       "decrypted file failed"},
      {"entry with another compression, even one nothing reads",
       dir.Write("lzma.xlsx", test::BuildZip(unsupported)), "zip: unsupported compression algorithm"},
      {"corrupt entry", dir.Write("corrupt.xlsx", test::BuildZip(corrupt)), "flate: corrupt input"},
      {"declared sizes over the limit", dir.Write("big.xlsx", test::BuildZip(oversized)),
       "unzip size exceeds the 16777216000 bytes limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenFailure(c.path), c.want);
  }
}

// The content alone decides: a workbook named .csv, or with no extension, opens like any other.
TEST(Workbook, NameAndExtensionAreNotLookedAt) {
  test::TempDir dir;
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", std::string(kCellA1));
  EXPECT_EQ(OpenFailure(dir.Write("book.csv", builder.Build())), "opened");
  EXPECT_EQ(OpenFailure(dir.Write("book", builder.Build(false))), "opened");
}

TEST(Workbook, ChecksumMismatchIsNotAFailure) {
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", std::string(kCellA1));
  std::vector<test::ZipPart> parts = builder.Parts();
  // Every entry gets a wrong checksum, so the sheet and all the parts leading to it are affected,
  // and still the row must come back without a failure.
  for (test::ZipPart& p : parts) p.bad_checksum = true;
  SheetRead got = ReadSheet(test::BuildZip(parts));
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(got.rows, (Table{{"a1"}}));
}

// A workbook part listing `sheets` (XML of "sheet" elements) in the given
// namespaces.
std::string WorkbookXml(const std::string& sheets,
                        std::string_view main = test::kMainNamespace,
                        std::string_view relationships = test::kRelationshipsNamespace) {
  return "<workbook xmlns=\"" + std::string(main) + "\" xmlns:r=\"" + std::string(relationships) +
         "\"><sheets>" + sheets + "</sheets></workbook>";
}

std::string RelationshipsXml(const std::string& relationships) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

// The type is appended to the transitional relationship prefix, so the strict-form test cannot use
// this helper and spells its relationships out.
std::string Rel(const char* id, const char* target, const char* type = "worksheet") {
  return std::string("<Relationship Id=\"") + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
         "\" Target=\"" + target + "\"/>";
}

TEST(Workbook, SheetList) {
  // Each call writes the archive to its own temporary directory and returns the names by value,
  // since both the book and the directory are gone when the lambda ends.
  auto names = [](const std::string& bytes) {
    test::TempDir dir;
    RecordingReporter reporter;
    auto book = Workbook::Open(dir.Write("b.xlsx", bytes), reporter);
    EXPECT_TRUE(book.ok());
    // The result is checked again because a failed EXPECT does not stop the lambda, and a book
    // that did not open must not be dereferenced.
    return book.ok() ? (*book)->SheetNames() : std::vector<std::string>{};
  };
  using Names = std::vector<std::string>;
  // Serves as the base of the variants below. Each one copies it before changing a part, so no
  // change carries over into the next check.
  WorkbookBuilder three;
  three.AddSheet(" Mixed Case & blanks ", "").AddSheet("Second", "").AddSheet("Third", "");
  EXPECT_EQ(names(three.Build()), (Names{" Mixed Case & blanks ", "Second", "Third"}));

  WorkbookBuilder missing = three;
  missing.RemovePart("xl/worksheets/sheet2.xml");
  EXPECT_EQ(names(missing.Build()), (Names{" Mixed Case & blanks ", "Third"})) << "part absent";

  // The relationship rId2 is left out while the sheet's part stays in the archive. A sheet needs
  // both its relationship and its part to be listed.
  WorkbookBuilder no_relationship = three;
  no_relationship.SetPart("xl/_rels/workbook.xml.rels",
                          RelationshipsXml(Rel("rId1", "worksheets/sheet1.xml") +
                                           Rel("rId3", "worksheets/sheet3.xml")));
  EXPECT_EQ(names(no_relationship.Build()), (Names{" Mixed Case & blanks ", "Third"}));

  // Without this part no sheet id can be resolved, so the list is empty, yet the open itself still
  // succeeds.
  WorkbookBuilder no_relationships_part = three;
  no_relationships_part.RemovePart("xl/_rels/workbook.xml.rels");
  EXPECT_EQ(names(no_relationships_part.Build()), Names{});

  // Here the link from the package to the workbook part is gone. The workbook part is not looked
  // up under its usual path instead, so no sheets are found.
  WorkbookBuilder no_package_relationships = three;
  no_package_relationships.RemovePart("_rels/.rels");
  EXPECT_EQ(names(no_package_relationships.Build()), Names{});

  // Hidden, very hidden and chart sheets are listed like visible ones, in workbook order. The
  // targets also cover three ways of writing a path: relative to the workbook's directory,
  // absolute from the package root, and relative with "." and ".." segments.
  WorkbookBuilder hidden_and_chart;
  hidden_and_chart.AddSheet("Visible", "");
  hidden_and_chart.SetPart(
      "xl/workbook.xml",
      WorkbookXml("<sheet name=\"Visible\" sheetId=\"1\" r:id=\"rId1\"/>"
                  "<sheet name=\"Hidden\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>"
                  "<sheet name=\"Very\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/>"
                  "<sheet name=\"Chart\" sheetId=\"4\" r:id=\"rId4\"/>"));
  hidden_and_chart.SetPart(
      "xl/_rels/workbook.xml.rels",
      RelationshipsXml(Rel("rId1", "worksheets/sheet1.xml") + Rel("rId2", "/xl/worksheets/h.xml") +
                       Rel("rId3", "./worksheets/../worksheets/v.xml") +
                       Rel("rId4", "chartsheets/sheet1.xml", "chartsheet")));
  hidden_and_chart.SetPart("xl/worksheets/h.xml", test::WorksheetXml(""));
  hidden_and_chart.SetPart("xl/worksheets/v.xml", test::WorksheetXml(""));
  hidden_and_chart.SetPart("xl/chartsheets/sheet1.xml", "<chartsheet/>");
  EXPECT_EQ(names(hidden_and_chart.Build()), (Names{"Visible", "Hidden", "Very", "Chart"}));

  // Nothing lies in its usual place. The package relationship leads to book/main.xml, whose own
  // relationships are in book/_rels, and "../data/s.xml" is resolved against book/ to give
  // data/s.xml.
  WorkbookBuilder moved;
  moved.SetPart("_rels/.rels", RelationshipsXml(Rel("rId1", "/book/main.xml", "officeDocument")));
  moved.SetPart("book/main.xml", WorkbookXml("<sheet name=\"Moved\" sheetId=\"1\" r:id=\"s\"/>"));
  moved.SetPart("book/_rels/main.xml.rels", RelationshipsXml(Rel("s", "../data/s.xml")));
  moved.SetPart("data/s.xml", test::WorksheetXml(""));
  EXPECT_EQ(names(moved.Build()), (Names{"Moved"})) << "workbook found through the relationships";
}

// The strict form uses other namespaces and relationship types in every part. The two cells prove
// that all of them were understood: A1 needs the shared-string table, and B1 needs the styles,
// because number format id 1 turns 2.7 into 2.
TEST(Workbook, StrictFormReadsLikeTransitional) {
  const char* strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const char* strict_relationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  WorkbookBuilder builder;
  builder.SetPart("_rels/.rels",
                  RelationshipsXml("<Relationship Id=\"rId1\" Type=\"" + std::string(strict_relationships) +
                                   "/officeDocument\" Target=\"xl/workbook.xml\"/>"));
  builder.SetPart("xl/workbook.xml",
                  WorkbookXml("<sheet name=\"Strict\" sheetId=\"1\" r:id=\"rId1\"/>", strict_main,
                              strict_relationships));
  builder.SetPart("xl/_rels/workbook.xml.rels",
                  RelationshipsXml("<Relationship Id=\"rId1\" Type=\"" +
                                   std::string(strict_relationships) +
                                   "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"));
  builder.SetPart("xl/worksheets/sheet1.xml",
                  "<worksheet xmlns=\"" + std::string(strict_main) +
                      "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                      "<c r=\"B1\" s=\"1\"><v>2.7</v></c></row></sheetData></worksheet>");
  builder.SetPart("xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(strict_main) +
                                              "\"><si><t>strict</t></si></sst>");
  builder.SetPart("xl/styles.xml", "<styleSheet xmlns=\"" + std::string(strict_main) +
                                       "\"><cellXfs><xf/><xf numFmtId=\"1\"/></cellXfs></styleSheet>");
  SheetRead got = ReadSheet(builder.Build(), "Strict");
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(got.rows, (Table{{"strict", "2"}}));
}

// The requested name is cleaned by the same rules as in the sheet-name tests and then compared
// exactly, so a different case or a trailing blank does not match. The failure message shows the
// name as it was requested, before cleaning.
TEST(Workbook, FindingTheWorksheet) {
  std::string long_name(31, 'L');
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", std::string(kCellA1)).AddSheet(long_name, std::string(kCellA1));
  std::string bytes = builder.Build();
  // These are 31 letters and 9 digits, 40 characters in all. The cut to 31 drops exactly the
  // digits and leaves long_name.
  std::string forty = long_name + "123456789";
  struct Case {
    const char* name;
    std::string requested;
    std::string failure;
  } cases[] = {
      {"exact", "Sheet1", ""},
      {"case differs", "sheet1", "sheet sheet1 is not exist"},
      {"trailing blank", "Sheet1 ", "sheet Sheet1  is not exist"},
      {"forbidden characters removed", "Sheet/1", ""},
      {"forbidden characters everywhere", "[Sheet1]*?", ""},
      {"40 characters find the first 31", forty, ""},
      {"forbidden characters and length together", "/" + forty + "x", ""},
      {"failure shows the name as requested", "/" + std::string(40, 'Q'),
       "sheet /" + std::string(40, 'Q') + " is not exist"},
      {"empty name", "", "sheet  is not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRead got = ReadSheet(bytes, c.requested);
    EXPECT_EQ(got.failure, c.failure);
    // A failed lookup must leave the table empty.
    EXPECT_EQ(got.rows, c.failure.empty() ? Table{{"a1"}} : Table{});
  }
}

// A chart sheet can be found by name, but it has no cells. Reading it therefore succeeds with an
// empty table and is not reported as an absent sheet.
TEST(Workbook, ChartSheetGivesNoRows) {
  WorkbookBuilder builder;
  builder.AddSheet("Data", std::string(kCellA1));
  builder.SetPart("xl/workbook.xml",
                  WorkbookXml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                              "<sheet name=\"Chart\" sheetId=\"2\" r:id=\"rId2\"/>"));
  builder.SetPart("xl/_rels/workbook.xml.rels",
                  RelationshipsXml(Rel("rId1", "worksheets/sheet1.xml") +
                                   Rel("rId2", "chartsheets/sheet1.xml", "chartsheet")));
  builder.SetPart("xl/chartsheets/sheet1.xml",
                  "<chartsheet xmlns=\"" + std::string(test::kMainNamespace) +
                      "\"><sheetPr/><drawing r:id=\"rId1\" xmlns:r=\"" +
                      std::string(test::kRelationshipsNamespace) + "\"/></chartsheet>");
  SheetRead got = ReadSheet(builder.Build(), "Chart");
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(got.rows, Table{});
}

TEST(Workbook, DamagedPartsAreReportedAndReadingGoesOn) {
  // The end tag does not match the open "a" element. Columns count from 0: "<broken>" takes 0 to
  // 7, "<a>" 8 to 10 and "</" 11 and 12, so the mismatched name starts at column 13, as the
  // warning says.
  const std::string cut = "<broken><a></broken>";
  const std::string warning = "line 1, column 13: mismatched tag";
  struct Case {
    const char* name;
    std::string part;
    std::string content;
    std::vector<std::string> warnings;
    // The rows show what each part contributes. Without styles 2.7 stays unformatted, without
    // shared strings B1 shows its index 0, and without a relationship or the workbook part the
    // sheet is not found at all.
    Table rows;
    std::string failure;
  } cases[] = {
      {"package relationships", "_rels/.rels", cut, {"xml decode error: " + warning}, {},
       "sheet Sheet1 is not exist"},
      {"workbook part", "xl/workbook.xml", cut, {"xml decode error: " + warning}, {},
       "sheet Sheet1 is not exist"},
      {"workbook relationships", "xl/_rels/workbook.xml.rels", cut,
       {"xml decode error: " + warning}, {}, "sheet Sheet1 is not exist"},
      {"styles", "xl/styles.xml", cut, {"xml decode error: " + warning}, {{"a1", "zero", "2.7"}}, ""},
      {"calculation chain", "xl/calcChain.xml", cut, {"xml decode error: " + warning},
       {{"a1", "zero", "2"}}, ""},
      {"theme", "xl/theme/theme1.xml", cut, {"xml decoder error: " + warning},
       {{"a1", "zero", "2"}}, ""},
      {"shared strings", "xl/sharedStrings.xml", cut, {"xml decode error: " + warning},
       {{"a1", "0", "2"}}, ""},
      {"content types", "[Content_Types].xml", cut, {"xml decode error: " + warning},
       {{"a1", "zero", "2"}}, ""},
      {"empty theme", "xl/theme/theme1.xml", "", {"xml decoder error: line 1, column 0: no element found"},
       {{"a1", "zero", "2"}}, ""},
      {"well-formed parts give no line", "xl/calcChain.xml", "<calcChain><c r=\"A1\" i=\"1\"/></calcChain>",
       {}, {{"a1", "zero", "2"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbookBuilder builder;
    // The three cells depend on different parts: A1 on none besides the sheet, B1 on the shared
    // strings, and C1 on the styles, whose format 1 cuts 2.7 to 2.
    builder.AddSheet("Sheet1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a1</t></is></c>"
                               "<c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" s=\"1\"><v>2.7</v></c></row>");
    builder.SharedStrings({"<t>zero</t>"});
    builder.Styles(test::StylesXml({0, 1}));
    builder.SetPart(c.part, c.content);
    SheetRead got = ReadSheet(builder.Build());
    EXPECT_EQ(got.warnings, c.warnings);
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.failure, c.failure);
  }
}

// Fixes when each part is parsed. Styles and theme are read while opening, content types and
// shared strings only at the first read of rows, and a later read parses none of them again.
TEST(Workbook, WarningsComeAtOpenOrAtTheFirstRead) {
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", std::string(kCellA1));
  // The element is never closed, so the parser reaches the end of the input after three
  // characters, which gives column 3 in the messages.
  builder.SetPart("xl/styles.xml", "<a>");
  builder.SetPart("xl/theme/theme1.xml", "<a>");
  builder.SetPart("xl/sharedStrings.xml", "<a>");
  builder.SetPart("[Content_Types].xml", "<a>");
  test::TempDir dir;
  RecordingReporter reporter;
  auto book = Workbook::Open(dir.Write("b.xlsx", builder.Build()), reporter);
  ASSERT_TRUE(book.ok());
  EXPECT_EQ(reporter.warnings, (std::vector<std::string>{
                                   "xml decode error: line 1, column 3: no element found",
                                   "xml decoder error: line 1, column 3: no element found"}));
  // Cleared so that the next count covers only what the first read reports.
  reporter.warnings.clear();
  Rows rows;
  ASSERT_TRUE((*book)->ReadRows("Sheet1", rows).ok());
  EXPECT_EQ(reporter.warnings.size(), 2u) << "content types and shared strings at the first read";
  reporter.warnings.clear();
  ASSERT_TRUE((*book)->ReadRows("Sheet1", rows).ok());
  EXPECT_EQ(reporter.warnings.size(), 0u) << "parsed once";
  // The same Rows object was filled twice and still holds one row, so a read replaces the earlier
  // content and does not add to it.
  EXPECT_EQ(TableOf(rows), (Table{{"a1"}}));
  EXPECT_TRUE((*book)->Close().ok());
}

// Absence is not damage: a part that is not in the archive gives no warning, unlike one that
// cannot be parsed.
TEST(Workbook, AbsentOptionalPartsGiveNoWarning) {
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>");
  builder.RemovePart("[Content_Types].xml");
  SheetRead got = ReadSheet(builder.Build());
  EXPECT_EQ(got.warnings, std::vector<std::string>{});
  EXPECT_EQ(got.rows, (Table{{"3"}})) << "no shared-string table: the index is the text";
}

}  // namespace
}  // namespace xlsx
