#include "device/transport.h"

namespace device {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> FindHeader(const HeaderFields& headers, std::string_view name) {
  for (const HeaderField& field : headers) {
    if (EqualIgnoringCase(field.name, name)) return std::string_view(field.value);
  }
  return std::nullopt;
}

base::Result<std::string_view> Reply::ReadBody() const {
  if (body_error) return *body_error;
  return std::string_view(body);
}

}  // namespace device
