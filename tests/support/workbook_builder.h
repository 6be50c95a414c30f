#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builds workbooks in memory for tests: a ZIP writer over named parts, and a
// workbook builder that writes the usual package parts around worksheets
// given as exact XML.
namespace test {

inline constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One entry to write. The overrides damage the archive on purpose.
struct ZipPart {
  std::string name;
  std::string content;
  bool deflate = true;
  std::optional<uint16_t> method;            // written in place of 0 or 8
  std::optional<uint64_t> declared_size;     // written in place of the real size
  bool bad_checksum = false;
  bool zip64 = false;                        // sizes and offset in a ZIP64 extra field
};

// A part named `name` holding `content`, without damage.
ZipPart NamedPart(std::string name, std::string content, bool deflate = true);

// A ZIP archive of `parts`, in order.
std::string BuildZip(const std::vector<ZipPart>& parts);

// How deflate looks for matches: zlib's strategies.
enum class DeflateStrategy { kDefault, kHuffmanOnly, kRunLengths, kFixedCodes };

// The raw deflate form of `data`, by zlib at compression `level` (0 to 9, -1
// for its default) with `strategy`.
std::string Deflate(std::string_view data, int level = -1,
                    DeflateStrategy strategy = DeflateStrategy::kDefault);

// The gzip form of `data` (RFC 1952), one member.
std::string Gzip(std::string_view data);

// A worksheet part whose "sheetData" element holds `sheet_data`.
std::string WorksheetXml(std::string_view sheet_data);

// A shared-string part holding one "si" element per item; each item is the
// XML inside its "si".
std::string SharedStringsXml(const std::vector<std::string>& items);

// A styles part whose "cellXfs" list holds one entry per number-format id,
// and whose "numFmts" list holds `codes` as (id, code).
std::string StylesXml(const std::vector<int>& cell_format_ids,
                      const std::vector<std::pair<int, std::string>>& codes = {});

// A workbook: content types, package relationships, workbook part and its
// relationships, and one worksheet part per sheet. Parts can be replaced,
// added or removed to make damaged or unusual workbooks.
class WorkbookBuilder {
 public:
  // Adds a sheet named `name` (XML-escaped when written) with the given
  // "sheetData" content; its part is "xl/worksheets/sheetN.xml".
  WorkbookBuilder& AddSheet(std::string name, std::string sheet_data);
  // Replaces or adds part `name`.
  WorkbookBuilder& SetPart(std::string name, std::string content);
  WorkbookBuilder& RemovePart(std::string name);
  WorkbookBuilder& SharedStrings(const std::vector<std::string>& items);
  WorkbookBuilder& Styles(std::string styles_xml);

  std::vector<ZipPart> Parts(bool deflate = true) const;
  std::string Build(bool deflate = true) const;

 private:
  std::vector<std::pair<std::string, std::string>> sheets_;
  std::vector<std::pair<std::string, std::string>> set_;
  std::vector<std::string> removed_;
};

// A temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes `bytes` to file `name` in the directory; returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace test
