#pragma once

#include <optional>
#include <string_view>

namespace xlsx {

// The highest column (XFD) and row of a worksheet.
inline constexpr int kMaxColumns = 16384;
inline constexpr int kMaxRows = 1048576;

// Returns the column of a cell reference such as "C7", "c7" or "$aa$12" (A is
// 1), or nothing when it is not one: letters (any "$" among them ignored), then
// a row number from 1 to 1,048,576, the column at most XFD.
std::optional<int> ColumnOfCellRef(std::string_view ref);

}  // namespace xlsx
