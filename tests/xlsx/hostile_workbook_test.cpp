// Workbooks built to hurt the reader: archives that inflate past what they
// declare, XML that declares entities or nests a million levels deep, cells
// at and past the sheet's edges, and paths that are links, FIFOs or devices.
// Whatever the input, the reader must end with a failure text or with Rows,
// in time that follows the input's size and memory that follows the Rows.
// The time bounds catch work that runs away with its input (a quadratic walk,
// an expansion), so they are on the CPU time the reading takes: other work on
// the machine does not move them. Only the hang guards (a FIFO, a child that
// must end) count wall time, since a blocked read takes none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/numbered.h"
#include "xlsx/read_sheet.h"

namespace xlsx {
namespace {

using test::WorkbookBuilder;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr long kMiB = 1024;  // in KiB, the unit of /proc/self/status

// A sanitizer's allocator keeps freed memory aside and adds its own, so peak
// memory says nothing there; and checked or unoptimised code runs slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
#ifdef NDEBUG
constexpr double kSlower = kSanitized ? 5 : 1;
#else
constexpr double kSlower = kSanitized ? 8 : 3;
#endif

std::string Row(std::string_view r, std::string_view cells) {
  return "<row r=\"" + std::string(r) + "\">" + std::string(cells) + "</row>";
}
std::string N(std::string_view ref, std::string_view value) {
  return "<c r=\"" + std::string(ref) + "\"><v>" + std::string(value) + "</v></c>";
}
std::string Inline(std::string_view ref, std::string_view text) {
  return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is><t>" + std::string(text) +
         "</t></is></c>";
}

// A field of /proc/self/status in KiB, or -1.
long StatusKib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

// The CPU time (user and system) this thread has used so far, in seconds:
// the reader runs on the calling thread.
double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What `work` cost: CPU time, and how far the peak resident memory rose
// above the memory in use before it (-1 when the peak cannot be reset).
struct Cost {
  double cpu_seconds = 0;
  long peak_growth_kib = -1;
};

Cost Measure(const std::function<void()>& work) {
  // Freed memory that the allocator still holds would be reused unseen.
  malloc_trim(0);
  bool reset = false;
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets the peak (VmHWM) to the current resident size
    clear.flush();
    reset = static_cast<bool>(clear);
  }
  long before = StatusKib("VmRSS");
  const double start = ThreadCpuSeconds();
  work();
  Cost cost;
  cost.cpu_seconds = ThreadCpuSeconds() - start;
  long peak = StatusKib("VmHWM");
  if (reset && before >= 0 && peak >= 0) cost.peak_growth_kib = peak - before;
  return cost;
}

#define EXPECT_PEAK_BELOW(cost, kib)                                           \
  do {                                                                         \
    if (kSanitized) {                                                          \
    } else if ((cost).peak_growth_kib < 0) {                                   \
      ADD_FAILURE() << "the peak memory cannot be measured here";              \
    } else {                                                                   \
      EXPECT_LT((cost).peak_growth_kib, (kib)) << "peak memory growth in KiB"; \
    }                                                                          \
  } while (0)

// Runs `work` in a child process and gives what it wrote to its pipe, or
// nothing when it did not end within `limit` (it is then killed). Used where
// a hang or an exhausted memory must not take the test run with it. The limit
// is wall time: a child blocked in a read uses no CPU at all.
std::optional<std::string> InChild(const std::function<std::string()>& work,
                                   std::chrono::seconds limit) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string out = work();
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string got;
  Clock::time_point deadline = Clock::now() + limit;
  int status = 0;
  bool ended = false;
  while (Clock::now() < deadline) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(fds[0]);
    return std::nullopt;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  return got;
}

// The open's failure text, or "rows: " and the Rows of Sheet1 as "a|b;c".
std::string OpenAndDescribe(const std::string& path) {
  RecordingReporter reporter;
  base::Result<std::unique_ptr<Workbook>> book = Workbook::Open(path, reporter);
  if (!book.ok()) return book.error().message();
  Rows rows;
  base::Status read = (*book)->ReadRows("Sheet1", rows);
  if (!read.ok()) return read.error().message();
  std::string out = "rows: ";
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k != 0) out += ';';
    for (size_t i = 0; i < rows.RowSize(k); ++i) {
      if (i != 0) out += '|';
      out += rows.Cell(k, i);
    }
  }
  return out;
}

std::string OneSheetWorkbook(std::string sheet_data) {
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", std::move(sheet_data));
  return builder.Build();
}

// Everything a read gave, to search for content that must not be there.
std::string Everything(const SheetRead& got) {
  std::string all = got.failure;
  for (const auto& row : got.rows) {
    for (const std::string& cell : row) all += "\n" + cell;
  }
  for (const std::string& w : got.warnings) all += "\n" + w;
  return all;
}

TEST(HostileWorkbook, EntriesThatInflatePastTheirDeclaredSizeFailTheOpen) {
  struct Case {
    const char* name;
    std::string part;
    size_t content_size;
    uint64_t declared;
    bool zip64;
  } cases[] = {
      {"worksheet declares 100 bytes", "xl/worksheets/sheet1.xml", 8 << 20, 100, false},
      {"shared strings declare nothing", "xl/sharedStrings.xml", 8 << 20, 0, false},
      {"picture declares 1 KiB, holds 64 MiB", "xl/media/image1.png", 64 << 20, 1024, false},
      {"ZIP64 sizes declare 10 bytes", "xl/styles.xml", 8 << 20, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbookBuilder builder;
    builder.AddSheet("Sheet1", Row("1", N("A1", "1")));
    std::vector<test::ZipPart> parts = builder.Parts();
    test::ZipPart bomb = test::NamedPart(c.part, std::string(c.content_size, '<'));
    bomb.declared_size = c.declared;
    bomb.zip64 = c.zip64;
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [&](const test::ZipPart& p) { return p.name == c.part; }),
                parts.end());
    parts.push_back(bomb);
    std::string bytes = test::BuildZip(parts);
    SheetRead got;
    Cost cost = Measure([&] { got = ReadSheet(bytes); });
    EXPECT_EQ(got.failure, "zip: not a valid zip file");
    EXPECT_EQ(got.rows, Table{});
    EXPECT_LT(cost.cpu_seconds, 5.0 * kSlower);
    EXPECT_PEAK_BELOW(cost, 16 * kMiB);
  }
}

TEST(HostileWorkbook, DeclaredSizesPastTheLimitFailBeforeAnythingIsUnpacked) {
  const std::string limit_text = "unzip size exceeds the 16777216000 bytes limit";
  auto with = [](std::vector<uint64_t> declared) {
    WorkbookBuilder builder;
    builder.AddSheet("Sheet1", Row("1", N("A1", "1")));
    std::vector<test::ZipPart> parts = builder.Parts();
    for (size_t i = 0; i < declared.size(); ++i) {
      // A few real bytes each: unpacking any of them would fail otherwise.
      test::ZipPart part = test::NamedPart("xl/media/big" + std::to_string(i) + ".bin", "tiny");
      part.declared_size = declared[i];
      part.zip64 = true;
      parts.push_back(part);
    }
    return test::BuildZip(parts);
  };
  const uint64_t four_gib = uint64_t{4} << 30;
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"one entry of a terabyte", with({uint64_t{1} << 40}), limit_text},
      {"four entries of 4 GiB each", with({four_gib, four_gib, four_gib, four_gib}), limit_text},
      {"a total near 2 to the 64", with({~uint64_t{0} - 10, 20}), limit_text},
      // At the limit the sizes pass, and unpacking finds the content short.
      {"other parts plus entries up to the limit, not over",
       with({kUnzipSizeLimit / 2, kUnzipSizeLimit / 2 - 100000}), "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRead got;
    Cost cost = Measure([&] { got = ReadSheet(c.bytes); });
    EXPECT_EQ(got.failure, c.want);
    EXPECT_LT(cost.cpu_seconds, 2.0 * kSlower);
    EXPECT_PEAK_BELOW(cost, 16 * kMiB);
  }
}

TEST(HostileWorkbook, LargeHonestEntriesAreUnpackedInBoundedMemory) {
  // 32 MiB of zeros in a picture (about 32 KiB packed), and a worksheet
  // whose rows are 32 MiB of blanks apart: both are read through, neither
  // is held whole.
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", Row("1", Inline("A1", "first")) + std::string(32 << 20, ' ') +
                                 Row("2", Inline("A2", "second")));
  builder.SetPart("xl/media/image1.bin", std::string(32 << 20, '\0'));
  std::string bytes = builder.Build();
  EXPECT_LT(bytes.size(), 1u << 20);
  SheetRead got;
  Cost cost = Measure([&] { got = ReadSheet(bytes); });
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(got.rows, (Table{{"first"}, {"second"}}));
  EXPECT_LT(cost.cpu_seconds, 10.0 * kSlower);
  EXPECT_PEAK_BELOW(cost, 16 * kMiB);
}

// The usual parts of a workbook whose Sheet1 shows, in its first row, a
// shared string, an inline string and a number under a custom format.
WorkbookBuilder BaseWorkbook() {
  WorkbookBuilder builder;
  builder.AddSheet("Sheet1", Row("1", "<c r=\"A1\" t=\"s\"><v>0</v></c>" + Inline("B1", "inline") +
                                          "<c r=\"C1\" s=\"1\"><v>44927</v></c>"));
  builder.SharedStrings({"<t>zero</t>"});
  builder.Styles(test::StylesXml({0, 164}, {{164, "yyyy-mm-dd"}}));
  builder.SetPart("xl/calcChain.xml", std::string(kDeclaration) + "<calcChain xmlns=\"" +
                                          std::string(test::kMainNamespace) +
                                          "\"><c r=\"A1\" i=\"1\"/></calcChain>");
  builder.SetPart("xl/theme/theme1.xml",
                  std::string(kDeclaration) +
                      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                      "name=\"Office\"><a:themeElements/></a:theme>");
  return builder;
}
const Table kBaseRows = {{"zero", "inline", "2023-01-01"}};

// A part of the base workbook as a template: `%D` stands where a document
// type declaration may go, `%R` where an entity reference would put its
// text into a cell, a sheet name or a format.
struct PartTemplate {
  const char* name;
  std::string xml;
  const char* warning_prefix;  // nullptr: a damaged part gives no line
};

std::vector<PartTemplate> PartTemplates() {
  const std::string main = std::string(test::kMainNamespace);
  const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string doc_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Note>%R</Note></Types>",
       "xml decode error: "},
      {"_rels/.rels",
       "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + doc_rel +
           "/officeDocument\" Target=\"xl/workbook.xml\"/><Note>%R</Note></Relationships>",
       "xml decode error: "},
      {"xl/workbook.xml",
       "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + doc_rel +
           "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
           "<sheet name=\"%R\" sheetId=\"2\" r:id=\"rId1\"/></sheets></workbook>",
       "xml decode error: "},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + doc_rel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Note>%R</Note></Relationships>",
       "xml decode error: "},
      {"xl/styles.xml",
       "<styleSheet xmlns=\"" + main +
           "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
           "formatCode=\"&quot;%R&quot;\"/></numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
           "<xf numFmtId=\"164\"/></cellXfs></styleSheet>",
       "xml decode error: "},
      {"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\"><si><t>%R</t></si></sst>",
       "xml decode error: "},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"" + main +
           "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
           "<is><t>%R</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>plain</t></is></c></row>"
           "</sheetData></worksheet>",
       nullptr},
      {"xl/calcChain.xml", "<calcChain xmlns=\"" + main + "\"><c r=\"A1\" i=\"1\"/>%R</calcChain>",
       "xml decode error: "},
      {"xl/theme/theme1.xml",
       "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"t\">"
       "<a:themeElements>%R</a:themeElements></a:theme>",
       "xml decoder error: "},
  };
}

std::string Fill(std::string xml, std::string_view doctype, std::string_view reference) {
  for (size_t at; (at = xml.find("%R")) != std::string::npos;) xml.replace(at, 2, reference);
  return std::string(doctype) + xml;
}

TEST(HostileWorkbook, EntitiesAreNeverExpandedInAnyPart) {
  test::TempDir dir;
  std::string secret = dir.Write("secret.txt", "SECRET-CONTENT");
  std::string laughs = "<!DOCTYPE x [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]>";
  std::string no_standalone = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  struct Payload {
    const char* name;
    std::string doctype;
    const char* reference;
    bool refused;  // the part is refused as malformed
  } payloads[] = {
      {"billion laughs", std::string(kDeclaration) + laughs, "&l9;", true},
      {"external entity to a file",
       std::string(kDeclaration) + "<!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + secret + "\">]>",
       "&e;", true},
      {"external entity to /etc/passwd",
       std::string(kDeclaration) + "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>",
       "&e;", true},
      {"parameter entity",
       std::string(kDeclaration) + "<!DOCTYPE x [<!ENTITY % p SYSTEM \"file://" + secret +
           "\"> %p;]>",
       "&e;", true},
      // An external document type is never fetched; its entities stay
      // unknown and add nothing.
      {"external document type", no_standalone + "<!DOCTYPE x SYSTEM \"file:///etc/passwd\">",
       "&e;", false},
  };
  const double start = ThreadCpuSeconds();
  int reads = 0;
  for (const PartTemplate& part : PartTemplates()) {
    for (const Payload& payload : payloads) {
      SCOPED_TRACE(std::string(part.name) + ": " + payload.name);
      WorkbookBuilder builder = BaseWorkbook();
      builder.SetPart(part.name, Fill(part.xml, payload.doctype, payload.reference));
      SheetRead got = ReadSheet(builder.Build());
      ++reads;
      std::string all = Everything(got);
      EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
      EXPECT_EQ(all.find("root:"), std::string::npos) << all;
      EXPECT_EQ(all.find("lollol"), std::string::npos) << all;
      if (payload.refused && part.warning_prefix != nullptr) {
        ASSERT_EQ(got.warnings.size(), 1u);
        EXPECT_EQ(got.warnings[0].rfind(part.warning_prefix, 0), 0u) << got.warnings[0];
      } else {
        EXPECT_EQ(got.warnings, std::vector<std::string>{});
      }
      if (std::string_view(part.name) == "xl/worksheets/sheet1.xml") {
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.rows, (payload.refused ? Table{} : Table{{"", "plain"}}))
            << "no text, never the file's";
      }
    }
  }
  EXPECT_EQ(reads, 45);
  EXPECT_LT(ThreadCpuSeconds() - start, 10.0 * kSlower) << "CPU seconds";
}

// Elements opened `depth` times and closed again.
std::string Nest(int depth) {
  std::string xml;
  xml.reserve(7 * static_cast<size_t>(depth));
  for (int i = 0; i < depth; ++i) xml += "<x>";
  for (int i = 0; i < depth; ++i) xml += "</x>";
  return xml;
}

// Records whether a document parsed, and its fault.
class NoHandler : public XmlHandler {
 public:
  void OnStart(std::string_view, const XmlAttributes&) override { ++elements; }
  void OnEnd(std::string_view) override {}
  int elements = 0;
};

TEST(HostileWorkbook, NestingBeyondTenThousandLevelsIsAFault) {
  struct Case {
    const char* name;
    std::string xml;
    std::string want;  // the fault, or empty
  } cases[] = {
      {"10,000 levels", Nest(10000), ""},
      {"10,001 levels", Nest(10001), "line 1, column 30003: elements nested too deeply"},
      {"10,000 levels twice", "<r>" + Nest(9999) + Nest(9999) + "</r>", ""},
      {"a million levels", Nest(1000000), "line 1, column 30003: elements nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoHandler handler;
    XmlStream stream(handler);
    base::Status status = stream.Feed(c.xml, true);
    EXPECT_EQ(status.ok() ? "" : status.error().message(), c.want);
    EXPECT_LE(handler.elements, 20000);
  }
}

TEST(HostileWorkbook, DeeplyNestedElements) {
  // A million levels, about 7 MB of tags that pack into a few KiB: the part
  // is faulty at level 10,001, in time and memory that do not follow the
  // depth.
  const std::string nest = Nest(1000000);
  const std::string main = std::string(test::kMainNamespace);
  struct Case {
    const char* name;
    std::string part;  // empty: the worksheet
    std::string xml;
    Table want;
    std::vector<std::string> warnings;  // their beginnings
  } cases[] = {
      // In the worksheet, the fault ends the building there.
      {"between rows",
       "",
       Row("1", Inline("A1", "a")) + nest + Row("2", Inline("A2", "b")),
       {{"a"}},
       {}},
      {"inside an inline string",
       "",
       Row("1", N("A1", "1") + "<c r=\"B1\" t=\"inlineStr\"><is><t>a</t>" + nest + "</is></c>" +
                    N("C1", "3")),
       {{"1"}},
       {}},
      // Other parts keep what came before the fault.
      {"inside a shared-string item",
       "xl/sharedStrings.xml",
       std::string(kDeclaration) + "<sst xmlns=\"" + main + "\"><si><t>zero</t></si><si>" + nest +
           "</si></sst>",
       {{"zero", "1"}},
       {"xml decode error: "}},
      {"inside the sheet list",
       "xl/workbook.xml",
       std::string(kDeclaration) + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" +
           std::string(test::kRelationshipsNamespace) +
           "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>" + nest +
           "</sheets></workbook>",
       {{"zero", "1"}},
       {"xml decode error: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbookBuilder builder;
    builder.SharedStrings({"<t>zero</t>"});
    builder.AddSheet("Sheet1", c.part.empty() ? c.xml
                                              : Row("1",
                                                    "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                    "<c r=\"B1\" t=\"s\"><v>1</v></c>"));
    if (!c.part.empty()) builder.SetPart(c.part, c.xml);
    std::string bytes = builder.Build();
    EXPECT_LT(bytes.size(), 64u * 1024);
    SheetRead got;
    Cost cost = Measure([&] { got = ReadSheet(bytes); });
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.rows, c.want);
    ASSERT_EQ(got.warnings.size(), c.warnings.size());
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(got.warnings[i].rfind(c.warnings[i], 0), 0u) << got.warnings[i];
      EXPECT_TRUE(got.warnings[i].ends_with(": elements nested too deeply")) << got.warnings[i];
    }
    EXPECT_LT(cost.cpu_seconds, 2.0 * kSlower);
    EXPECT_PEAK_BELOW(cost, 16 * kMiB);
    std::printf("[ measure  ] %s: %.2f s CPU, peak +%ld KiB\n", c.name, cost.cpu_seconds,
                cost.peak_growth_kib);
  }
}

TEST(HostileWorkbook, LastCellOfTheSheetInATinyFile) {
  // Row 1,048,576 with a cell at XFD: the Rows are the sheet's full size,
  // the file is tiny, and the empty rows before it cost little each.
  std::string bytes = OneSheetWorkbook(Row("1048576", Inline("XFD1048576", "end")));
  EXPECT_LT(bytes.size(), 2048u);
  test::TempDir dir;
  std::string path = dir.Write("book.xlsx", bytes);
  RecordingReporter reporter;
  Rows rows;
  Cost cost = Measure([&] {
    auto book = Workbook::Open(path, reporter);
    ASSERT_TRUE(book.ok());
    ASSERT_TRUE((*book)->ReadRows("Sheet1", rows).ok());
  });
  ASSERT_EQ(rows.size(), 1048576u);
  EXPECT_EQ(rows.RowSize(0), 0u);
  EXPECT_EQ(rows.RowSize(1048574), 0u);
  ASSERT_EQ(rows.RowSize(1048575), 16384u);
  EXPECT_EQ(rows.Cell(1048575, 16383), "end");
  EXPECT_EQ(rows.Cell(1048575, 0), "");
  EXPECT_LT(cost.cpu_seconds, 5.0 * kSlower);
  EXPECT_PEAK_BELOW(cost, 64 * kMiB);
  std::printf("[ measure  ] 1048576 Rows: %.2f s CPU, peak +%ld KiB\n", cost.cpu_seconds,
              cost.peak_growth_kib);
}

TEST(HostileWorkbook, FarColumnsInManyRowsStaySmall) {
  // 100,000 Rows of 16,384 texts each, one of them not empty: a slot per
  // position would need gigabytes.
  constexpr int kRows = 100000;
  std::string data;
  for (int r = 1; r <= kRows; ++r) {
    std::string n = std::to_string(r);
    data += Row(n, N("XFD" + n, n));
  }
  std::string bytes = OneSheetWorkbook(data);
  test::TempDir dir;
  std::string path = dir.Write("book.xlsx", bytes);
  data.clear();
  data.shrink_to_fit();
  RecordingReporter reporter;
  Rows rows;
  Cost cost = Measure([&] {
    auto book = Workbook::Open(path, reporter);
    ASSERT_TRUE(book.ok());
    ASSERT_TRUE((*book)->ReadRows("Sheet1", rows).ok());
  });
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(rows.RowSize(kRows - 1), 16384u);
  EXPECT_EQ(rows.Cell(kRows - 1, 16383), std::to_string(kRows));
  EXPECT_EQ(rows.Cell(0, 16383), "1");
  EXPECT_LT(cost.cpu_seconds, 10.0 * kSlower);
  EXPECT_PEAK_BELOW(cost, 64 * kMiB);
  std::printf("[ measure  ] %d far Rows: %.2f s CPU, peak +%ld KiB\n", kRows, cost.cpu_seconds,
              cost.peak_growth_kib);
}

TEST(HostileWorkbook, RowNumbersAndCellReferencesOutOfRange) {
  const std::string two_rows = Row("1", N("A1", "1")) + Row("2", N("A2", "2"));
  struct Case {
    const char* name;
    std::string sheet_data;
    Table want;
  } cases[] = {
      // A row number outside the sheet ends the building like one that is
      // not a number: the Row being built is lost, and no empty Rows are
      // made up to it.
      {"row 1048577", two_rows + Row("1048577", N("A1", "x")), {{"1"}}},
      {"row 99999999999", two_rows + Row("99999999999", N("A1", "x")), {{"1"}}},
      {"row past 64 bits", two_rows + Row("99999999999999999999999", N("A1", "x")), {{"1"}}},
      {"row -1", two_rows + Row("-1", N("A1", "x")), {{"1"}}},
      {"row without r after the last row of the sheet",
       Row("1", N("A1", "1")) + Row("1048576", N("A1", "x")) + "<row>" + N("A1", "y") + "</row>",
       {{"1"}}},
      {"row 0 after the last row of the sheet",
       Row("1", N("A1", "1")) + Row("1048576", N("A1", "x")) + Row("0", N("A1", "y")),
       {{"1"}}},
      {"row 1048576 without placed cells is cut",
       two_rows + Row("1048576", "<c r=\"A1\" s=\"0\"/>"),
       {{"1"}, {"2"}}},
      // A cell reference outside the sheet loses its Row.
      {"reference row past 32 bits", two_rows + Row("3", N("A99999999999", "x")), {{"1"}, {"2"}}},
      {"reference column past 64 bits",
       two_rows + Row("3", N("ZZZZZZZZZZZZZZZZ3", "x")),
       {{"1"}, {"2"}}},
      {"reference $A$0", two_rows + Row("3", N("$A$0", "x")), {{"1"}, {"2"}}},
      {"reference with a sign", two_rows + Row("3", N("A-3", "x")), {{"1"}, {"2"}}},
      {"reference with a blank", two_rows + Row("3", N("A 3", "x")), {{"1"}, {"2"}}},
      {"reference with a full-width letter",
       two_rows + Row("3", N("\xEF\xBC\xA1"
                             "3",
                             "x")),
       {{"1"}, {"2"}}},
      {"reference of letters only", two_rows + Row("3", N("XFD", "x")), {{"1"}, {"2"}}},
      {"cell without r past XFD in the last row",
       two_rows + Row("1048576", N("XFD1048576", "x") + "<c><v>y</v></c>"),
       {{"1"}, {"2"}}},
      // Inside the sheet, however it is written.
      {"reference with signs everywhere", two_rows + Row("3", N("$$X$F$D$3", "x")),
       [] {
         Table t = {{"1"}, {"2"}, std::vector<std::string>(16384)};
         t[2][16383] = "x";
         return t;
       }()},
      {"reference row with leading zeros",
       two_rows + Row("3", N("B0003", "x")),
       {{"1"}, {"2"}, {"", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRead got;
    Cost cost = Measure([&] { got = ReadSheetData(c.sheet_data); });
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.rows, c.want);
    EXPECT_LT(cost.cpu_seconds, 2.0 * kSlower);
    EXPECT_PEAK_BELOW(cost, 48 * kMiB);
  }
}

std::string SharedCell(std::string_view stored) {
  return Row("1", "<c r=\"A1\" t=\"s\"><v>" + std::string(stored) + "</v></c>");
}

TEST(HostileWorkbook, SharedStringIndexOutOfRange) {
  // An index outside the table gives the stored value; one that is not a
  // decimal integer counts as 0.
  struct Case {
    const char* stored;
    const char* want;
  } cases[] = {
      {"2", "2"},
      {"2147483648", "2147483648"},
      {"4294967296", "4294967296"},  // item 0 if cut to 32 bits
      {"4294967297", "4294967297"},  // item 1 if cut to 32 bits
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-1", "-1"},
      {"1", "one"},
      {"not a number", "zero"},
      {"1.5", "zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SheetRead got = ReadSheetData(SharedCell(c.stored), {"<t>zero</t>", "<t>one</t>"});
    EXPECT_EQ(got.rows, (Table{{c.want}}));
  }
}

// Integers too large for 64 bits are still decimal integers, and outside the
// table: they must not count as 0 and show item 0, another cell's text.
TEST(HostileWorkbook, SharedStringIndexPast64Bits) {
  for (const char* stored : {"18446744073709551617", "99999999999999999999999",
                             "-99999999999999999999999", "+99999999999999999999999"}) {
    SCOPED_TRACE(stored);
    SheetRead got = ReadSheetData(SharedCell(stored), {"<t>zero</t>", "<t>one</t>"});
    EXPECT_EQ(got.rows, (Table{{stored}}));
  }
}

TEST(HostileWorkbook, NumbersADoubleCannotHoldStayAsStored) {
  // Cell formats: 0 General, 1 id 1 ("0"), 2 id 2 ("0.00"), 3 id 10
  // ("0.00%"), 4 id 14 (date), 5 id 22 (date and time), 6 the workbook's own
  // scientific code, 7 its own date code.
  const std::string styles =
      test::StylesXml({0, 1, 2, 10, 14, 22, 164, 165}, {{164, "0.00E+00"}, {165, "yyyy-mm-dd"}});
  int checked = 0;
  for (const char* stored : {"1e999", "-1e999", "1E+400", "NaN", "nan", "inf", "-inf", "Infinity",
                             "-Infinity", "1e-400", "0x1p3"}) {
    for (int style = 0; style <= 7; ++style) {
      SCOPED_TRACE(std::string(stored) + " under cell format " + std::to_string(style));
      std::string cell =
          "<c r=\"A1\" s=\"" + std::to_string(style) + "\"><v>" + stored + "</v></c>";
      SheetRead got = ReadSheetData(Row("1", cell), {}, styles);
      EXPECT_EQ(got.rows, (Table{{stored}}));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 88);
}

TEST(HostileWorkbook, ExtremeFiniteNumbersGiveNumberTexts) {
  // Values a double holds but a date or an integer cannot: every format
  // gives some text, never one of a value that is not a number.
  const std::string styles = test::StylesXml({0, 1, 2, 10, 14, 22, 164, 165},
                                             {{164, "0.00E+00"}, {165, "yyyy-mm-dd hh:mm"}});
  for (const char* stored : {"1.7976931348623157e308", "-1.7976931348623157e308", "4.9e-324",
                             "2958466", "2958465.9999999", "1e15", "-0", "9.2233720368547758e18"}) {
    for (int style = 0; style <= 7; ++style) {
      SCOPED_TRACE(std::string(stored) + " under cell format " + std::to_string(style));
      std::string cell =
          "<c r=\"A1\" s=\"" + std::to_string(style) + "\"><v>" + stored + "</v></c>";
      SheetRead got = ReadSheetData(Row("1", cell), {}, styles);
      ASSERT_EQ(got.rows.size(), 1u);
      ASSERT_EQ(got.rows[0].size(), 1u);
      const std::string& text = got.rows[0][0];
      EXPECT_FALSE(text.empty());
      for (const char* bad : {"inf", "nan", "INF", "NAN"}) {
        EXPECT_EQ(text.find(bad), std::string::npos) << text;
      }
      EXPECT_LT(text.size(), 400u) << text;
    }
  }
  EXPECT_EQ(ReadSheetData(Row("1", N("A1", "-0"))).rows, (Table{{"-0"}}));
  EXPECT_EQ(ReadSheetData(Row("1", N("A1", "1.7976931348623157e308"))).rows,
            (Table{{"1.79769313486232E+308"}}));
}

TEST(HostileWorkbook, InvalidUtf8MakesItsPartMalformed) {
  // An XML part must be UTF-8 as it declares; a byte that is not is a fault
  // of the part like any other, and never reaches a text.
  const std::string main = std::string(test::kMainNamespace);
  {
    SCOPED_TRACE("in a worksheet cell");
    SheetRead got = ReadSheetData(
        Row("1", Inline("A1", "a1")) +
        Row("2", Inline("A2", "a2") + Inline("B2", "b\xFF\xFE") + Inline("C2", "c2")) +
        Row("3", Inline("A3", "a3")));
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.rows, (Table{{"a1"}, {"a2"}})) << "the building ends at the fault";
    EXPECT_EQ(got.warnings, std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("in a sheet name");
    WorkbookBuilder builder;
    builder.AddSheet("Sheet1", Row("1", Inline("A1", "a1")));
    builder.AddSheet("Bad\xC3(", Row("1", Inline("A1", "bad")));
    test::TempDir dir;
    RecordingReporter reporter;
    auto book = Workbook::Open(dir.Write("b.xlsx", builder.Build()), reporter);
    ASSERT_TRUE(book.ok());
    EXPECT_EQ((*book)->SheetNames(), std::vector<std::string>{"Sheet1"});
    ASSERT_EQ(reporter.warnings.size(), 1u);
    EXPECT_EQ(reporter.warnings[0].rfind("xml decode error: ", 0), 0u) << reporter.warnings[0];
    Rows rows;
    EXPECT_TRUE((*book)->ReadRows("Sheet1", rows).ok());
    EXPECT_EQ(TableOf(rows), (Table{{"a1"}}));
    base::Status missing = (*book)->ReadRows("Bad\xC3(", rows);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "sheet Bad\xC3( is not exist") << "the name as requested";
  }
  {
    SCOPED_TRACE("in a shared-string item");
    SheetRead got = ReadSheetData(Row("1",
                                      "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                                      "<c r=\"B1\" t=\"s\"><v>1</v></c>"),
                                  {"<t>zero</t>", "<t>\x80one</t>"});
    EXPECT_EQ(got.rows, (Table{{"zero", "1"}}));
    ASSERT_EQ(got.warnings.size(), 1u);
    EXPECT_EQ(got.warnings[0].rfind("xml decode error: ", 0), 0u) << got.warnings[0];
  }
  {
    SCOPED_TRACE("in the requested name");
    // 40 bytes, some not UTF-8: the failure shows them as they came.
    std::string name = "\xFF\xFE" + std::string(30, 'n') + "\xC3\x28/" + std::string(5, 'z');
    test::TempDir dir;
    RecordingReporter reporter;
    auto book =
        Workbook::Open(dir.Write("b.xlsx", OneSheetWorkbook(Row("1", N("A1", "1")))), reporter);
    ASSERT_TRUE(book.ok());
    Rows rows;
    base::Status status = (*book)->ReadRows(name, rows);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "sheet " + name + " is not exist");
  }
}

TEST(HostileWorkbook, ThousandsOfSheets) {
  constexpr int kSheets = 5000;
  WorkbookBuilder builder;
  for (int i = 1; i <= kSheets; ++i) {
    builder.AddSheet(test_support::Numbered("Sheet", i),
                     Row("1", Inline("A1", test_support::Numbered("s", i))));
  }
  std::string bytes = builder.Build();
  test::TempDir dir;
  std::string path = dir.Write("book.xlsx", bytes);
  RecordingReporter reporter;
  std::vector<Table> read;
  std::vector<std::string> names;
  Cost cost = Measure([&] {
    auto book = Workbook::Open(path, reporter);
    ASSERT_TRUE(book.ok());
    names = (*book)->SheetNames();
    for (const char* name : {"Sheet1", "Sheet2500", "Sheet5000"}) {
      Rows rows;
      ASSERT_TRUE((*book)->ReadRows(name, rows).ok());
      read.push_back(TableOf(rows));
    }
  });
  ASSERT_EQ(names.size(), static_cast<size_t>(kSheets));
  EXPECT_EQ(names.back(), "Sheet5000");
  EXPECT_EQ(read, (std::vector<Table>{{{"s1"}}, {{"s2500"}}, {{"s5000"}}}));
  EXPECT_EQ(reporter.warnings, std::vector<std::string>{});
  EXPECT_LT(cost.cpu_seconds, 10.0 * kSlower);
  EXPECT_PEAK_BELOW(cost, 64 * kMiB);
}

TEST(HostileWorkbook, SymbolicLinks) {
  test::TempDir dir;
  const std::string d = dir.path();
  std::string target = dir.Write("target.xlsx", OneSheetWorkbook(Row("1", Inline("A1", "linked"))));
  ASSERT_EQ(symlink(target.c_str(), (d + "/link.xlsx").c_str()), 0);
  ASSERT_EQ(symlink((d + "/link.xlsx").c_str(), (d + "/chain.xlsx").c_str()), 0);
  ASSERT_EQ(symlink((d + "/gone.xlsx").c_str(), (d + "/dangling.xlsx").c_str()), 0);
  ASSERT_EQ(symlink((d + "/loop_b.xlsx").c_str(), (d + "/loop_a.xlsx").c_str()), 0);
  ASSERT_EQ(symlink((d + "/loop_a.xlsx").c_str(), (d + "/loop_b.xlsx").c_str()), 0);
  ASSERT_EQ(symlink(d.c_str(), (d + "/dir.xlsx").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  } cases[] = {
      {"link to a workbook reads like it", d + "/link.xlsx", "rows: linked"},
      {"chain of links", d + "/chain.xlsx", "rows: linked"},
      {"dangling link names itself", d + "/dangling.xlsx",
       "open " + d + "/dangling.xlsx: no such file or directory"},
      {"loop of links", d + "/loop_a.xlsx",
       "open " + d + "/loop_a.xlsx: too many levels of symbolic links"},
      {"link to a directory", d + "/dir.xlsx", "read " + d + "/dir.xlsx: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenAndDescribe(c.path), c.want);
  }
}

TEST(HostileWorkbook, FifosAndDevicesNeverHang) {
  test::TempDir dir;
  const std::string fifo = dir.path() + "/fifo.xlsx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  } cases[] = {
      {"FIFO without a writer reads as empty", fifo, "zip: not a valid zip file"},
      {"/dev/null is empty", "/dev/null", "zip: not a valid zip file"},
      {"/dev/zero is not read forever", "/dev/zero", "read /dev/zero: file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> got = InChild([&] { return OpenAndDescribe(c.path); },
                                             std::chrono::seconds(static_cast<int>(20 * kSlower)));
    ASSERT_TRUE(got.has_value()) << "the open did not end";
    EXPECT_EQ(*got, c.want);
  }
}

TEST(HostileWorkbook, FifoWithAWriterGivesWhatItSends) {
  test::TempDir dir;
  const std::string fifo = dir.path() + "/fifo.xlsx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes =
      OneSheetWorkbook(Row("1", Inline("A1", "piped")) + std::string(1 << 20, ' ') +
                       Row("2", Inline("A2", "through")));
  // A read end held open first lets the writer open without waiting, and
  // the reader finds a writer whenever it opens.
  int keep = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keep, 0);
  int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::thread writing([&] {
    size_t done = 0;
    // Wall time: the writer waits for room in the FIFO, which takes no CPU.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (done < bytes.size() && Clock::now() < deadline) {
      ssize_t n = write(writer, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    close(writer);
  });
  std::string got = OpenAndDescribe(fifo);
  writing.join();
  close(keep);
  EXPECT_EQ(got, "rows: piped;through");
}

}  // namespace
}  // namespace xlsx
