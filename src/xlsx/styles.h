#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/numfmt/number_format.h"
#include "xlsx/xml/xml_stream.h"

namespace xlsx {

// What the styles part says about number formats: for each entry of its list
// of cell formats ("cellXfs"), the number format its cells are shown by,
// prepared once when the part is read and shared by the entries of one id.
class Styles {
 public:
  // The number format of cell format `index`; null for index 0, an index
  // outside the list (negative ones too), a workbook without a list, and a
  // format that shows every text unchanged (General, Text, an id without a
  // code).
  const NumberFormat* FormatOf(long long index) const {
    if (index <= 0 || static_cast<unsigned long long>(index) >= formats_.size()) return nullptr;
    return formats_[static_cast<size_t>(index)];
  }

  // Receives the events of the styles part; what a damaged part held before
  // its fault is kept.
  class Handler : public XmlHandler {
   public:
    void OnStart(std::string_view name, const XmlAttributes& attributes) override;
    void OnEnd(std::string_view name) override;

    // The styles of the part read: the cell formats' number-format ids with
    // the workbook's own codes, one number format prepared per id, its dates
    // counted in the workbook's `date_system`.
    Styles Prepare(DateSystem date_system) const;

   private:
    std::vector<int> cell_formats_;               // number-format id by entry
    std::unordered_map<int, std::string> codes_;  // the workbook's own codes by id
    int depth_ = 0;
    int cell_formats_depth_ = 0;  // depth of the open "cellXfs", or 0
    int number_formats_depth_ = 0;
  };

 private:
  std::vector<const NumberFormat*> formats_;  // by cell format; null: unchanged
  std::vector<std::unique_ptr<NumberFormat>> prepared_;
};

}  // namespace xlsx
