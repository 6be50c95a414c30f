/*
 * Feeds small XML documents through XmlStream and compares the resulting events, flattened into
 * one string, with the expected text. Parse drives each run: it ties a Recorder to a stream, feeds
 * the input in pieces of a chosen size, and returns either the event log or the error message.
 * Varying the piece size checks that results don't depend on where the input is cut.
 */
#include "xlsx/xml/xml_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/workbook_builder.h"

namespace xlsx {
namespace {

// Writes every event as text: "<name a=v>", "</name>", "[text]" (adjacent
// text pieces joined).
class Recorder : public XmlHandler {
 public:
  explicit Recorder(std::vector<std::string> attributes = {"r", "id", "t"})
      : attributes_(std::move(attributes)) {}
  void OnStart(std::string_view name, const XmlAttributes& attributes) override {
    // Pending text goes out first, so it lands in the log ahead of the tag that ended it.
    Flush();
    log += '<';
    log += name;
    // Follows the order of attributes_, not of the document, and skips absent names, so the output
    // is predictable.
    for (const std::string& a : attributes_) {
      if (auto v = attributes.Get(a)) log += " " + a + "=" + std::string(*v);
    }
    log += ">";
    // The tag is logged before stopping, so the stopping element still shows in the result. An
    // empty stop_at matches no element.
    if (stop_at == name) stream->Stop();
  }
  void OnEnd(std::string_view name) override {
    Flush();
    log += "</" + std::string(name) + ">";
  }
  // One run of text can arrive over several calls, so it is held until the next tag or the final
  // Flush.
  void OnText(std::string_view text) override { text_ += text; }
  void Flush() {
    if (!text_.empty()) log += "[" + text_ + "]";
    text_.clear();
  }

  std::string log;
  std::string stop_at;
  // Set after construction, because the stream's constructor needs the handler first; must be set
  // before a stop_at match.
  XmlStream* stream = nullptr;

 private:
  std::vector<std::string> attributes_;
  std::string text_;
};

// Parses `xml` in pieces of `chunk` bytes; returns the events or the failure.
std::string Parse(std::string_view xml, size_t chunk, std::string stop_at = "") {
  Recorder recorder;
  XmlStream stream(recorder);
  recorder.stream = &stream;
  recorder.stop_at = std::move(stop_at);
  // `chunk` must be above zero or the loop never advances. With 13 bytes and a chunk of 3, pieces
  // start at 0, 3, 6, 9 and 12, the last holding one byte. Empty input still gets one final Feed.
  for (size_t at = 0;; at += chunk) {
    std::string_view piece = at < xml.size() ? xml.substr(at, chunk) : std::string_view();
    bool last = at + chunk >= xml.size();
    base::Status status = stream.Feed(piece, last);
    // Events logged before the failure are dropped.
    if (!status.ok()) return "error: " + status.error().message();
    if (last) break;
  }
  recorder.Flush();
  return recorder.log;
}

TEST(XmlStream, EventsByLocalNameWhateverTheNamespace) {
  struct Case {
    const char* name;
    std::string xml;
    std::string want;
  } cases[] = {
      {"transitional",
       R"(<x:sheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<x:c r="A1" r:id="rId1">a&amp;b</x:c></x:sheet>)",
       "<sheet><c r=A1 id=rId1>[a&b]</c></sheet>"},
      {"strict",
       R"(<sheet xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main" )"
       R"(xmlns:r="http://purl.oclc.org/ooxml/officeDocument/relationships">)"
       R"(<c r="A1" r:id="rId1">a&amp;b</c></sheet>)",
       "<sheet><c r=A1 id=rId1>[a&b]</c></sheet>"},
      {"no namespace", R"(<sheet><c r="A1">&#x41;&#66;</c></sheet>)", "<sheet><c r=A1>[AB]</c></sheet>"},
      {"line ends normalised", "<t>a\r\nb\rc\n</t>", "<t>[a\nb\nc\n]</t>"},
      {"blanks kept", "<t>  two  </t>", "<t>[  two  ]</t>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.xml, c.xml.size()), c.want);
    // Single bytes split tags, character references and the \r\n pair across calls.
    EXPECT_EQ(Parse(c.xml, 1), c.want) << "fed a byte at a time";
  }
}

// Columns count from zero: in "<b></a>" the mismatched name sits at column 5. Positions run over
// the whole input, not the current 3-byte piece.
TEST(XmlStream, FaultsAreDescribed) {
  struct Case {
    const char* name;
    std::string xml;
    std::string want;
  } cases[] = {
      {"mismatched tag", "<a>\n<b></a>", "error: line 2, column 5: mismatched tag"},
      {"empty document", "", "error: line 1, column 0: no element found"},
      {"unclosed", "<a><b>", "error: line 1, column 6: no element found"},
      {"undefined entity", "<a>&nope;</a>", "error: line 1, column 3: undefined entity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.xml, 3), c.want);
  }
}

TEST(XmlStream, EntitiesAreNeverExpanded) {
  test::TempDir dir;
  std::string secret = dir.Write("secret.txt", "SECRET");
  struct Case {
    const char* name;
    std::string xml;
  } cases[] = {
      {"billion laughs",
       R"(<!DOCTYPE a [<!ENTITY l0 "ha"><!ENTITY l1 "&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;">)"
       R"(<!ENTITY l2 "&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;">]><a>&l2;</a>)"},
      {"external entity",
       "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>"},
      {"parameter entity",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = Parse(c.xml, c.xml.size());
    EXPECT_EQ(got.find("SECRET"), std::string::npos) << got;
    // One expanded &l1; would already give "haha".
    EXPECT_EQ(got.find("haha"), std::string::npos) << got;
    EXPECT_EQ(got.rfind("error: ", 0), 0u) << got;
  }
}

// The unclosed <broken> would be an error if parsing went on. With 2-byte pieces, Parse keeps
// calling Feed after the stop, and those calls must succeed too.
TEST(XmlStream, StopEndsEventsWithoutFailure) {
  std::string xml = "<a><b>1</b><stop/><c>2</c><broken></a>";
  EXPECT_EQ(Parse(xml, xml.size(), "stop"), "<a><b>[1]</b><stop>");
  EXPECT_EQ(Parse(xml, 2, "stop"), "<a><b>[1]</b><stop>");
}

}  // namespace
}  // namespace xlsx
