#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Addresses and ports as a device writes them in a virtual server's
// destination and a pool member's name, read so that two spellings of one
// destination compare equal: "10.1.1.1:443", "10.1.1.1%0:443" and
// "/Common/10.1.1.1:https" are one; "2001:db8:0::1.443" is "2001:db8::1.443".
namespace ltm {

// An IP address with its route domain.
struct Address {
  // The canonical text: IPv4 dotted decimal, IPv6 compressed in lower case.
  std::string ip;
  bool ipv6 = false;
  // 0 when none is written: the default route domain.
  std::uint32_t route_domain = 0;

  bool operator==(const Address&) const = default;
};

// An address and a port, as in "/Common/10.1.1.1%2:80" or "2001:db8::1.80".
struct AddressPort {
  std::string partition;  // empty when the text has no "/Partition/" in front
  Address address;
  std::string port;  // as written
  // The port's number: written as one, or a service name the device knows
  // ("http" is 80); nothing for another name.
  std::optional<std::uint16_t> port_number;
};

// Reads "ADDRESS[%RD]" (IPv4 or IPv6); nothing when it is not one.
std::optional<Address> ParseAddress(std::string_view text);

// Reads "[/Partition/]ADDRESS[%RD]:PORT" for IPv4 and "...ADDRESS[%RD].PORT"
// for IPv6; nothing when the text is not one.
std::optional<AddressPort> ParseAddressPort(std::string_view text);

// The port number of a service name the device resolves ("any" 0, "http"
// 80, "https" 443, ...), or nothing.
std::optional<std::uint16_t> ServicePort(std::string_view name);

}  // namespace ltm
