#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xlsx/numfmt/number_format_code.h"

namespace xlsx {

// The day a date format counts its serials from: a workbook chooses one for
// all its cells. Only date and time sections depend on it.
enum class DateSystem {
  k1900,  // serial 1 is 1899-12-31 (whole days since 1899-12-30)
  k1904,  // serial 0 is 1904-01-01 (whole days since then)
};

// Applies a cell's number format to its text. `number_format_id` is the id of
// the cell format's entry; `custom_code` is the workbook's own format code for
// that id, when the styles part defines one (used only for ids that are not
// built in). A text reads as a number when it is written as RewriteNumber's
// decimal numbers are and a double holds it; any other text, and a format
// that does not apply or cannot show the value, leave the text unchanged.
// Dates count from the day of `date_system`.
std::string ApplyNumberFormat(std::string_view text, int number_format_id,
                              std::optional<std::string_view> custom_code,
                              DateSystem date_system = DateSystem::k1900);

// The same, with the format prepared once (per cell format of the styles
// part, say) and applied to many texts: parsing a code costs more than
// applying it.
class NumberFormat {
 public:
  NumberFormat(int number_format_id, std::optional<std::string_view> custom_code,
               DateSystem date_system = DateSystem::k1900);

  // Gives what ApplyNumberFormat gives for the id, code and date system of
  // construction.
  std::string Apply(std::string_view text) const;
  // The same without a copy: `text` itself when the format leaves it
  // unchanged, otherwise a view of `out`, which the format fills. `text` must
  // not lie in `out`.
  std::string_view Apply(std::string_view text, std::string& out) const;

  // True when Apply gives every text back unchanged: General (0), Text (49),
  // or an id with no code to show.
  bool unchanged() const { return unchanged_; }

 private:
  bool unchanged_ = true;      // ids 0 and 49, or no code for the id
  bool whole_number_ = false;  // ids 1 and 3: cut toward zero first
  DateSystem date_system_ = DateSystem::k1900;
  FormatCode code_;
};

}  // namespace xlsx
