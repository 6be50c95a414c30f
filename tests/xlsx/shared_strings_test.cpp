/*
 * Checks the decoding of _xHHHH_ escapes and the parsing of a shared-string part into a table of
 * plain texts. The parser reads from an archive entry, so the helper packs the XML into a
 * one-entry zip, opens it and hands over the entry's reader. Items that were complete before a
 * failure stay in the table, and the helper returns them along with the failure text.
 */
#include "xlsx/shared_strings.h"

#include <gtest/gtest.h>

#include "support/workbook_builder.h"
#include "xlsx/item_text.h"

namespace xlsx {
namespace {

// An escape needs exactly four hexadecimal digits and its closing underscore. In "_x005F_x0041_"
// the first seven characters become "_" and scanning goes on after them, so the remaining "x0041_"
// has no opening underscore and stays. A lone surrogate such as D800 is no character and is left
// as written.
TEST(SharedStrings, DecodesEscapes) {
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  } cases[] = {
      {"none", "plain text", "plain text"},
      {"carriage return", "a_x000D_b", "a\rb"},
      {"underscore", "_x005F_", "_"},
      {"escaped escape stays literal", "_x005F_x0041_", "_x0041_"},
      {"lower-case digits", "_x00e9_", "\xC3\xA9"},
      {"three-byte character", "_x20AC_", "\xE2\x82\xAC"},
      {"two in a row", "_x0041__x0042_", "AB"},
      {"not hexadecimal", "_x00G1_", "_x00G1_"},
      {"too short", "_x41_", "_x41_"},
      {"no closing underscore", "_x0041", "_x0041"},
      {"surrogate stays", "_xD800_", "_xD800_"},
      {"underscores around", "__x0041__", "_A_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix shows that decoding appends to the output and does not replace it.
    std::string out = "pre:";
    AppendDecodingEscapes(c.input, out);
    EXPECT_EQ(out, std::string("pre:") + c.want);
  }
}

// Parses a shared-string part made of `items`; returns the table's texts.
std::vector<std::string> Parse(const std::string& part, std::string* failure = nullptr) {
  std::string zip = test::BuildZip({test::NamedPart("s.xml", part)});
  base::Result<Archive> archive = Archive::Open(zip);
  EXPECT_TRUE(archive.ok());
  base::Result<EntryReader> reader = archive->Reader(archive->entries()[0]);
  SharedStrings table;
  base::Status status = ParseSharedStrings(*reader, table);
  // The texts are collected below even when parsing failed; a caller that cares about the outcome
  // passes `failure`, which is empty on success.
  if (failure != nullptr) *failure = status.ok() ? "" : status.error().message();
  std::vector<std::string> texts;
  for (size_t i = 0; i < table.size(); ++i) texts.emplace_back(table.Item(i));
  return texts;
}

TEST(SharedStrings, ItemTexts) {
  std::vector<std::string> items = {
      "<t>plain</t>",
      "<t xml:space=\"preserve\">  blanks and\nline  </t>",
      "<r><rPr><b/></rPr><t>rich </t></r><r><t>runs</t></r>",
      "<t>ignored beside runs</t><r><t>run</t></r>",
      "<r><rPr/></r><r><t>only text</t></r>",
      "<t>base</t><rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh><phoneticPr fontId=\"1\"/>",
      "<r><t>a</t></r><rPh><t>PH</t></rPh><r><t>b</t></r>",
      "",
      "<t>x_x000D_y</t>",
      "<t>&lt;tag&gt; &amp; &#x263A;</t>",
      "<t>a\r\nb</t>",
  };
  // Once an item has runs, its direct text is ignored, and phonetic text is dropped wherever it
  // stands. An item without text still yields an empty string, since cells refer to items by
  // index. A literal CR LF becomes LF, as XML line ends do, while the escaped carriage return is
  // decoded later and survives.
  std::vector<std::string> want = {
      "plain", "  blanks and\nline  ", "rich runs", "run", "only text", "base", "ab", "",
      "x\ry", "<tag> & \xE2\x98\xBA", "a\nb"};
  std::string failure;
  EXPECT_EQ(Parse(test::SharedStringsXml(items), &failure), want);
  EXPECT_EQ(failure, "");
}

// The Strict form of the format uses another namespace address, and it must give the same texts,
// including the joining of runs "t" and "wo".
TEST(SharedStrings, StrictNamespaceReadsAlike) {
  std::string part =
      "<sst xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><si><t>one</t></si>"
      "<si><r><t>t</t></r><r><t>wo</t></r></si></sst>";
  EXPECT_EQ(Parse(part), (std::vector<std::string>{"one", "two"}));
}

TEST(SharedStrings, DamagedPartKeepsCompletedItems) {
  std::string part = test::SharedStringsXml({"<t>first</t>", "<t>second</t>"});
  // The text ends after "sec", so the second item is never closed and must not appear, not even in
  // part.
  part.resize(part.find("second") + 3);  // cut inside the second item
  std::string failure;
  EXPECT_EQ(Parse(part, &failure), (std::vector<std::string>{"first"}));
  // Only the presence of a failure is checked, not its wording.
  EXPECT_NE(failure, "");
}

}  // namespace
}  // namespace xlsx
