#include "xlsx/worksheet.h"

#include <string>

#include "base/text.h"
#include "xlsx/cell_ref.h"
#include "xlsx/cell_text.h"
#include "xlsx/item_text.h"
#include "xlsx/xml_part.h"

namespace xlsx {
namespace {

class WorksheetHandler : public XmlHandler {
 public:
  WorksheetHandler(const SharedStrings& strings, const Styles& styles, Rows& rows)
      : strings_(strings), styles_(styles), rows_(rows) {}

  void set_stream(XmlStream* stream) { stream_ = stream; }

  void OnStart(std::string_view name, const XmlAttributes& attributes) override {
    if (done_) return;
    if (in_cell_) {
      StartInCell(name);
      return;
    }
    if (name == "row") {
      StartRow(attributes);
    } else if (name == "c" && in_row_) {
      StartCell(attributes);
    }
  }

  void OnEnd(std::string_view name) override {
    if (done_) return;
    if (in_cell_) {
      if (cell_depth_ > 0) {
        EndInCell(name);
        return;
      }
      EndCell();
      return;
    }
    if (name == "row") {
      in_row_ = false;
    } else if (name == "sheetData") {
      done_ = true;
      stream_->Stop();
    }
  }

  void OnText(std::string_view text) override {
    if (!in_cell_ || done_) return;
    if (in_value_) {
      value_ += text;
    } else if (inline_depth_ != 0) {
      inline_.OnText(text);
    }
  }

  // The end of the part or a fault in its XML: the current Row keeps what it
  // has taken.
  void Finish() {
    if (!lost_ && has_row_) rows_.Append(draft_);
  }

 private:
  // Ends the building and drops the Row being built.
  void Lose() {
    lost_ = true;
    done_ = true;
    has_row_ = false;
    stream_->Stop();
  }

  void StartRow(const XmlAttributes& attributes) {
    long long number = previous_number_ + 1;
    if (std::optional<std::string_view> r = attributes.Get("r")) {
      std::optional<long long> value = base::ParseDecimal(*r);
      if (!value) return Lose();
      if (*value != 0) number = *value;
    }
    // Numbers outside the sheet would make empty Rows up to them.
    if (number < 1 || number > kMaxRows) return Lose();
    previous_number_ = number;
    in_row_ = true;
    if (number <= highest_) return;  // its cells go to the highest Row
    if (has_row_) rows_.Append(draft_);
    rows_.AppendEmpty(static_cast<size_t>(number - 1 - highest_));
    draft_.Clear();
    has_row_ = true;
    highest_ = number;
    next_column_ = 1;
  }

  void StartCell(const XmlAttributes& attributes) {
    // One pass over the attributes: this runs for every cell.
    std::optional<std::string_view> r;
    std::optional<std::string_view> t;
    std::optional<std::string_view> s;
    for (size_t i = 0, n = attributes.size(); i < n; ++i) {
      std::string_view name = attributes.Name(i);
      if (name.size() != 1) continue;
      if (name[0] == 'r' && !r) {
        r = attributes.Value(i);
      } else if (name[0] == 't' && !t) {
        t = attributes.Value(i);
      } else if (name[0] == 's' && !s) {
        s = attributes.Value(i);
      }
    }
    if (r && !r->empty()) {
      std::optional<int> column = ColumnOfCellRef(*r);
      if (!column) return Lose();
      column_ = *column;
    } else {
      column_ = next_column_;
      if (column_ > kMaxColumns) return Lose();
    }
    next_column_ = column_ + 1;
    cell_.kind = CellKindOf(t);
    cell_.style = s ? base::ParseDecimal(*s).value_or(0) : 0;
    has_formula_ = false;
    has_inline_ = false;
    value_.clear();
    in_cell_ = true;
    cell_depth_ = 0;
  }

  void StartInCell(std::string_view name) {
    ++cell_depth_;
    if (inline_depth_ != 0) {
      inline_.OnStart(name);
      return;
    }
    if (cell_depth_ != 1) return;
    if (name == "v") {
      in_value_ = true;
      value_.clear();
    } else if (name == "f") {
      has_formula_ = true;
    } else if (name == "is") {
      inline_depth_ = cell_depth_;
      has_inline_ = true;
      inline_.Reset();
    }
  }

  void EndInCell(std::string_view name) {
    if (inline_depth_ != 0) {
      if (cell_depth_ == inline_depth_) {
        inline_text_ = inline_.Text();
        inline_depth_ = 0;
      } else {
        inline_.OnEnd(name);
      }
    } else if (cell_depth_ == 1) {
      in_value_ = false;
    }
    --cell_depth_;
  }

  void EndCell() {
    in_cell_ = false;
    cell_.stored = value_;
    cell_.inline_text.reset();
    if (has_inline_) cell_.inline_text = inline_text_;
    size_t position = static_cast<size_t>(column_ - 1);
    if (position < draft_.size()) position = draft_.size();
    // Most cells of spreadsheet applications are shared strings: refer to
    // the table instead of copying the text.
    if (std::optional<size_t> item = UnchangedSharedItem(cell_, strings_, styles_)) {
      if (strings_.Item(*item).empty()) {
        if (has_formula_ && !draft_.Place(position, "")) Lose();
        return;
      }
      if (draft_.PlaceShared(position, *item)) return;
    }
    std::string_view text = CellText(cell_, strings_, styles_, scratch_);
    if (text.empty() && !has_formula_) return;  // not placed
    if (!draft_.Place(position, text)) Lose();
  }

  const SharedStrings& strings_;
  const Styles& styles_;
  Rows& rows_;
  XmlStream* stream_ = nullptr;

  RowDraft draft_;
  bool has_row_ = false;  // draft_ is the Row of number highest_
  bool lost_ = false;
  bool done_ = false;  // the stream is stopped; late events are ignored
  bool in_row_ = false;
  long long previous_number_ = 0;
  long long highest_ = 0;
  int next_column_ = 1;

  bool in_cell_ = false;
  int cell_depth_ = 0;  // elements open inside the cell
  int column_ = 0;
  CellInput cell_;
  bool has_formula_ = false;
  bool has_inline_ = false;
  bool in_value_ = false;
  int inline_depth_ = 0;
  std::string value_;
  ItemText inline_;
  std::string_view inline_text_;  // the last inline string's, in inline_
  CellScratch scratch_;
};

}  // namespace

void ReadWorksheet(EntryReader& reader, const std::shared_ptr<const SharedStrings>& strings,
                   const Styles& styles, Rows& rows) {
  rows.Clear();
  rows.UseSharedStrings(strings);
  WorksheetHandler handler(*strings, styles, rows);
  XmlStream stream(handler);
  handler.set_stream(&stream);
  // A fault ends the building; what was built stays, so the status is not
  // looked at.
  (void)StreamEntry(reader, stream);
  handler.Finish();
  rows.TrimTrailingEmpty();
}

}  // namespace xlsx
