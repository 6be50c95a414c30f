/*
 * Builds the JSON text of a sync status reply by joining fixed pieces around the caller's status
 * and detail lines, so that tests can vary those two alone.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/numbered.h"

namespace ltm_test {

// A /mgmt/tm/cm/sync-status reply in the device's shape, with `details`
// lines when there are any.
inline std::string SyncStatusBody(std::string_view status,
                                  const std::vector<std::string>& details) {
  const std::string prefix = "https://localhost/mgmt/tm/cm/syncStatus/0/details";
  std::string body =
      R"({"kind":"tm:cm:sync-status:sync-statusstats","selfLink":"https://localhost/mgmt/tm/cm/sync-status?ver=15.1.0",)"
      R"("entries":{"https://localhost/mgmt/tm/cm/sync-status/0":{"nestedStats":{"entries":{)"
      R"("color":{"description":"green"},)";
  // Without details the member is left out altogether, not sent as an empty object.
  if (!details.empty()) {
    body += "\"" + prefix + R"(":{"nestedStats":{"entries":{)";
    for (std::size_t i = 0; i < details.size(); ++i) {
      if (i > 0) body += ',';
      body += '"';
      body += test_support::Numbered(prefix + "/", static_cast<long long>(i));
      body += R"(":{"nestedStats":{"entries":{"details":{"description":")";
      // Details, like the status, go in unescaped, so a quote or backslash in one would break or
      // change the JSON.
      body += details[i];
      body += R"("}}}})";
    }
    body += "}}},";
  }
  body += R"("mode":{"description":"high-availability"},"status":{"description":")";
  body += status;
  body += R"("},"summary":{"description":" "}}}}}})";
  return body;
}

}  // namespace ltm_test
