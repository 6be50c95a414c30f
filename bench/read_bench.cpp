// One measurement of reading a workbook, in a process of its own so that the
// peak memory (VmHWM) belongs to that measurement alone:
//
//   read_bench floor    FILE [ENTRY]   inflate ENTRY (default the first
//                                      worksheet) through a 64 KiB window
//                                      straight into expat, which tokenizes
//                                      it with empty handlers: nothing built
//   read_bench floor-ns FILE [ENTRY]   the same with expat's namespace
//                                      processing, as the reader parses
//   read_bench floor-all FILE          the floor of the worksheet and then
//                                      of xl/sharedStrings.xml, if any: all
//                                      the XML a reader of such a file must
//                                      tokenize
//   read_bench reader   FILE [SHEET]   xlsx::Workbook::Open + ReadRows of
//                                      all rows (default sheet "Sheet1")
//   read_bench check    FILE           the open's check that every entry
//                                      unpacks (Archive::CheckUnpacks)
//   read_bench check-inflating FILE    the same by inflating every entry to
//                                      its end, as the open once did
//   read_bench none                    nothing: the process's own footprint
//
// Prints one line of key=value pairs: wall and CPU seconds, peak memory,
// the file's size, and for the reader the Rows' count and text bytes. The
// work of each mode is a function whose name holds "MeasuredWork", so that
// callgrind --toggle-collect='*MeasuredWork*' counts it alone.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <expat.h>
#include <zlib.h>

#include "xlsx/package/zip.h"
#include "xlsx/reporter.h"
#include "xlsx/rows.h"
#include "xlsx/workbook.h"

namespace {

constexpr size_t kWindow = 64 * 1024;

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

bool ReadFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  bytes.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(in);
}

uint32_t U32(std::string_view b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);  // ZIP is little-endian, as is x86
  return v;
}
uint16_t U16(std::string_view b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// The deflated data of entry `name` (or of the first worksheet), found
// through the central directory; empty when there is none. Enough ZIP for
// the benchmark's own files (under 4 GiB), not a general reader.
std::string_view FindEntry(std::string_view zip, std::string_view name) {
  if (zip.size() < 22) return {};
  size_t eocd = zip.size() - 22;
  while (eocd > 0 && U32(zip, eocd) != 0x06054b50) --eocd;
  size_t at = U32(zip, eocd + 16);
  const size_t count = U16(zip, eocd + 10);
  for (size_t i = 0; i < count && at + 46 <= zip.size(); ++i) {
    const size_t name_len = U16(zip, at + 28);
    const size_t extra_len = U16(zip, at + 30);
    const size_t comment_len = U16(zip, at + 32);
    std::string_view entry = zip.substr(at + 46, name_len);
    const bool wanted = name.empty() ? entry.starts_with("xl/worksheets/sheet") : entry == name;
    if (wanted && U16(zip, at + 10) == 8) {
      const size_t local = U32(zip, at + 42);
      const size_t data = local + 30 + U16(zip, local + 26) + U16(zip, local + 28);
      return zip.substr(data);
    }
    at += 46 + name_len + extra_len + comment_len;
  }
  return {};
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

// Inflates `deflated` a window at a time into expat's own buffer and parses
// it. Returns the uncompressed size, or -1 on a fault.
long long Floor(std::string_view deflated, bool namespaces) {
  XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '\x01') : XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, NoStart, NoEnd);
  XML_SetCharacterDataHandler(parser, NoText);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return -1;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  long long total = 0;
  bool ok = true;
  for (;;) {
    char* buffer = static_cast<char*>(XML_GetBuffer(parser, kWindow));
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = kWindow;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      ok = false;
      break;
    }
    const size_t got = kWindow - z.avail_out;
    total += static_cast<long long>(got);
    const bool last = rc == Z_STREAM_END;
    if (XML_ParseBuffer(parser, static_cast<int>(got), last) != XML_STATUS_OK) {
      std::fprintf(stderr, "xml: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      ok = false;
      break;
    }
    if (last) break;
  }
  inflateEnd(&z);
  XML_ParserFree(parser);
  return ok ? total : -1;
}

class CountingReporter : public xlsx::Reporter {
 public:
  void Warn(std::string_view message) override {
    ++warnings;
    std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(message.size()), message.data());
  }
  int warnings = 0;
};

// The floor: the worksheet (or ENTRY), and with `all` the shared strings,
// inflated and tokenized. The uncompressed size, or -1.
[[gnu::noinline]] long long MeasuredWorkFloor(const char* path, const char* entry, bool namespaces,
                                               bool all, long long& file_bytes) {
  std::string zip;
  if (!ReadFile(path, zip)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return -1;
  }
  file_bytes = static_cast<long long>(zip.size());
  std::string_view deflated = FindEntry(zip, entry);
  if (deflated.empty()) {
    std::fprintf(stderr, "no deflated worksheet in %s\n", path);
    return -1;
  }
  long long xml_bytes = Floor(deflated, namespaces);
  if (xml_bytes >= 0 && all) {
    std::string_view strings = FindEntry(zip, "xl/sharedStrings.xml");
    if (!strings.empty()) {
      const long long more = Floor(strings, false);
      xml_bytes = more < 0 ? -1 : xml_bytes + more;
    }
  }
  return xml_bytes;
}

[[gnu::noinline]] bool MeasuredWorkReader(const char* path, const char* sheet,
                                          CountingReporter& reporter, xlsx::Rows& all) {
  auto book = xlsx::Workbook::Open(path, reporter);
  if (!book.ok()) {
    std::fprintf(stderr, "%s\n", book.error().message().c_str());
    return false;
  }
  base::Status read = (*book)->ReadRows(sheet, all);
  if (!read.ok()) {
    std::fprintf(stderr, "%s\n", read.error().message().c_str());
    return false;
  }
  return true;
}

// Every entry checked as the open checks it, or inflated to its end.
[[gnu::noinline]] bool MeasuredWorkCheck(const char* path, bool inflating,
                                         long long& file_bytes) {
  std::string zip;
  if (!ReadFile(path, zip)) return false;
  file_bytes = static_cast<long long>(zip.size());
  base::Result<xlsx::Archive> archive = xlsx::Archive::Open(zip);
  if (!archive.ok()) return false;
  std::string buffer(kWindow, '\0');
  for (const xlsx::ZipEntry& entry : archive->entries()) {
    if (!inflating) {
      if (!archive->CheckUnpacks(entry).ok()) return false;
      continue;
    }
    base::Result<xlsx::EntryReader> reader = archive->Reader(entry);
    if (!reader.ok()) return false;
    for (;;) {
      base::Result<size_t> got = reader->Read(buffer.data(), buffer.size());
      if (!got.ok()) return false;
      if (*got == 0) break;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s floor|floor-ns|floor-all|reader|check|check-inflating|none "
                 "[FILE [ENTRY|SHEET]]\n",
                 argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const char* path = argc > 2 ? argv[2] : "";
  const auto start = std::chrono::steady_clock::now();
  auto end = start;
  rusage usage{};
  // The clocks stop when the work is done, before any counting.
  auto stop = [&] {
    end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &usage);
  };
  long long file_bytes = 0;
  long long xml_bytes = 0;
  long long rows = 0;
  long long cells = 0;
  long long text_bytes = 0;

  if (mode == "floor" || mode == "floor-ns" || mode == "floor-all") {
    xml_bytes = MeasuredWorkFloor(path, argc > 3 ? argv[3] : "", mode == "floor-ns",
                                  mode == "floor-all", file_bytes);
    stop();
    if (xml_bytes < 0) return 1;
  } else if (mode == "reader") {
    CountingReporter reporter;
    xlsx::Rows all;
    if (!MeasuredWorkReader(path, argc > 3 ? argv[3] : "Sheet1", reporter, all)) return 1;
    stop();
    // Counting allocates nothing, so the peak stays the reader's.
    rows = static_cast<long long>(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
      for (size_t i = 0; i < all.RowSize(k); ++i) {
        ++cells;
        text_bytes += static_cast<long long>(all.Cell(k, i).size());
      }
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    file_bytes = static_cast<long long>(in.tellg());
    if (reporter.warnings != 0) return 1;
  } else if (mode == "check" || mode == "check-inflating") {
    const bool ok = MeasuredWorkCheck(path, mode == "check-inflating", file_bytes);
    stop();
    if (!ok) {
      std::fprintf(stderr, "an entry of %s does not unpack\n", path);
      return 1;
    }
  } else if (mode != "none") {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  } else {
    stop();
  }

  const double wall = std::chrono::duration<double>(end - start).count();
  std::printf(
      "mode=%s wall=%.6f user=%.6f sys=%.6f hwm_kib=%ld file_bytes=%lld xml_bytes=%lld "
      "rows=%lld cells=%lld text_bytes=%lld\n",
      argv[1], wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime), PeakKiB(), file_bytes,
      xml_bytes, rows, cells, text_bytes);
  return 0;
}
