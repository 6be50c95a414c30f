/*
 * Feeds reply bodies, built by SyncStatusBody or written out by hand, to DecodeSyncStatus and
 * checks the status, details and error text that come back. JudgeSyncStatus and DescribeSyncStatus
 * are given SyncStatus values directly, so a failure there cannot come from decoding. The tests
 * share no state, and the table-driven ones name the running case through SCOPED_TRACE.
 */
#include "ltm/save/sync_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ltm/save/sync_status_body.h"

namespace ltm {
namespace {

using ltm_test::SyncStatusBody;

TEST(SyncStatus, DecodesTheDevicesNestedShape) {
  struct Case {
    const char* name;
    std::string body;
    std::string want_status;
    std::vector<std::string> want_details;
  };
  // The last two bodies depart from what SyncStatusBody writes. One has no kind or selfLink; the
  // other keys its entry "x" instead of by a link and has no details, so the decoder must reach
  // the status by its nesting, not by the text of that key.
  const Case cases[] = {
      {"in sync without details", SyncStatusBody("In Sync", {}), "In Sync", {}},
      {"details in order",
       SyncStatusBody("Changes Pending", {"bigip1: connected (for 93 seconds)",
                                          "Recommended action: Synchronize bigip1 to group dg1"}),
       "Changes Pending",
       {"bigip1: connected (for 93 seconds)",
        "Recommended action: Synchronize bigip1 to group dg1"}},
      // A device may list the lines by their links as texts: 10 before 2.
      {"details ordered by the number of their link",
       R"({"entries":{"https://localhost/mgmt/tm/cm/sync-status/0":{"nestedStats":{"entries":{)"
       R"("https://localhost/mgmt/tm/cm/syncStatus/0/details":{"nestedStats":{"entries":{)"
       R"("https://localhost/mgmt/tm/cm/syncStatus/0/details/0":{"nestedStats":{"entries":{"details":{"description":"zero"}}}},)"
       R"("https://localhost/mgmt/tm/cm/syncStatus/0/details/10":{"nestedStats":{"entries":{"details":{"description":"ten"}}}},)"
       R"("https://localhost/mgmt/tm/cm/syncStatus/0/details/2":{"nestedStats":{"entries":{"details":{"description":"two"}}}}}}},)"
       R"("status":{"description":"Sync Failure"}}}}}})",
       "Sync Failure",
       {"zero", "two", "ten"}},
      {"members in any order, other members passed over",
       R"({"kind":"tm:cm:sync-status:sync-statusstats","entries":{"x":{"nestedStats":{"entries":{)"
       R"("summary":{"description":"s"},"status":{"description":"Syncing"},"mode":{"description":"high-availability"},)"
       R"("color":{"description":"blue"}}}}},"selfLink":"https://localhost/mgmt/tm/cm/sync-status"})",
       "Syncing",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<SyncStatus> read = DecodeSyncStatus(c.body);
    // An assert, since read-> below needs a value; a failure also skips the cases after it.
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->status, c.want_status);
    EXPECT_EQ(read->details, c.want_details);
  }
}

TEST(SyncStatus, RepliesWithoutAStatusFail) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  // Only the empty body fails as JSON, hence its different message. The others parse and fail on
  // their shape: a status outside nestedStats, or one that is the number 1, counts as no status at
  // all.
  const Case cases[] = {
      {"empty body", "", "EOF"},
      {"no entries", R"({"kind":"tm:cm:sync-status:sync-statusstats"})",
       "the reply holds no sync status"},
      {"entries without nested stats", R"({"entries":{"x":{"status":{"description":"In Sync"}}}})",
       "the reply holds no sync status"},
      {"status not a text",
       R"({"entries":{"x":{"nestedStats":{"entries":{"status":{"description":1}}}}}})",
       "the reply holds no sync status"},
      {"an array", "[]", "the reply holds no sync status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<SyncStatus> read = DecodeSyncStatus(c.body);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), c.want);
  }
}

TEST(SyncStatus, WaitingOnlyWhileASyncCanStillArrive) {
  const std::string kRecommended = "Recommended action: Synchronize bigip1 to group dg1";
  struct Case {
    const char* name;
    SyncStatus status;
    SyncProgress want;
  };
  // The status is weighed before the details: "Changes Pending" waits even with a recommended
  // action. For a status that has no rule of its own the details decide: "Awaiting Initial Sync"
  // with a recommended action fails, "Not All Devices Synced" without one waits. Because of its
  // letter case "in sync" falls into that last group and waits too.
  const Case cases[] = {
      {"in sync", {"In Sync", {}}, SyncProgress::kInSync},
      {"in sync with details", {"In Sync", {"bigip1: connected"}}, SyncProgress::kInSync},
      // Read for a moment after the sync starts: waiting, whatever they recommend.
      {"changes pending",
       {"Changes Pending", {"dg1 (Changes Pending)", kRecommended}},
       SyncProgress::kWaiting},
      {"syncing", {"Syncing", {}}, SyncProgress::kWaiting},
      {"disconnected", {"Disconnected", {"bigip2: disconnected"}}, SyncProgress::kFailed},
      {"disconnected without details", {"Disconnected", {}}, SyncProgress::kFailed},
      {"sync failure", {"Sync Failure", {}}, SyncProgress::kFailed},
      {"another status recommending an action",
       {"Awaiting Initial Sync", {"Recommended action: Synchronize bigip2 to group dg1"}},
       SyncProgress::kFailed},
      {"another status without one",
       {"Not All Devices Synced", {"bigip2: connected"}},
       SyncProgress::kWaiting},
      {"letter case counts", {"in sync", {}}, SyncProgress::kWaiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeSyncStatus(c.status), c.want);
  }
}

// The colon appears only when there are details, and a semicolon parts one detail from the next.
TEST(SyncStatus, DescriptionNamesTheStatusAndEveryDetail) {
  EXPECT_EQ(DescribeSyncStatus({"Disconnected", {}}), "Disconnected");
  EXPECT_EQ(DescribeSyncStatus({"Sync Failure", {"a", "Recommended action: b"}}),
            "Sync Failure: a; Recommended action: b");
}

}  // namespace
}  // namespace ltm
