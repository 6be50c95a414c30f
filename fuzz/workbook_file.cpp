/*
 * Spells out the XML parts of a small two-sheet workbook, hands them to a builder under their
 * package names, and puts given bytes into an anonymous memory file that can be opened by path.
 * The parts lean on each other: workbook ids lead through the relationships to the sheets, and
 * cells point by position into the cell formats and shared strings. A change to one part may
 * therefore need a matching change in another.
 */
#include "fuzz/workbook_file.h"

#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {
namespace {

// Each Override path is a name that DefaultWorkbook gives to SetPart, with a slash in front, so a
// rename must be made in both places. The two relationship parts are covered by the rels Default.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kPackageRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// The r:id values are matched with the workbook's own relationships, not the package's: rId1 there
// is sheet1.xml, while rId1 in the package relationships is the workbook part.
constexpr std::string_view kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>)"
    R"(<sheet name="Data" sheetId="2" r:id="rId2"/></sheets></workbook>)";

// The sheet targets take both forms: worksheets/sheet1.xml is relative to the xl folder, while
// /xl/worksheets/sheet2.xml starts from the package root.
constexpr std::string_view kWorkbookRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(</Relationships>)";

// Cell formats 0..9: General, 14 (date), 164 and 165 (custom), 10 (0.00%),
// 2 (0.00), 49 (text), 12 (fraction), 11 (scientific), 166 (sections).
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="3"><numFmt numFmtId="164" formatCode="0.000%"/>)"
    R"(<numFmt numFmtId="165" formatCode="yyyy\-mm\-dd\ hh:mm:ss.000"/>)"
    R"(<numFmt numFmtId="166" formatCode="[&gt;100]#,##0.0;[Red]\(#,##0\);&quot;zero&quot;;@&quot; txt&quot;"/></numFmts>)"
    R"(<cellXfs count="10"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="10"/><xf numFmtId="2"/><xf numFmtId="49"/><xf numFmtId="12"/>)"
    R"(<xf numFmtId="11"/><xf numFmtId="166"/></cellXfs></styleSheet>)";

// Cells refer to these entries by position from 0, so an entry put in the middle shifts the ones
// after it. Entry 4, for one, is a number held as text, which row 4 of the first sheet shows in
// the text format.
constexpr std::string_view kSharedStrings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">)"
    R"(<si><t>Virtual_Name</t></si><si><t xml:space="preserve"> vs_1 </t></si>)"
    R"(<si><r><t>rich</t></r><r><rPr><b/></rPr><t>_x0041_run</t></r><rPh><t>ph</t></rPh></si>)"
    R"(<si><t></t></si><si><t>12.5</t></si></sst>)";

// A cell's s counts the cell formats from 0: E2 has s="2", the third xf, so 0.12345 goes with
// format 164, 0.000%, which makes it 12.345%. Row 3 is absent, and in row 4 only the last cell,
// XFD4, names its place, the 16,384th and last column. Its 150 meets the "greater than 100"
// condition of format 166; the -7 before it does not.
constexpr std::string_view kSheet1 =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"
    R"(<row r="2"><c r="A2" t="inlineStr"><is><t>inline</t></is></c><c r="B2" t="b"><v>1</v></c>)"
    R"(<c r="C2" t="str"><f>A1</f><v>formula</v></c><c r="D2" s="1"><v>45000.5</v></c>)"
    R"(<c r="E2" s="2"><v>0.12345</v></c><c r="F2" s="3"><v>45000.123456</v></c></row>)"
    R"(<row r="4"><c s="4"><v>1E-3</v></c><c s="5"><v>-2.5</v></c><c s="6" t="s"><v>4</v></c>)"
    R"(<c s="7"><v>3.14159</v></c><c s="8"><v>123456789</v></c><c s="9"><v>-7</v></c>)"
    R"(<c r="XFD4" s="9"><v>150</v></c></row></sheetData></worksheet>)";

constexpr std::string_view kSheet2 =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
    R"(<row><c><v>1</v></c><c t="e"><v>#N/A</v></c></row></sheetData></worksheet>)";

}  // namespace

test::WorkbookBuilder DefaultWorkbook() {
  // Every part is given whole, so the builder's own defaults are all
  // replaced.
  test::WorkbookBuilder book;
  book.SetPart("[Content_Types].xml", std::string(kContentTypes));
  book.SetPart("_rels/.rels", std::string(kPackageRelationships));
  book.SetPart("xl/workbook.xml", std::string(kWorkbook));
  book.SetPart("xl/_rels/workbook.xml.rels", std::string(kWorkbookRelationships));
  book.SetPart("xl/styles.xml", std::string(kStyles));
  book.SetPart("xl/sharedStrings.xml", std::string(kSharedStrings));
  book.SetPart("xl/worksheets/sheet1.xml", std::string(kSheet1));
  book.SetPart("xl/worksheets/sheet2.xml", std::string(kSheet2));
  return book;
}

MemoryFile::MemoryFile(std::string_view bytes) {
  fd_ = ::memfd_create("ltm-fuzz-workbook", MFD_CLOEXEC);
  if (fd_ < 0) return;
  size_t written = 0;
  // A write may take fewer bytes than asked, so the next one starts where it stopped. A result of
  // zero or less leaves path_ empty, and the destructor still closes the descriptor. Empty input
  // skips the loop and gives a path to an empty file.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
  // Set last, so a path that is not empty means the whole input was written. Opening it starts at
  // offset 0, though the writes have left fd_ at the end.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

// The descriptor number may be reused after this, so a copy of the path must not outlive the
// object.
MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace fuzz
