#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/xml/xml_stream.h"

namespace xlsx {

// What the styles part says about number formats: the list of cell formats
// ("cellXfs") with each entry's number-format id, and the workbook's own
// number-format codes by id.
class Styles {
 public:
  // The number-format id of cell format `index`; nothing for index 0, an
  // index outside the list (negative ones too), or a workbook without a list.
  std::optional<int> NumberFormatOf(long long index) const;

  // The workbook's own format code for `id`, if its styles part defines one.
  std::optional<std::string_view> CustomCode(int id) const;

  // Receives the events of the styles part; what a damaged part held before
  // its fault is kept.
  class Handler : public XmlHandler {
   public:
    explicit Handler(Styles& styles) : styles_(styles) {}
    void OnStart(std::string_view name, const XmlAttributes& attributes) override;
    void OnEnd(std::string_view name) override;

   private:
    Styles& styles_;
    int depth_ = 0;
    int cell_formats_depth_ = 0;  // depth of the open "cellXfs", or 0
    int number_formats_depth_ = 0;
  };

 private:
  std::optional<std::vector<int>> cell_formats_;
  std::unordered_map<int, std::string> codes_;
};

}  // namespace xlsx
