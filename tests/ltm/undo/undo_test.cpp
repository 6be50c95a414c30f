/*
 * Runs RunUndo on a small workbook against a fake device and checks three things: the printed
 * lines, the requests the device received and the objects it still holds. Each test first writes
 * the workbook and seeds the device, then calls RunOn, since both must be in place when the undo
 * reads them. Rows are numbered as in the workbook, where NumberedRow(1) is row 2, while the
 * objects keep NumberedRow's own number. The expected requests start with the reads and go on with
 * one transaction for each row that has something to remove.
 */
#include "ltm/undo/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver_fixture.h"
#include "support/numbered.h"

namespace ltm {
namespace {

using test::NumberedRow;
using test::RowCells;

// Adds to the driver fixture a way to run the undo and the requests one full removal should cause;
// workbook, device and client come from the fixture.
class Undo : public test::DriverTest {
 protected:
  // The status leaves the lambda through a captured reference because Printed's own result is the
  // printed text. `out` is overwritten on each call, so a test may reuse it for a second run.
  base::Status RunOn(const ExtraValues& options, std::string& out) {
    base::Status undone = base::Status::Ok();
    out = Printed([&] { undone = RunUndo(settings_, options, client_); });
    return undone;
  }

  // The removal of NumberedRow(n) in transaction `id`, as Exchanges shows it.
  static std::vector<std::string> Removal(int n, int id) {
    // The deletes carry the transaction as a tag, the POST and PATCH do not. Removal(3, 1) gives
    // the POST, the delete of vs3 with " #1", the delete of pool3 with " #1", then the PATCH of
    // transaction 1. The virtual server goes before its pool.
    const std::string tag = test_support::Numbered(" #", id);
    return {"POST /mgmt/tm/transaction\n{}\n",
            test_support::Numbered("DELETE /mgmt/tm/ltm/virtual/~Common~vs", n) + tag,
            test_support::Numbered("DELETE /mgmt/tm/ltm/pool/~Common~pool", n) + tag,
            test_support::Numbered("PATCH /mgmt/tm/transaction/", id) +
                "\n{\"state\":\"VALIDATING\"}\n"};
  }
};

TEST_F(Undo, RemovesTheLastRowFirstEachInATransactionOfItsOwn) {
  Workbook({NumberedRow(1), NumberedRow(2), NumberedRow(3)});
  for (int n = 1; n <= 3; ++n) Seed(NumberedRow(n));

  std::string out;
  base::Status undone = RunOn({}, out);

  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_EQ(out,
            "virtualserver name vs3 remove success.\n"
            "virtualserver name vs2 remove success.\n"
            "virtualserver name vs1 remove success.\n");
  std::vector<std::string> want = test::ItemReads(1, 3);
  // Rows count down while transaction ids count up: vs3 in 1, vs2 in 2, vs1 in 3.
  for (int n = 3, id = 1; n >= 1; --n, ++id) {
    for (std::string& exchange : Removal(n, id)) want.push_back(std::move(exchange));
  }
  EXPECT_EQ(Exchanges(), want);
  EXPECT_TRUE(device_->objects().pools.empty());
  EXPECT_TRUE(device_->objects().virtuals.empty());
}

TEST_F(Undo, RemovesWhatTheDeviceHoldsOfEachRowAndSkipsTheRest) {
  // Shares the virtual server name of row 2 but keeps pool4 as its pool, so the test can tell
  // whether a repeated row's pool is left alone.
  RowCells duplicate = NumberedRow(4);
  duplicate[test::kVirtualName] = "vs1";
  Workbook({NumberedRow(1), NumberedRow(2), NumberedRow(3), duplicate});
  Seed(NumberedRow(1));
  ASSERT_TRUE(device_->AddPool(test::PoolBody(3)).ok());  // row 4 in half
  ASSERT_TRUE(device_->AddPool(test::PoolBody(4)).ok());  // not row 5's: it repeats row 2

  std::string out;
  base::Status undone = RunOn({}, out);

  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_EQ(out,
            "virtualserver name vs1 skipped: duplicate of row 2.\n"
            "virtualserver name vs3 remove success.\n"
            "virtualserver name vs2 skipped: not on the device.\n"
            "virtualserver name vs1 remove success.\n");
  // The repeated row adds no reads: the expected ones are the same as for three rows.
  std::vector<std::string> want = test::ItemReads(1, 3);
  // Only the pool is deleted for vs3, as its virtual server was never added. vs2 has nothing to
  // remove and opens no transaction, so vs1 gets id 2, not 3.
  for (const char* exchange :
       {"POST /mgmt/tm/transaction\n{}\n", "DELETE /mgmt/tm/ltm/pool/~Common~pool3 #1",
        "PATCH /mgmt/tm/transaction/1\n{\"state\":\"VALIDATING\"}\n"}) {
    want.push_back(exchange);
  }
  for (std::string& exchange : Removal(1, 2)) want.push_back(std::move(exchange));
  EXPECT_EQ(Exchanges(), want);
  EXPECT_EQ(device_->objects().pools.size(), 1u);
  EXPECT_TRUE(device_->objects().pools.contains("/Common/pool4"));
  EXPECT_TRUE(device_->objects().virtuals.empty());
}

TEST_F(Undo, AnObjectAListingLeavesOutIsAskedForByNameBeforeItIsCalledAbsent) {
  std::vector<RowCells> rows;
  for (int n = 1; n <= 9; ++n) {
    rows.push_back(NumberedRow(n));
    Seed(rows.back());
  }
  Workbook(rows);
  device_->unlisted = {"/Common/vs5", "/Common/pool5"};

  std::string out;
  base::Status undone = RunOn({}, out);

  ASSERT_TRUE(undone.ok()) << undone.error().message();
  std::string want_out;
  for (int n = 9; n >= 1; --n) {
    want_out += test_support::Numbered("virtualserver name vs", n) + " remove success.\n";
  }
  EXPECT_EQ(out, want_out);
  const std::vector<std::string> lines = device_->Lines();
  // Must be an assert: begin() + 4 below would run past the end of a shorter list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{
                "GET /mgmt/tm/ltm/virtual?expandSubcollections=true&$top=250",
                "GET /mgmt/tm/ltm/pool?expandSubcollections=true&$top=250",
                "GET /mgmt/tm/ltm/virtual/~Common~vs5?expandSubcollections=true",
                "GET /mgmt/tm/ltm/pool/~Common~pool5?expandSubcollections=true",
            }));
  // Four reads, then four requests for each of the nine rows (POST, two deletes, PATCH), 40 in
  // all; no other object is asked for by name.
  EXPECT_EQ(lines.size(), 4u + 9 * 4);
  EXPECT_TRUE(device_->objects().pools.empty());
  EXPECT_TRUE(device_->objects().virtuals.empty());
}

TEST_F(Undo, StartsAtTheRowAsked) {
  Workbook({NumberedRow(1), NumberedRow(2), NumberedRow(3)});
  for (int n = 1; n <= 3; ++n) Seed(NumberedRow(n));

  std::string out;
  // Row 3 holds vs2. The undo begins at the last row and ends with row 3, so row 2 with vs1 stays.
  base::Status undone = RunOn({{"r", "3"}}, out);

  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_EQ(out,
            "virtualserver name vs3 remove success.\n"
            "virtualserver name vs2 remove success.\n");
  std::vector<std::string> want = test::ItemReads(2, 3);
  for (std::string& exchange : Removal(3, 1)) want.push_back(std::move(exchange));
  for (std::string& exchange : Removal(2, 2)) want.push_back(std::move(exchange));
  EXPECT_EQ(Exchanges(), want);
  EXPECT_TRUE(device_->objects().virtuals.contains("/Common/vs1"));
  EXPECT_TRUE(device_->objects().pools.contains("/Common/pool1"));

  // Without this the requests of the first run would still be there when the test checks that the
  // second sent none.
  device_->ClearRequests();
  // Three data rows fill rows 2 to 4, so 5 is one past the end and is refused before the device is
  // asked anything.
  undone = RunOn({{"r", "5"}}, out);
  ASSERT_FALSE(undone.ok());
  EXPECT_EQ(undone.error().message(), "cannot undo from row 5: the last data row is row 4");
  EXPECT_EQ(out, "");
  EXPECT_TRUE(device_->requests().empty());
}

TEST_F(Undo, CheckOnlyReadsAndShowsWhatWouldBeRemoved) {
  Workbook({NumberedRow(1), NumberedRow(2)});
  Seed(NumberedRow(1));
  // vs2 has a pool but no virtual server, which is why its JSON line lists only "pool" under
  // removes.
  ASSERT_TRUE(device_->AddPool(test::PoolBody(2)).ok());
  const test::DeviceObjects before = device_->objects();
  struct Case {
    const char* name;
    ExtraValues options;
    std::string want;
  };
  const Case cases[] = {
      {"lines",
       {{"check", "true"}},
       "virtualserver name vs2 would be removed.\n"
       "virtualserver name vs1 would be removed.\n"},
      {"JSON Lines",
       {{"check", "true"}, {"json", "true"}},
       R"({"type":"row","row":3,"virtual":"vs2","pool":"pool2","result":"would be removed",)"
       R"("removes":["pool"]})"
       "\n"
       R"({"type":"row","row":2,"virtual":"vs1","pool":"pool1","result":"would be removed",)"
       R"("removes":["virtual","pool"]})"
       "\n"
       R"({"type":"summary","rows":2,"removed":0,"wouldBeRemoved":2,"absent":0,)"
       R"("duplicates":0,"differ":0,"changed":false})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same device, which works because a check removes nothing; only the
    // request log has to start afresh.
    device_->ClearRequests();
    std::string out;
    base::Status undone = RunOn(c.options, out);

    ASSERT_TRUE(undone.ok()) << undone.error().message();
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(device_->Lines(), test::ItemReads(1, 2));
    EXPECT_EQ(device_->objects(), before);
  }
}

TEST_F(Undo, ARowThatDiffersStopsItBeforeAnythingIsRemoved) {
  struct Case {
    const char* name;
    std::vector<int> differing;  // NumberedRow's numbers whose monitor the device changed
    std::string want_error;
    std::string want_out;
  };
  // The report holds only the rows that differ, in workbook order, although removal would run from
  // the last row up. The tcp profile is mentioned there but is not what makes a row differ.
  const Case cases[] = {
      {"one row",
       {2},
       "nothing was removed: row 3 differs from the workbook",
       "ROW  VIRTUAL SERVER  POOL   RESULT\n"
       "3    vs2             pool2  differs: monitor: device \"/Common/https \", workbook "
       "\"http\"; other profiles: /Common/tcp\n"},
      {"two rows",
       {1, 3},
       "nothing was removed: 2 rows differ from the workbook, the first is row 2",
       "ROW  VIRTUAL SERVER  POOL   RESULT\n"
       "2    vs1             pool1  differs: monitor: device \"/Common/https \", workbook "
       "\"http\"; other profiles: /Common/tcp\n"
       "4    vs3             pool3  differs: monitor: device \"/Common/https \", workbook "
       "\"http\"; other profiles: /Common/tcp\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh device for each case, so no objects or requests of the case before remain. The
    // client has to be made again as well, or it would go on talking to the old device.
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    Workbook({NumberedRow(1), NumberedRow(2), NumberedRow(3)});
    for (int n = 1; n <= 3; ++n) {
      RowCells held = NumberedRow(n);
      // The numbers are NumberedRow's, one less than the row in the report: {1, 3} shows up as
      // rows 2 and 4.
      for (int d : c.differing) {
        if (d == n) held[test::kPoolMonitor] = "https";
      }
      Seed(held);
    }
    const test::DeviceObjects before = device_->objects();

    std::string out;
    base::Status undone = RunOn({}, out);

    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error().message(), c.want_error);
    EXPECT_EQ(out, c.want_out);
    // Every row is read before the undo gives up, and the rows that match are kept too.
    EXPECT_EQ(device_->Lines(), test::ItemReads(1, 3));
    EXPECT_EQ(device_->objects(), before);
  }
}

}  // namespace
}  // namespace ltm
