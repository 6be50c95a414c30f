#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/xml/xml_stream.h"

namespace xlsx {

// One entry of the workbook's sheet list: its name exactly as written and the
// id of its relationship.
struct SheetListEntry {
  std::string name;
  std::string relationship_id;
};

// Collects the "sheet" elements of the workbook part's "sheets" list.
class SheetListHandler : public XmlHandler {
 public:
  void OnStart(std::string_view name, const XmlAttributes& attributes) override;
  void OnEnd(std::string_view name) override;
  std::vector<SheetListEntry> sheets;

 private:
  int depth_ = 0;
  int sheets_depth_ = 0;
};

}  // namespace xlsx
