#pragma once

// Small workbooks for the harnesses: a ZIP writer for stored entries, the
// usual parts of a one-workbook package, and an in-memory file that the
// reader opens by path like any workbook.

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Part {
  std::string name;
  std::string content;
};

// A ZIP archive of `parts` in order, each entry stored uncompressed with its
// CRC-32; no ZIP64.
std::string StoredZip(const std::vector<Part>& parts);

// The parts of a small valid workbook: content types, package relationships,
// workbook part with two sheets ("Sheet1" and "Data"), its relationships,
// styles with built-in and custom number formats, shared strings, and two
// worksheets whose cells use all of them. The names are the usual ones
// ("xl/worksheets/sheet1.xml", ...).
std::vector<Part> DefaultWorkbookParts();

// Replaces the content of part `name` in `parts`, or adds the part.
void SetPart(std::vector<Part>& parts, std::string_view name, std::string content);

// A file that lives only in memory (memfd), reachable by path while the
// object lives, so that a harness opens workbooks exactly as the tool does
// without touching the disk.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // "/proc/self/fd/N"; empty when the file could not be made.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace fuzz
