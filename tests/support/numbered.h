#pragma once

#include <string>
#include <string_view>

namespace test_support {

// `prefix` followed by `n` in decimal ("p3"). Appended piece by piece: GCC
// 12's -Wrestrict misfires on "p" + std::to_string(n) in optimised builds.
inline std::string Numbered(std::string_view prefix, long long n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

}  // namespace test_support
