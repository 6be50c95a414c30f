/*
 * Pins how an object's name becomes the last segment of a REST path: a plain name is put in the
 * partition Common, slashes turn into ~, and bytes that a path segment cannot hold are
 * percent-encoded.
 */
#include "device/object_names.h"

#include <gtest/gtest.h>

#include <string>

namespace device {
namespace {

TEST(ObjectNames, ItemPathsNameThePartitionAndEscapeWhatAPathCannotHold) {
  struct Case {
    const char* name;
    std::string object;
    std::string want;
  };
  // Encoding works byte by byte with upper-case hex digits, so the two UTF-8 bytes C3 A9 become
  // %C3%A9. A name without a leading slash stays in Common even with a slash inside: "a/b" gives
  // ~Common~a~b.
  const Case cases[] = {
      {"plain name", "p1", "mgmt/tm/ltm/pool/~Common~p1"},
      {"full path", "/Common/p1", "mgmt/tm/ltm/pool/~Common~p1"},
      {"other partition", "/Lab/p1", "mgmt/tm/ltm/pool/~Lab~p1"},
      {"folder", "/Lab/app.app/p1", "mgmt/tm/ltm/pool/~Lab~app.app~p1"},
      {"slash inside a plain name", "a/b", "mgmt/tm/ltm/pool/~Common~a~b"},
      {"blank, percent, query, fragment", "w p%?#", "mgmt/tm/ltm/pool/~Common~w%20p%25%3F%23"},
      {"kept as they are",
       "a-b_c.d~e:f@g!$&'()*+,;=", "mgmt/tm/ltm/pool/~Common~a-b_c.d~e:f@g!$&'()*+,;="},
      {"utf-8 bytes", "p\xc3\xa9", "mgmt/tm/ltm/pool/~Common~p%C3%A9"},
      {"control and quote", "a\n\"", "mgmt/tm/ltm/pool/~Common~a%0A%22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemPath("mgmt/tm/ltm/pool", c.object), c.want);
  }
  EXPECT_EQ(FullPath("p1"), FullPath("/Common/p1"));
  EXPECT_NE(FullPath("p1"), FullPath("/Lab/p1"));
}

}  // namespace
}  // namespace device
