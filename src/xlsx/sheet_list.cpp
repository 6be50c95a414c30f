#include "xlsx/sheet_list.h"

#include <optional>

#include "base/text.h"

namespace xlsx {
namespace {

// The value of an XML Schema boolean: "true" or "1", "false" or "0", blanks
// around it dropped as the schema's whitespace collapse drops them. Nothing
// for any other text ("TRUE", "yes", "").
std::optional<bool> SchemaBoolean(std::string_view text) {
  while (!text.empty() && base::IsAsciiBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && base::IsAsciiBlank(text.back())) text.remove_suffix(1);
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

}  // namespace

void SheetListHandler::OnStart(std::string_view name, const XmlAttributes& attributes) {
  ++depth_;
  if (depth_ == 2 && name == "workbookPr" && !properties_seen_) {
    properties_seen_ = true;
    // A value that is no boolean keeps the 1900 system: it is not guessed at.
    std::optional<std::string_view> date1904 = attributes.Get("date1904");
    if (date1904 && SchemaBoolean(*date1904).value_or(false)) date_system = DateSystem::k1904;
  }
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
