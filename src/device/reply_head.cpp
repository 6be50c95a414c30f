/*
 * Builds a Reply's status and headers from the lines of its head, one TakeLine call per line. A
 * line starting with "HTTP/" begins a new head and clears what an earlier one left; the blank line
 * after a status of 200 or more sets ended_. Content-Length fields also pass through SameLength,
 * which keeps the first value to compare later ones with. IsGzipOnly looks at a finished field
 * list and shares no state with the reader.
 */
#include "device/reply_head.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace device {

namespace {

constexpr std::string_view kLengthsDiffer =
    "malformed reply (Content-Length given more than once with different values)";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Records a Content-Length field; false when it names another length than
// an earlier one (or than itself, as a list), which makes the reply's framing
// ambiguous.
bool ReplyHeadReader::SameLength(std::string_view value) {
  // Walks the comma-separated items: "5, 5" passes, "5, 6" fails at the second item. Items are
  // compared as text, so "05" differs from "5"; empty items are skipped.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = Trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    if (item.empty()) continue;
    if (!content_length_) {
      content_length_ = std::string(item);
    } else if (*content_length_ != item) {
      return false;
    }
  }
  return true;
}

base::Status ReplyHeadReader::TakeLine(std::string_view line, Reply& reply) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new head: an interim (1xx) reply's fields do not carry over.
    reply.headers.clear();
    content_length_.reset();
    // For "HTTP/1.1 204 No Content", status_text becomes "204 No Content" and status grows 2, 20,
    // 204. Without a leading digit status stays 0, and a blank line then does not end the head.
    const std::size_t space = line.find(' ');
    std::string_view status =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
    reply.status_text = std::string(status);
    reply.status = 0;
    for (std::size_t i = 0; i < 3 && i < status.size() && status[i] >= '0' && status[i] <= '9';
         ++i) {
      reply.status = reply.status * 10 + (status[i] - '0');
    }
  } else if (line.empty()) {
    if (reply.status >= 200) ended_ = true;
  } else if ((line.front() == ' ' || line.front() == '\t') && !reply.headers.empty()) {
    // A folded line continues the previous field.
    reply.headers.back().value += ' ';
    reply.headers.back().value += Trim(line);
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    reply.headers.push_back(
        {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
    const HeaderField& field = reply.headers.back();
    if (base::EqualIgnoringAsciiCase(field.name, "Content-Length") && !SameLength(field.value)) {
      return base::Error(std::string(kLengthsDiffer));
    }
  }
  return base::Status::Ok();
}

bool IsGzipOnly(const HeaderFields& headers) {
  int codings = 0;
  bool gzip = false;
  for (const HeaderField& field : headers) {
    if (!base::EqualIgnoringAsciiCase(field.name, "Content-Encoding")) continue;
    // Counts fields, not list items: "gzip, gzip" in one field fails the comparison, two "gzip"
    // fields fail the count.
    ++codings;
    gzip = base::EqualIgnoringAsciiCase(Trim(field.value), "gzip");
  }
  return codings == 1 && gzip;
}

}  // namespace device
