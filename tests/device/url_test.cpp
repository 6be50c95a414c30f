/*
 * Runs URL parsing, rejection, reference resolution and host matching through tables of cases,
 * with each row under a SCOPED_TRACE so that a failure names its row. A parsed Url gives three
 * texts that may differ: the Host header value, the address for the request, and the text for
 * display. The parsing test compares all three, while the resolving test hands one parsed base to
 * ResolveReference and looks at the request address alone. The host test works on bare host names
 * and parses nothing.
 */
#include "device/url.h"

#include <gtest/gtest.h>

#include <string>

namespace device {
namespace {

TEST(Url, ParsesAddresses) {
  struct Case {
    const char* name;
    std::string text;
    std::string host_header;
    std::string request_address;
    std::string shown;  // String()
  };
  const Case cases[] = {
      {"address", "https://10.0.0.1/mgmt/tm/ltm/pool", "10.0.0.1",
       "https://10.0.0.1/mgmt/tm/ltm/pool", "https://10.0.0.1/mgmt/tm/ltm/pool"},
      {"port", "https://10.0.0.1:8443/x", "10.0.0.1:8443", "https://10.0.0.1:8443/x",
       "https://10.0.0.1:8443/x"},
      {"default port kept in Host", "https://dev.example:443/x", "dev.example:443",
       "https://dev.example:443/x", "https://dev.example:443/x"},
      {"empty port dropped", "https://h:/x", "h", "https://h/x", "https://h:/x"},
      {"IPv6 literal", "https://[::1]:8443/x", "[::1]:8443", "https://[::1]:8443/x",
       "https://[::1]:8443/x"},
      {"no host", "https:///mgmt/tm/transaction", "", "https:///mgmt/tm/transaction",
       "https:///mgmt/tm/transaction"},
      {"user info left out, password hidden", "https://u:pw@h/x", "h", "https://h/x",
       "https://u:***@h/x"},
      {"path escaped for the request line", "https://h/a b/\xc3\xa9/%41!$'()*+,;=:@", "h",
       "https://h/a%20b/%C3%A9/%41!$'()*+,;=:@", "https://h/a b/\xc3\xa9/%41!$'()*+,;=:@"},
      {"query kept, fragment dropped", "https://h/x?a=1&b=c d#frag", "h", "https://h/x?a=1&b=c%20d",
       "https://h/x?a=1&b=c d#frag"},
      {"empty path", "https://h", "h", "https://h/", "https://h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Url> url = ParseUrl(c.text);
    // ASSERT and not EXPECT, because the lines below dereference the result, which holds no Url
    // after an error.
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(url->HostHeader(), c.host_header);
    EXPECT_EQ(url->RequestAddress(), c.request_address);
    EXPECT_EQ(url->String(), c.shown);
  }
}

// The message quotes the whole address and then the offending piece. "%41" is a well-formed escape
// but is refused in a host, while the parsing cases above keep it in a path.
TEST(Url, RejectsAddresses) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The expected texts are raw strings, so the control character case wants a backslash and an "n"
  // in the message, although its input holds a real newline.
  const Case cases[] = {
      {"space in host", "https://a b/x",
       R"(parse "https://a b/x": invalid character " " in host name)"},
      {"port not a number", "https://h:80a/x",
       R"(parse "https://h:80a/x": invalid port ":80a" after host)"},
      {"bad escape in host", "https://h%zz/x",
       R"(parse "https://h%zz/x": invalid URL escape "%zz")"},
      {"escaped ASCII in host", "https://h%41/x",
       R"(parse "https://h%41/x": invalid URL escape "%41")"},
      {"percent at the end of host", "https://h%/x",
       R"(parse "https://h%/x": invalid URL escape "%")"},
      {"bad escape in path", "https://h/%g0", R"(parse "https://h/%g0": invalid URL escape "%g0")"},
      {"control character", "https://h/a\nb",
       R"(parse "https://h/a\nb": invalid control character in address)"},
      {"missing scheme", "://h/x", R"(parse "://h/x": missing protocol scheme)"},
      {"unclosed IPv6 literal", "https://[::1/x", R"(parse "https://[::1/x": missing ']' in host)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Url> url = ParseUrl(c.text);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().message(), c.want);
  }
}

TEST(Url, ResolvesReferences) {
  struct Case {
    const char* name;
    std::string ref;
    std::string want;
  };
  // The port, the folders and the query show what each reference inherits. "../../a/./b/../c"
  // starts from /mgmt/tm/ltm/, climbs to /mgmt/, enters a, and enters and leaves b, which gives
  // /mgmt/a/c.
  const std::string base = "https://h:8443/mgmt/tm/ltm/pool?q=1";
  const Case cases[] = {
      {"absolute", "http://other/x", "http://other/x"},
      {"network path", "//other:1/y", "https://other:1/y"},
      {"absolute path", "/mgmt/tm/transaction", "https://h:8443/mgmt/tm/transaction"},
      {"relative path", "virtual", "https://h:8443/mgmt/tm/ltm/virtual"},
      {"dot segments", "../../a/./b/../c", "https://h:8443/mgmt/a/c"},
      {"too many dot segments", "/../../x", "https://h:8443/x"},
      {"query only", "?r=2", "https://h:8443/mgmt/tm/ltm/pool?r=2"},
      {"empty reference keeps the query", "", "https://h:8443/mgmt/tm/ltm/pool?q=1"},
      {"fragment dropped from the request", "/x#f", "https://h:8443/x"},
  };
  base::Result<Url> from = ParseUrl(base);
  ASSERT_TRUE(from.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Url> url = ResolveReference(*from, c.ref);
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(url->RequestAddress(), c.want);
  }
}

// A subdomain must end in a dot and the parent: "mgmt.bigip.example" does, "evilbigip.example"
// does not. The relation runs one way, so a parent is not under its own subdomain, and letter case
// is ignored.
TEST(Url, SameHostOrSubdomain) {
  struct Case {
    const char* host;
    const char* parent;
    bool want;
  };
  const Case cases[] = {
      {"bigip.example", "bigip.example", true},
      {"BIGIP.example", "bigip.example", true},
      {"mgmt.bigip.example", "bigip.example", true},
      {"evilbigip.example", "bigip.example", false},
      {"bigip.example", "mgmt.bigip.example", false},
      {"other.example", "bigip.example", false},
      {"10.0.0.1", "10.0.0.1", true},
      {"110.0.0.1", "10.0.0.1", false},
      {"::1", "::1", true},
      {"a::1", "::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " under " + c.parent);
    EXPECT_EQ(IsSameHostOrSubdomain(c.host, c.parent), c.want);
  }
}

}  // namespace
}  // namespace device
