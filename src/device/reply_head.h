#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "device/transport.h"

// A reply's head as the connection delivers it, a line at a time, checked for
// what an HTTP library lets through: two different lengths in one head.
namespace device {

// Reads the lines of a reply's head into a Reply: the status line, then the
// fields, a folded line joined to the field before it. An interim (1xx) head
// is read and forgotten when the next head starts.
class ReplyHeadReader {
 public:
  // Takes one line, its line end included or not, into `reply`'s status,
  // status_text and headers; the blank line after a final status ends the
  // head. Fails with "malformed reply (Content-Length given more than once
  // with different values)". Precondition: !ended().
  base::Status TakeLine(std::string_view line, Reply& reply);

  // Whether the blank line that ends the final head has arrived.
  bool ended() const { return ended_; }

 private:
  bool SameLength(std::string_view value);

  bool ended_ = false;
  // The first Content-Length value of the head being read.
  std::optional<std::string> content_length_;
};

// Whether `headers` name gzip as the body's one content coding: "deflate",
// "br", unknown codings and "gzip, gzip" leave a body as it stands.
bool IsGzipOnly(const HeaderFields& headers);

}  // namespace device
