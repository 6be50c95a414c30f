#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Appends `text` to `out` with the escapes for characters that XML cannot
// carry decoded: "_xHHHH_" (four hexadecimal digits) stands for that
// character, so "_x005F_" is "_". An escape naming a surrogate code stays as
// written.
void AppendDecodingEscapes(std::string_view text, std::string& out);

// Collects the text of a shared-string item ("si") or an inline string ("is")
// from the events of the elements inside it: the plain-text element's text,
// or, when the item has rich-text runs, the texts of the runs joined in order.
// Phonetic runs and properties add nothing.
class ItemText {
 public:
  void OnStart(std::string_view name);
  void OnEnd(std::string_view name);
  void OnText(std::string_view text);

  // The item's text, valid until the next Reset.
  std::string_view Text() const { return has_runs_ ? runs_ : plain_; }
  // Starts afresh, for the next item.
  void Reset();

 private:
  int depth_ = 0;          // elements open inside the item
  int skip_depth_ = 0;     // depth of an open phonetic run, or 0
  bool in_run_ = false;    // an "r" element of the item is open
  int text_depth_ = 0;     // depth of the open "t" being collected, or 0
  bool has_runs_ = false;
  std::string piece_;      // raw text of the open "t"
  std::string plain_;
  std::string runs_;
};

}  // namespace xlsx
