/*
 * Checks how workbooks are opened and read through the sheet wrapper, with files built in a
 * temporary directory. One test covers the error text for an absent file; the other covers a
 * warning logged while opening, a wrong sheet name and the cells of a sparse row. IsLogLine lets
 * the warning be compared although its timestamp varies.
 */
#include "sheet/sheet.h"

#include <gtest/gtest.h>

#include <cctype>

#include "support/workbook_builder.h"

namespace sheet {
namespace {

// True when `line` is "YYYY/MM/DD HH:MM:SS " followed by `message`.
bool IsLogLine(std::string_view line, std::string_view message) {
  // A 'd' stands for any digit and other characters for themselves. The length check comes first,
  // so indexing the line by the shape stays in range.
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() != kShape.size() + message.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return line.substr(kShape.size()) == message;
}

TEST(Sheet, OpenFailureTextPassesThrough) {
  test::TempDir dir;
  // The doubled slash is deliberate: the expected error shows the path with a single one.
  base::Result<std::unique_ptr<Workbook>> book = Workbook::Open(dir.path() + "//none.xlsx");
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message(), "open " + dir.path() + "/none.xlsx: no such file or directory");
}

TEST(Sheet, ReadsRowsAndTurnsWarningsIntoLogLines) {
  test::WorkbookBuilder builder;
  builder.AddSheet("Sheet1",
                   "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Virtual_Name</t></is></c></row>"
                   "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>vs1</t></is></c>"
                   "<c r=\"C2\" t=\"inlineStr\"><is><t>tcp</t></is></c></row>");
  // The theme is left unclosed. Its text is 10 characters long, hence "column 10" in the warning,
  // and opening must still succeed.
  builder.SetPart("xl/theme/theme1.xml", "<theme><a>");
  test::TempDir dir;
  std::string path = dir.Write("book.xlsx", builder.Build());

  testing::internal::CaptureStderr();
  base::Result<std::unique_ptr<Workbook>> book = Workbook::Open(path);
  std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(book.ok()) << book.error().message();
  EXPECT_TRUE(IsLogLine(logged, "xml decoder error: line 1, column 10: no element found\n"))
      << logged;

  Rows rows;
  // Sheet names are matched with regard to case: "sheet1" fails and leaves `rows` empty, and the
  // same object then serves for "Sheet1".
  base::Status missing = (*book)->ReadRows("sheet1", rows);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "sheet sheet1 is not exist");
  EXPECT_EQ(rows.size(), 0u);

  ASSERT_TRUE((*book)->ReadRows("Sheet1", rows).ok());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.Row(0), (std::vector<std::string_view>{"Virtual_Name"}));
  // The sheet has no B2 cell. The gap is filled with an empty string, so "tcp" keeps its column.
  EXPECT_EQ(rows.Row(1), (std::vector<std::string_view>{"vs1", "", "tcp"}));
  EXPECT_TRUE((*book)->Close().ok());
}

}  // namespace
}  // namespace sheet
