#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xlsx/rows.h"

namespace xlsx {

using Table = std::vector<std::vector<std::string>>;

// The texts of `rows`, through Row(); checks that Cell() and RowSize() agree.
inline Table TableOf(const Rows& rows) {
  Table table;
  for (size_t k = 0; k < rows.size(); ++k) {
    std::vector<std::string> row;
    std::vector<std::string_view> views = rows.Row(k);
    EXPECT_EQ(views.size(), rows.RowSize(k));
    for (size_t i = 0; i < views.size(); ++i) {
      EXPECT_EQ(rows.Cell(k, i), views[i]) << "row " << k << " cell " << i;
      row.emplace_back(views[i]);
    }
    table.push_back(std::move(row));
  }
  return table;
}

}  // namespace xlsx
