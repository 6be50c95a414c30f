/*
 * Reads addresses and destinations into a form that compares by value. ParseAddressPort strips the
 * folder, splits address from port, and hands the parts to ParseAddress, which normalizes the IP
 * text, and to PortNumber, which falls back to the service table.
 */
#include "ltm/row/address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"

namespace ltm {
namespace {

// Well-known service names (as /etc/services has them) that a device takes
// in place of a port number.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 22> kServices = {{
    {"any", 0},      {"ftp", 21},        {"ssh", 22},    {"telnet", 23}, {"smtp", 25},
    {"domain", 53},  {"http", 80},       {"www", 80},    {"pop3", 110},  {"ntp", 123},
    {"imap", 143},   {"snmp", 161},      {"ldap", 389},  {"https", 443}, {"smtps", 465},
    {"syslog", 514}, {"ldaps", 636},     {"imaps", 993}, {"pop3s", 995}, {"mysql", 3306},
    {"rdp", 3389},   {"http-alt", 8080},
}};

// Text of digits only is a number up to 65535; other text, such as "80a", is looked up as a
// service name, so ParseDecimal never sees a sign.
std::optional<std::uint16_t> PortNumber(std::string_view port) {
  if (port.empty()) return std::nullopt;
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return ServicePort(port);
  const std::optional<long long> value = base::ParseDecimal(port);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<std::uint16_t> ServicePort(std::string_view name) {
  for (const auto& [service, port] : kServices) {
    if (service == name) return port;
  }
  return std::nullopt;
}

std::optional<Address> ParseAddress(std::string_view text) {
  Address out;
  if (const size_t percent = text.find('%'); percent != std::string_view::npos) {
    const std::string_view domain = text.substr(percent + 1);
    if (domain.empty() || domain.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    const std::optional<long long> value = base::ParseDecimal(domain);
    if (!value || *value > 65534) return std::nullopt;
    out.route_domain = static_cast<std::uint32_t>(*value);
    text = text.substr(0, percent);
  }
  // inet_pton needs a terminated string, which a view does not promise. The trip through inet_ntop
  // then gives equal addresses equal text: "2001:DB8:0::1" becomes "2001:db8::1".
  const std::string ip(text);
  std::array<unsigned char, 16> bytes{};
  std::array<char, INET6_ADDRSTRLEN> shown{};
  out.ipv6 = ip.find(':') != std::string::npos;
  const int family = out.ipv6 ? AF_INET6 : AF_INET;
  if (inet_pton(family, ip.c_str(), bytes.data()) != 1) return std::nullopt;
  if (inet_ntop(family, bytes.data(), shown.data(), shown.size()) == nullptr) return std::nullopt;
  out.ip = shown.data();
  return out;
}

std::optional<AddressPort> ParseAddressPort(std::string_view text) {
  AddressPort out;
  if (!text.empty() && text.front() == '/') {
    const size_t last = text.rfind('/');
    if (last == 0) return std::nullopt;
    const std::string_view folder = text.substr(1, last - 1);
    out.partition = std::string(folder.substr(0, folder.find('/')));
    text = text.substr(last + 1);
  }
  // IPv4 takes ":" before its port; IPv6, whose address holds colons, ".".
  const size_t colons = static_cast<size_t>(std::count(text.begin(), text.end(), ':'));
  const size_t separator = colons == 1 ? text.find(':') : text.rfind('.');
  if (separator == std::string_view::npos || (colons != 1 && colons < 2)) return std::nullopt;
  std::optional<Address> address = ParseAddress(text.substr(0, separator));
  // The address must be of the family the separator implied: "10.1.1.1.a:b:c" splits at the last
  // dot but leaves an IPv4 address.
  if (!address || address->ipv6 != (colons != 1)) return std::nullopt;
  out.address = std::move(*address);
  out.port = std::string(text.substr(separator + 1));
  if (out.port.empty()) return std::nullopt;
  // An unknown name or a number above 65535 leaves port_number empty; the result still stands,
  // with port as written.
  out.port_number = PortNumber(out.port);
  return out;
}

}  // namespace ltm
