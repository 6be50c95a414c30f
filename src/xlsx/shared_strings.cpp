/*
 * Streams the shared-string part through a handler that gathers the text of one "si" element at a
 * time and adds it to the table when that element closes, so an item cut off by a fault is not
 * added.
 */
#include "xlsx/shared_strings.h"

#include <string>

#include "xlsx/item_text.h"
#include "xlsx/xml_part.h"

namespace xlsx {
namespace {

class SharedStringsHandler : public XmlHandler {
 public:
  explicit SharedStringsHandler(SharedStrings& table) : table_(table) {}

  void OnStart(std::string_view name, const XmlAttributes&) override {
    if (in_item_) {
      ++item_depth_;
      item_.OnStart(name);
    } else if (name == "si") {
      in_item_ = true;
      item_depth_ = 0;
      item_.Reset();
    }
  }
  void OnEnd(std::string_view name) override {
    if (!in_item_) return;
    // Depth 0 means the item itself is closing, not an element nested in it. Even an item without
    // text is added, or later indexes would shift.
    if (item_depth_ == 0 && name == "si") {
      in_item_ = false;
      table_.Add(item_.Text());
      return;
    }
    --item_depth_;
    item_.OnEnd(name);
  }
  void OnText(std::string_view text) override {
    if (in_item_) item_.OnText(text);
  }

 private:
  SharedStrings& table_;
  bool in_item_ = false;
  int item_depth_ = 0;
  ItemText item_;
};

}  // namespace

base::Status ParseSharedStrings(EntryReader& reader, SharedStrings& table) {
  SharedStringsHandler handler(table);
  XmlStream stream(handler);
  return StreamEntry(reader, stream);
}

}  // namespace xlsx
