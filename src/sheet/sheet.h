#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xlsx/rows.h"

namespace xlsx {
class Workbook;
}

namespace sheet {

// The Rows of a worksheet: position k is worksheet row k + 1.
using Rows = xlsx::Rows;

// An open workbook, as the run reads it. The reader's warnings about damaged
// parts become log lines on standard error.
class Workbook {
 public:
  // Opens the workbook at `path`; fails with the reader's open failure text.
  static base::Result<std::unique_ptr<Workbook>> Open(std::string_view path);

  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook();

  // Fills `rows` with the Rows of sheet `name`; fails with "sheet NAME is not
  // exist" for a sheet the workbook does not have.
  base::Status ReadRows(std::string_view name, Rows& rows);

  // The names of the workbook's sheets, in the order of its sheet list.
  std::vector<std::string> SheetNames() const;

  base::Status Close();

 private:
  Workbook();
  struct LogReporter;
  std::unique_ptr<LogReporter> reporter_;
  std::unique_ptr<xlsx::Workbook> book_;  // declared after reporter_: uses it
};

}  // namespace sheet
