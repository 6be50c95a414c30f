#pragma once

// The harnesses' valid workbook, written by the tests' workbook writer
// (tests/support/workbook_builder.h), and an in-memory file that the reader
// opens by path like any workbook.

#include <string>
#include <string_view>

#include "support/workbook_builder.h"

namespace fuzz {

// A small valid workbook: content types, package relationships, workbook part
// with two sheets ("Sheet1" and "Data"), its relationships, styles with
// built-in and custom number formats, shared strings, and two worksheets
// whose cells use all of them. The parts have their usual names
// ("xl/worksheets/sheet1.xml", ...); a harness replaces one with SetPart and
// writes the archive with Build(false), its entries stored.
test::WorkbookBuilder DefaultWorkbook();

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
