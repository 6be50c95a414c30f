/*
 * Finds a header's first value and gives a reply's body or its stored error; the views returned
 * point into the caller's headers or Reply.
 */
#include "device/transport.h"

#include "base/text.h"

namespace device {

std::optional<std::string_view> FindHeader(const HeaderFields& headers, std::string_view name) {
  for (const HeaderField& field : headers) {
    if (base::EqualIgnoringAsciiCase(field.name, name)) return std::string_view(field.value);
  }
  return std::nullopt;
}

base::Result<std::string_view> Reply::ReadBody() const {
  if (body_error) return *body_error;
  return std::string_view(body);
}

}  // namespace device
