#pragma once

#include <string_view>

namespace xlsx {

// Receives the reader's warnings about damaged parts of a workbook. The reader
// never prints; whoever opens a workbook decides where warnings go.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Warn(std::string_view message) = 0;
};

}  // namespace xlsx
