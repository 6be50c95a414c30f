/*
 * Drops forbidden characters from a requested sheet name and cuts it to its length limit, counting
 * UTF-8 code points rather than bytes.
 */
#include "xlsx/sheet_name.h"

namespace xlsx {
namespace {

constexpr size_t kMaxSheetNameLength = 31;
constexpr std::string_view kForbidden = ":\\/?*[]";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CodePoints(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += IsContinuationByte(c) ? 0 : 1;
  return n;
}

}  // namespace

std::string NormalizeSheetName(std::string_view name) {
  if (name.find_first_of(kForbidden) == std::string_view::npos &&
      CodePoints(name) <= kMaxSheetNameLength) {
    return std::string(name);
  }
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (kForbidden.find(c) != std::string_view::npos) continue;
    // Stopping just before a new character keeps the 31st one's continuation bytes. Dropped
    // characters are not counted.
    if (!IsContinuationByte(c)) {
      if (count == kMaxSheetNameLength) break;
      ++count;
    }
    out += c;
  }
  return out;
}

}  // namespace xlsx
