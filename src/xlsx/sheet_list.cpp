#include "xlsx/sheet_list.h"

namespace xlsx {

void SheetListHandler::OnStart(std::string_view name, const XmlAttributes& attributes) {
  ++depth_;
  if (sheets_depth_ == 0) {
    if (name == "sheets") sheets_depth_ = depth_;
    return;
  }
  if (depth_ != sheets_depth_ + 1 || name != "sheet") return;
  std::optional<std::string_view> sheet_name = attributes.Get("name");
  std::optional<std::string_view> id = attributes.Get("id");
  if (!sheet_name || !id) return;
  sheets.push_back({std::string(*sheet_name), std::string(*id)});
}

void SheetListHandler::OnEnd(std::string_view /*name*/) {
  if (depth_ == sheets_depth_) sheets_depth_ = 0;
  --depth_;
}

}  // namespace xlsx
