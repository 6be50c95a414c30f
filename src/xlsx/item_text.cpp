/*
 * Gathers one item's text from element events by tracking depth. OnStart notes an open "t", OnText
 * collects its raw text, and OnEnd decodes it into the plain or the run text. Starts and ends must
 * balance, and Reset must come before the next item.
 */
#include "xlsx/item_text.h"

#include "base/text.h"
#include "base/utf8.h"

namespace xlsx {

void AppendDecodingEscapes(std::string_view text, std::string& out) {
  size_t from = 0;
  for (size_t at = text.find("_x"); at != std::string_view::npos; at = text.find("_x", at)) {
    if (text.size() - at < 7 || text[at + 6] != '_') {
      // Moves on by one character only, as an escape may start inside the failed match:
      // "_x_x0041_" becomes "_xA".
      ++at;
      continue;
    }
    unsigned code = 0;
    bool hex = true;
    for (size_t i = at + 2; i < at + 6; ++i) {
      int digit = base::HexDigitValue(text[i]);
      if (digit < 0) hex = false;
      code = code << 4 | static_cast<unsigned>(digit < 0 ? 0 : digit);
    }
    if (!hex || (code >= 0xD800 && code <= 0xDFFF)) {
      ++at;
      continue;
    }
    out.append(text.substr(from, at - from));
    base::AppendUtf8(code, out);
    at += 7;
    // Decoded characters are not scanned again: "_x005F_x0041_" gives "_x0041_".
    from = at;
  }
  out.append(text.substr(from));
}

void ItemText::OnStart(std::string_view name) {
  ++depth_;
  if (skip_depth_ != 0) return;
  if (depth_ == 1) {
    if (name == "r") {
      in_run_ = true;
      has_runs_ = true;
    } else if (name == "rPh") {
      skip_depth_ = depth_;
    } else if (name == "t") {
      text_depth_ = depth_;
      piece_.clear();
    }
  } else if (depth_ == 2 && in_run_ && name == "t") {
    text_depth_ = depth_;
    piece_.clear();
  }
}

void ItemText::OnEnd(std::string_view /*name*/) {
  if (skip_depth_ == depth_) {
    skip_depth_ = 0;
  } else if (text_depth_ == depth_) {
    std::string& out = in_run_ ? runs_ : plain_;
    // Most items are one plain text without escapes: taken whole, not copied.
    if (out.empty() && piece_.find("_x") == std::string::npos) {
      out.swap(piece_);
    } else {
      AppendDecodingEscapes(piece_, out);
    }
    text_depth_ = 0;
  } else if (depth_ == 1) {
    in_run_ = false;
  }
  --depth_;
}

void ItemText::OnText(std::string_view text) {
  // Text may come in several calls; decoding waits for OnEnd, so an escape split between them is
  // still found.
  if (text_depth_ != 0 && text_depth_ == depth_) piece_ += text;
}

void ItemText::Reset() {
  depth_ = 0;
  skip_depth_ = 0;
  in_run_ = false;
  text_depth_ = 0;
  has_runs_ = false;
  piece_.clear();
  plain_.clear();
  runs_.clear();
}

}  // namespace xlsx
