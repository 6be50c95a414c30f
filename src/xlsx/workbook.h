#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xlsx/package/zip.h"
#include "xlsx/reporter.h"
#include "xlsx/rows.h"
#include "xlsx/shared_strings.h"
#include "xlsx/styles.h"

namespace xlsx {

// An open XLSX workbook. The whole file stays in memory while the workbook is
// open; parts are unpacked from it when they are read, and a worksheet is
// inflated and parsed a chunk at a time, never held whole.
class Workbook {
 public:
  // Opens the workbook at `path` (cleaned first; failure texts show the
  // cleaned path). Fails with "open P: ...", "read P: ...", the decryption
  // failure, "zip: not a valid zip file", an entry's unpacking fault, or
  // "unzip size exceeds the 16777216000 bytes limit". Damaged parts are
  // reported to `reporter`, which must outlive the workbook.
  static base::Result<std::unique_ptr<Workbook>> Open(std::string_view path, Reporter& reporter);

  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // Fills `rows` with the Rows of the sheet named `sheet_name`. Fails only
  // with "sheet NAME is not exist" (NAME as requested), leaving `rows` empty.
  base::Status ReadRows(std::string_view sheet_name, Rows& rows);

  // The known sheets' names, in the order of the workbook's sheet list.
  std::vector<std::string> SheetNames() const;

  // Releases what the workbook holds. It makes no temporary files, so this
  // does not fail.
  base::Status Close();

 private:
  struct Sheet {
    std::string name;
    std::string part;
  };

  explicit Workbook(Reporter& reporter) : reporter_(reporter) {}

  // Streams part `name`, if present, into `handler`; a malformed one gives the
  // warning `prefix` followed by the fault's description.
  void ParsePart(std::string_view name, XmlHandler& handler, std::string_view prefix);
  // Fills the list of known sheets from the workbook part, and returns the
  // part's date system (the 1900 system when there is no part).
  DateSystem LoadSheetList();

  Reporter& reporter_;
  std::string bytes_;
  std::optional<Archive> archive_;
  std::vector<Sheet> sheets_;
  Styles styles_;
  std::shared_ptr<SharedStrings> strings_ = std::make_shared<SharedStrings>();
  bool read_before_ = false;
  bool strings_loaded_ = false;
};

}  // namespace xlsx
