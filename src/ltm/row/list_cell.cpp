#include "ltm/row/list_cell.h"

namespace ltm {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string DeleteExtraSpace(std::string_view s) {
  // One pass gives the same text as repeated leftmost greedy replacement of
  // \s{2,}: each maximal run of whitespace shrinks to its first character,
  // and a run never grows back once the tabs have become blanks.
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i] == '\t' ? ' ' : s[i];
    out += c;
    ++i;
    if (!IsSpace(c)) continue;
    while (i < s.size() && IsSpace(s[i])) ++i;
  }
  return out;
}

std::vector<std::string> StringToSlice(std::string_view src) {
  std::string text(src);
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  text = DeleteExtraSpace(text);
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) {
      items.push_back(text.substr(start));
      return items;
    }
    items.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

}  // namespace ltm
