/*
 * Wraps the xlsx reader's workbook, forwarding calls to it and passing its warnings to the log
 * through a reporter the wrapper owns.
 */
#include "sheet/sheet.h"

#include "base/log.h"
#include "xlsx/workbook.h"

namespace sheet {

struct Workbook::LogReporter : xlsx::Reporter {
  void Warn(std::string_view message) override { base::LogLine(message); }
};

Workbook::Workbook() : reporter_(std::make_unique<LogReporter>()) {}
// Defined here, where LogReporter and xlsx::Workbook are complete types, as deleting through
// unique_ptr requires.
Workbook::~Workbook() = default;

base::Result<std::unique_ptr<Workbook>> Workbook::Open(std::string_view path) {
  std::unique_ptr<Workbook> book(new Workbook());
  // The constructor has already made the reporter, so it is there for warnings during opening.
  base::Result<std::unique_ptr<xlsx::Workbook>> opened =
      xlsx::Workbook::Open(path, *book->reporter_);
  if (!opened.ok()) return opened.error();
  book->book_ = std::move(opened).value();
  return book;
}

base::Status Workbook::ReadRows(std::string_view name, Rows& rows) {
  return book_->ReadRows(name, rows);
}

std::vector<std::string> Workbook::SheetNames() const { return book_->SheetNames(); }

base::Status Workbook::Close() { return book_->Close(); }

}  // namespace sheet
