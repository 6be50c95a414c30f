#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/numfmt/number_format.h"
#include "xlsx/xml/xml_stream.h"

namespace xlsx {

// One entry of the workbook's sheet list: its name exactly as written and the
// id of its relationship.
struct SheetListEntry {
  std::string name;
  std::string relationship_id;
};

// Collects the "sheet" elements of the workbook part's "sheets" list, and the
// workbook's date system from the "date1904" attribute of its "workbookPr".
class SheetListHandler : public XmlHandler {
 public:
  void OnStart(std::string_view name, const XmlAttributes& attributes) override;
  void OnEnd(std::string_view name) override;
  std::vector<SheetListEntry> sheets;
  // The 1904 system only when the first "workbookPr" under the root says so
  // with a boolean that is true; the 1900 system for any other value.
  DateSystem date_system = DateSystem::k1900;

 private:
  int depth_ = 0;
  int sheets_depth_ = 0;
  bool properties_seen_ = false;
};

}  // namespace xlsx
