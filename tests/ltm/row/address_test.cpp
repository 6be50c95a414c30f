/*
 * Table test of how a destination's text is read into partition, IP, route domain and port. Each
 * text goes through ParseAddressPort and is flattened by Shown into one string, so a single
 * comparison covers the whole result and a refusal reads "none". A few direct checks on addresses
 * and service names follow the table.
 */
#include "ltm/row/address.h"

#include <gtest/gtest.h>

#include <string>

namespace ltm {
namespace {

// "partition|ip|route domain|port|number", or "none" when the text is no
// address and port.
std::string Shown(std::string_view text) {
  const std::optional<AddressPort> got = ParseAddressPort(text);
  if (!got) return "none";
  return got->partition + "|" + got->address.ip + "|" + std::to_string(got->address.route_domain) +
         "|" + got->port + "|" +
         (got->port_number ? std::to_string(*got->port_number) : std::string("?"));
}

TEST(Address, ReadsDestinationsAsTheDeviceWritesThem) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"10.1.1.1:443", "|10.1.1.1|0|443|443"},
      {"/Common/10.1.1.1:443", "Common|10.1.1.1|0|443|443"},
      {"/Lab/app.app/10.1.1.1:443", "Lab|10.1.1.1|0|443|443"},
      {"10.1.1.1%0:443", "|10.1.1.1|0|443|443"},
      {"10.1.1.1%2:80", "|10.1.1.1|2|80|80"},
      {"10.1.1.1:https", "|10.1.1.1|0|https|443"},
      {"10.1.1.1:any", "|10.1.1.1|0|any|0"},
      {"10.1.1.1:0080", "|10.1.1.1|0|0080|80"},
      {"10.1.1.1:ms-sql-s", "|10.1.1.1|0|ms-sql-s|?"},
      {"2001:db8::1.443", "|2001:db8::1|0|443|443"},
      {"/Common/2001:DB8:0:0::1%3.80", "Common|2001:db8::1|3|80|80"},
      {"::.0", "|::|0|0|0"},
      // Not an address and port.
      {"10.1.1.1", "none"},
      {"10.1.1.1:", "none"},
      {"10.1.1.1.443", "none"},     // IPv4 takes ":"
      {"2001:db8::1:443", "none"},  // IPv6 takes "."
      {"10.1.1.256:80", "none"},
      {"web.example.com:80", "none"},
      {"10.1.1.1%x:80", "none"},
      {"10.1.1.1%:80", "none"},
      {"/10.1.1.1:80", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(c.text), c.want);
  }
  // Equality of addresses leaves the port out and takes a missing route domain as 0, so %0 equals
  // none while %1 differs.
  EXPECT_EQ(ParseAddressPort("10.1.1.1%0:443")->address, ParseAddressPort("10.1.1.1:80")->address);
  EXPECT_NE(ParseAddress("10.1.1.1%1"), ParseAddress("10.1.1.1"));
  EXPECT_EQ(ParseAddress("2001:0db8::0001"), ParseAddress("2001:db8::1%0"));
  EXPECT_EQ(ServicePort("http"), 80);
  EXPECT_EQ(ServicePort("HTTP"), std::nullopt);
}

}  // namespace
}  // namespace ltm
