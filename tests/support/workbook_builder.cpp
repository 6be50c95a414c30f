/*
 * Builds .xlsx files in memory, down to the bytes of the ZIP records, so that a test controls each
 * part and can damage it. WorkbookBuilder collects sheets, replaced parts and removed names;
 * Parts() first generates the standard parts, then applies the replacements, then the removals.
 * Build() passes the list to BuildZip(), which compresses through zlib and writes local headers,
 * central directory and end records. Nothing checks that the parts agree with each other. TempDir
 * puts the bytes on disk for code that needs a path.
 */
#include "support/workbook_builder.h"

#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace test {
namespace {

// Little-endian, low byte first, with the bits above the width dropped. Put32() and Put64() split
// their value into halves and end here: 0x04034b50 comes out as 50 4b 03 04.
void Put16(std::string& out, uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& out, uint64_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16 & 0xFFFF);
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, v & 0xFFFFFFFF);
  Put32(out, v >> 32);
}

// Quotes are escaped too, because the results go into attribute values such as sheet names and
// format codes.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// The other fields keep ZipPart's defaults, so the real method, size and checksum are written.
ZipPart NamedPart(std::string name, std::string content, bool deflate) {
  ZipPart part;
  part.name = std::move(name);
  part.content = std::move(content);
  part.deflate = deflate;
  return part;
}

namespace {

// `data` compressed in the format that zlib's `window_bits` select.
std::string Compress(std::string_view data, int level, int window_bits,
                     DeflateStrategy strategy) {
  int zlib_strategy = Z_DEFAULT_STRATEGY;
  switch (strategy) {
    case DeflateStrategy::kDefault:
      break;
    case DeflateStrategy::kHuffmanOnly:
      zlib_strategy = Z_HUFFMAN_ONLY;
      break;
    case DeflateStrategy::kRunLengths:
      zlib_strategy = Z_RLE;
      break;
    case DeflateStrategy::kFixedCodes:
      zlib_strategy = Z_FIXED;
      break;
  }
  z_stream z{};
  // The sign and size of window_bits choose the wrapping: negative gives raw deflate, 8 to 15 a
  // zlib header, and 16 more a gzip header.
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, zlib_strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound() needs the initialised stream. Its upper bound makes one deflate() call with
  // Z_FINISH enough, so there is no output loop.
  std::string out(deflateBound(&z, data.size()), '\0');
  // zlib declares next_in without const unless told otherwise, but deflate() does not write to its
  // input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int code = deflate(&z, Z_FINISH);
  // Freed before the result is checked, so the throw below leaks nothing. total_out stays readable
  // in `z`.
  deflateEnd(&z);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

}  // namespace

std::string Deflate(std::string_view data, int level, DeflateStrategy strategy) {
  // Raw, without header or trailer, as a ZIP entry needs it: the archive keeps checksum and sizes
  // in its own records.
  return Compress(data, level, -MAX_WBITS, strategy);
}

// 16 added to the window bits asks zlib for a gzip header and trailer.
std::string Gzip(std::string_view data) {
  return Compress(data, Z_DEFAULT_COMPRESSION, 16 + MAX_WBITS, DeflateStrategy::kDefault);
}

// Each part adds a local header and its data to `out` and a matching record to `central`, which
// follows after the last part. No parts gives a valid empty archive of just the 22-byte end
// record.
std::string BuildZip(const std::vector<ZipPart>& parts) {
  std::string out;
  std::string central;
  for (const ZipPart& p : parts) {
    std::string data = p.deflate ? Deflate(p.content) : p.content;
    // The override changes only the label; the data stays as p.deflate made it.
    uint16_t method = p.method.value_or(p.deflate ? 8 : 0);
    // Computed over the uncompressed content, as ZIP requires.
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(p.content.data()), static_cast<uInt>(p.content.size())));
    // Flipping every bit is certain to give a different value.
    if (p.bad_checksum) crc ^= 0xFFFFFFFF;
    // Only the uncompressed size can be overridden; the compressed size written is the real one.
    uint64_t size = p.declared_size.value_or(p.content.size());
    // Taken before the local header is appended, since the central record must point at that
    // header's first byte.
    uint64_t offset = out.size();
    std::string extra;
    if (p.zip64) {
      // ZIP64 extra field: id 1, then a length of 24 for three 8-byte values, in the fixed order
      // uncompressed size, compressed size, offset.
      Put16(extra, 1);
      Put16(extra, 24);
      Put64(extra, size);
      Put64(extra, data.size());
      Put64(extra, offset);
    }
    // Both kinds of header share most fields in the same order; `local` leaves out those that only
    // the central record has.
    auto header = [&](std::string& to, bool local) {
      Put32(to, local ? 0x04034b50 : 0x02014b50);
      // The central record holds two versions, made by and needed to extract: 4.5 for ZIP64, 2.0
      // for deflate.
      if (!local) Put16(to, p.zip64 ? 45 : 20);
      Put16(to, p.zip64 ? 45 : 20);
      Put16(to, 0);  // flags
      Put16(to, method);
      Put16(to, 0);  // time
      // DOS date of 1 January 1980: year 0, month 1 << 5, day 1, so 32 + 1 = 0x21. A plain 0 would
      // name month 0 and day 0.
      Put16(to, 0x21);  // date
      Put32(to, crc);
      // All ones means that the real value is in the ZIP64 extra field.
      Put32(to, p.zip64 ? 0xFFFFFFFF : data.size());
      Put32(to, p.zip64 ? 0xFFFFFFFF : size);
      Put16(to, p.name.size());
      // The extra field goes with the central record only, so that is where a reader finds the
      // sizes of a ZIP64 part.
      Put16(to, local ? 0 : extra.size());
      if (!local) {
        Put16(to, 0);  // comment
        Put16(to, 0);  // disk
        Put16(to, 0);  // internal attributes
        Put32(to, 0);  // external attributes
        Put32(to, p.zip64 ? 0xFFFFFFFF : offset);
      }
      to += p.name;
      if (!local) to += extra;
    };
    header(out, true);
    out += data;
    header(central, false);
  }
  uint64_t central_offset = out.size();
  out += central;
  // One ZIP64 part is enough to add the ZIP64 end record and its locator.
  bool zip64 = std::any_of(parts.begin(), parts.end(), [](const ZipPart& p) { return p.zip64; });
  if (zip64) {
    uint64_t end64 = out.size();
    Put32(out, 0x06064b50);
    // The record's length without its first 12 bytes (signature and this field): 2 + 2 + 4 + 4 + 4
    // * 8 = 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, parts.size());
    Put64(out, parts.size());
    Put64(out, central.size());
    Put64(out, central_offset);
    // The locator, which sits right before the ordinary end record and gives the offset of the
    // ZIP64 one.
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, end64);
    Put32(out, 1);
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // All ones here and below send the reader to the ZIP64 record for the real numbers.
  Put16(out, zip64 ? 0xFFFF : parts.size());
  Put16(out, zip64 ? 0xFFFF : parts.size());
  Put32(out, zip64 ? 0xFFFFFFFF : central.size());
  Put32(out, zip64 ? 0xFFFFFFFF : central_offset);
  // The archive comment is empty, so the end record is the last 22 bytes of the file.
  Put16(out, 0);
  return out;
}

// `sheet_data` goes in unescaped, so a caller can pass exact or broken XML. The dimension says
// "A1" whatever the rows hold.
std::string WorksheetXml(std::string_view sheet_data) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    "\n<worksheet xmlns=\"";
  xml += kMainNamespace;
  xml += "\" xmlns:r=\"";
  xml += kRelationshipsNamespace;
  xml += "\"><dimension ref=\"A1\"/><sheetData>";
  xml += sheet_data;
  xml += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
         "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  return xml;
}

// Cells refer to items by position, so duplicates are kept and both counts are the list's size.
std::string SharedStringsXml(const std::vector<std::string>& items) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    "\n<sst xmlns=\"";
  xml += kMainNamespace;
  xml += "\" count=\"" + std::to_string(items.size()) + "\" uniqueCount=\"" +
         std::to_string(items.size()) + "\">";
  for (const std::string& item : items) xml += "<si>" + item + "</si>";
  xml += "</sst>";
  return xml;
}

std::string StylesXml(const std::vector<int>& cell_format_ids,
                      const std::vector<std::pair<int, std::string>>& codes) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    "\n<styleSheet xmlns=\"";
  xml += kMainNamespace;
  xml += "\">";
  // The list is left out, not written empty, when there are no custom codes.
  if (!codes.empty()) {
    xml += "<numFmts count=\"" + std::to_string(codes.size()) + "\">";
    for (const auto& [id, code] : codes) {
      xml += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + Escape(code) +
             "\"/>";
    }
    xml += "</numFmts>";
  }
  // One font and one base format, so that fontId 0 and xfId 0 in the entries below refer to
  // something.
  xml += "<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellStyleXfs>";
  xml += "<cellXfs count=\"" + std::to_string(cell_format_ids.size()) + "\">";
  // A cell's style number is an index into this list: s="1" selects cell_format_ids[1].
  for (int id : cell_format_ids) {
    xml += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"0\" xfId=\"0\"/>";
  }
  xml += "</cellXfs></styleSheet>";
  return xml;
}

// The order of the calls gives the part numbers: the first sheet becomes sheet1.xml with rId1.
WorkbookBuilder& WorkbookBuilder::AddSheet(std::string name, std::string sheet_data) {
  sheets_.emplace_back(std::move(name), std::move(sheet_data));
  return *this;
}

WorkbookBuilder& WorkbookBuilder::SetPart(std::string name, std::string content) {
  // Takes back an earlier RemovePart(), so of the two calls the later one wins.
  removed_.erase(std::remove(removed_.begin(), removed_.end(), name), removed_.end());
  for (auto& [n, c] : set_) {
    // A name is held once in set_; setting it again replaces the content in place.
    if (n == name) {
      c = std::move(content);
      return *this;
    }
  }
  set_.emplace_back(std::move(name), std::move(content));
  return *this;
}

// The name is only noted here and applied in Parts(), so it can be a generated part, and a name
// that matches nothing has no effect.
WorkbookBuilder& WorkbookBuilder::RemovePart(std::string name) {
  removed_.push_back(std::move(name));
  return *this;
}

// Adds the part alone; the relationships that Parts() generates list only worksheets.
WorkbookBuilder& WorkbookBuilder::SharedStrings(const std::vector<std::string>& items) {
  return SetPart("xl/sharedStrings.xml", SharedStringsXml(items));
}

WorkbookBuilder& WorkbookBuilder::Styles(std::string styles_xml) {
  return SetPart("xl/styles.xml", std::move(styles_xml));
}

std::vector<ZipPart> WorkbookBuilder::Parts(bool deflate) const {
  std::vector<std::pair<std::string, std::string>> parts;
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  // Sheet numbers start at 1, and the same i + 1 is used in the content types, the relationships
  // and the part names, which have to agree.
  for (size_t i = 0; i < sheets_.size(); ++i) {
    types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
             ".xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  types += "</Types>";
  parts.emplace_back("[Content_Types].xml", types);
  parts.emplace_back(
      "_rels/.rels",
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  std::string workbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                         "\n<workbook xmlns=\"";
  workbook += kMainNamespace;
  workbook += "\" xmlns:r=\"";
  workbook += kRelationshipsNamespace;
  workbook += "\"><sheets>";
  std::string relationships =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < sheets_.size(); ++i) {
    std::string n = std::to_string(i + 1);
    // The r:id here and the relationship Id below are what tie a sheet's name to its part.
    workbook += "<sheet name=\"" + Escape(sheets_[i].first) + "\" sheetId=\"" + n +
                "\" r:id=\"rId" + n + "\"/>";
    relationships += "<Relationship Id=\"rId" + n +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                     "relationships/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  workbook += "</sheets></workbook>";
  relationships += "</Relationships>";
  parts.emplace_back("xl/workbook.xml", workbook);
  parts.emplace_back("xl/_rels/workbook.xml.rels", relationships);
  for (size_t i = 0; i < sheets_.size(); ++i) {
    parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                       WorksheetXml(sheets_[i].second));
  }
  // Not a structured binding: clang 14, which builds the fuzzers, cannot
  // capture one in a lambda.
  for (const auto& set : set_) {
    // Runs after all standard parts exist, so any of them can be replaced, even the content types.
    // A replaced part keeps its place; a new one goes to the end.
    auto it = std::find_if(parts.begin(), parts.end(),
                           [&](const auto& p) { return p.first == set.first; });
    if (it != parts.end()) {
      it->second = set.second;
    } else {
      parts.emplace_back(set.first, set.second);
    }
  }
  std::vector<ZipPart> out;
  for (auto& [name, content] : parts) {
    // Removal comes last and leaves the other parts as they are, so relationships can still name a
    // part that is gone.
    if (std::find(removed_.begin(), removed_.end(), name) != removed_.end()) continue;
    ZipPart part;
    part.name = name;
    part.content = content;
    part.deflate = deflate;
    out.push_back(std::move(part));
  }
  return out;
}

std::string WorkbookBuilder::Build(bool deflate) const { return BuildZip(Parts(deflate)); }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "xlsx-test-XXXXXX").string();
  // mkdtemp() writes the name it chose over the X's in `pattern`.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is ignored and does not throw from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string file = path_ + "/" + std::string(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps: a stream that failed to open also fails the write.
  if (!out) throw std::runtime_error("write " + file);
  return file;
}

}  // namespace test
