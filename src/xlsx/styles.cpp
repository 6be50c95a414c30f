/*
 * Gathers number-format ids and codes from the styles part, then turns them into shared, ready
 * formats. The handler's OnStart and OnEnd track depth so that just direct children of the two
 * lists count. Prepare is called after parsing and joins each cell format's id with its code, if
 * the part gave one.
 */
#include "xlsx/styles.h"

#include <optional>

#include "base/text.h"

namespace xlsx {
namespace {

int NumberFormatId(const XmlAttributes& attributes) {
  std::optional<std::string_view> text = attributes.Get("numFmtId");
  if (!text) return 0;
  std::optional<long long> id = base::ParseDecimal(*text);
  // A missing or unusable id becomes 0 instead of dropping the entry, because cell formats are
  // looked up by their place in the list.
  if (!id || *id < 0 || *id > 0x7FFFFFFF) return 0;
  return static_cast<int>(*id);
}

}  // namespace

void Styles::Handler::OnStart(std::string_view name, const XmlAttributes& attributes) {
  ++depth_;
  if (cell_formats_depth_ != 0) {
    if (depth_ == cell_formats_depth_ + 1 && name == "xf") {
      cell_formats_.push_back(NumberFormatId(attributes));
    }
  } else if (number_formats_depth_ != 0) {
    if (depth_ == number_formats_depth_ + 1 && name == "numFmt") {
      std::optional<std::string_view> id = attributes.Get("numFmtId");
      std::optional<std::string_view> code = attributes.Get("formatCode");
      std::optional<long long> value = id ? base::ParseDecimal(*id) : std::nullopt;
      if (value && code && *value >= 0 && *value <= 0x7FFFFFFF) {
        // A repeated id keeps the last code read.
        codes_[static_cast<int>(*value)] = std::string(*code);
      }
    }
  } else if (name == "cellXfs") {
    cell_formats_depth_ = depth_;
  } else if (name == "numFmts") {
    number_formats_depth_ = depth_;
  }
}

// The comparisons need the closing element's own depth, so the decrement comes last.
void Styles::Handler::OnEnd(std::string_view /*name*/) {
  if (depth_ == cell_formats_depth_) cell_formats_depth_ = 0;
  if (depth_ == number_formats_depth_) number_formats_depth_ = 0;
  --depth_;
}

Styles Styles::Handler::Prepare(DateSystem date_system) const {
  Styles styles;
  // The codes may come after the list in a damaged or unusual part, so the
  // formats are prepared only once the whole part has been read.
  std::unordered_map<int, const NumberFormat*> by_id;
  styles.formats_.reserve(cell_formats_.size());
  for (int id : cell_formats_) {
    // An id is prepared at its first appearance; null stays in the map if its format is unchanged.
    // Ids 164, 0, 164 therefore give three entries but build two formats, and the first and third
    // share one pointer. Those pointers survive growth of `prepared_`, which moves the owners, not
    // the formats.
    auto [at, added] = by_id.try_emplace(id, nullptr);
    if (added) {
      auto code = codes_.find(id);
      auto format = std::make_unique<NumberFormat>(
          id, code == codes_.end() ? std::nullopt : std::optional<std::string_view>(code->second),
          date_system);
      if (!format->unchanged()) {
        at->second = format.get();
        styles.prepared_.push_back(std::move(format));
      }
    }
    styles.formats_.push_back(at->second);
  }
  return styles;
}

}  // namespace xlsx
