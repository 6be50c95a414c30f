#include "xlsx/styles.h"

#include "xlsx/cell_ref.h"

namespace xlsx {
namespace {

int NumberFormatId(const XmlAttributes& attributes) {
  std::optional<std::string_view> text = attributes.Get("numFmtId");
  if (!text) return 0;
  std::optional<long long> id = ParseDecimal(*text);
  if (!id || *id < 0 || *id > 0x7FFFFFFF) return 0;
  return static_cast<int>(*id);
}

}  // namespace

std::optional<int> Styles::NumberFormatOf(long long index) const {
  if (!cell_formats_ || index <= 0 || static_cast<unsigned long long>(index) >= cell_formats_->size()) {
    return std::nullopt;
  }
  return (*cell_formats_)[static_cast<size_t>(index)];
}

std::optional<std::string_view> Styles::CustomCode(int id) const {
  auto it = codes_.find(id);
  if (it == codes_.end()) return std::nullopt;
  return std::string_view(it->second);
}

void Styles::Handler::OnStart(std::string_view name, const XmlAttributes& attributes) {
  ++depth_;
  if (cell_formats_depth_ != 0) {
    if (depth_ == cell_formats_depth_ + 1 && name == "xf") {
      styles_.cell_formats_->push_back(NumberFormatId(attributes));
    }
  } else if (number_formats_depth_ != 0) {
    if (depth_ == number_formats_depth_ + 1 && name == "numFmt") {
      std::optional<std::string_view> id = attributes.Get("numFmtId");
      std::optional<std::string_view> code = attributes.Get("formatCode");
      std::optional<long long> value = id ? ParseDecimal(*id) : std::nullopt;
      if (value && code && *value >= 0 && *value <= 0x7FFFFFFF) {
        styles_.codes_[static_cast<int>(*value)] = std::string(*code);
      }
    }
  } else if (name == "cellXfs") {
    cell_formats_depth_ = depth_;
    if (!styles_.cell_formats_) styles_.cell_formats_.emplace();
  } else if (name == "numFmts") {
    number_formats_depth_ = depth_;
  }
}

void Styles::Handler::OnEnd(std::string_view /*name*/) {
  if (depth_ == cell_formats_depth_) cell_formats_depth_ = 0;
  if (depth_ == number_formats_depth_) number_formats_depth_ = 0;
  --depth_;
}

}  // namespace xlsx
