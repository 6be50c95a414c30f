/*
 * Runs the verify command from start to finish against a fake device and checks its printed
 * output, its status and the requests it sent. A test writes a workbook, seeds the device with the
 * same or altered rows, and calls RunOn, which captures standard output. What the workbook and the
 * device disagree on is thus decided by the test alone. Expected requests are compared as whole
 * lists, so an extra or reordered one fails the test.
 */
#include "ltm/verify/verify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver_fixture.h"

namespace ltm {
namespace {

using test::NumberedRow;
using test::RowCells;

// Adds one step to DriverTest: running the command with the fixture's settings and client.
// Workbook() must come first, since it sets the file in settings_.
class Verify : public test::DriverTest {
 protected:
  // Hands back two results: the driver's status as the return value and its printed text in `out`.
  // The lambda may capture by reference because Printed calls it before returning. The initial 0
  // is overwritten by that call.
  base::Result<int> RunOn(const ExtraValues& options, std::string& out) {
    base::Result<int> status = 0;
    out = Printed([&] { status = RunVerify(settings_, options, client_); });
    return status;
  }
};

TEST_F(Verify, ComparesEveryRowWithWhatTheDeviceHoldsAndOnlyReads) {
  // `differs` is what the device gets for row 3, with monitor https, while the workbook keeps the
  // plain NumberedRow(3) with http. NumberedRow(2) is not seeded at all, and of number 4 just the
  // pool is added, which gives the "missing" and "virtual missing" results.
  RowCells differs = NumberedRow(3);
  differs[test::kPoolMonitor] = "https";
  Workbook({NumberedRow(1), NumberedRow(2), NumberedRow(3), NumberedRow(4)});
  Seed(NumberedRow(1));
  Seed(differs);
  ASSERT_TRUE(device_->AddPool(test::PoolBody(4)).ok());

  std::string out;
  base::Result<int> status = RunOn({}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  // Differences are not an error: the result is ok and holds 1, against 0 when every row is in
  // place.
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(out,
            "ROW  VIRTUAL SERVER  POOL   RESULT\n"
            "2    vs1             pool1  in place; other profiles: /Common/tcp\n"
            "3    vs2             pool2  missing\n"
            "4    vs3             pool3  differs: monitor: device \"/Common/https \", workbook "
            "\"http\"; other profiles: /Common/tcp\n"
            "5    vs4             pool4  virtual missing\n"
            "\n"
            "Rows: 4; in place: 1; missing: 1; pool missing: 0; virtual missing: 1; differ: 1; "
            "duplicates: 0.\n"
            "Not in place: 3 of 4 rows; the first is row 3.\n");
  // Eight GETs are expected, the virtual server and then the pool for numbers 1 to 4. Equality
  // with the full list also shows that nothing was posted, patched or deleted, and that a missing
  // virtual server does not stop the pool from being read.
  EXPECT_EQ(device_->Lines(), test::ItemReads(1, 4));
}

TEST_F(Verify, OneFieldThatDiffersIsNamedWithBothValues) {
  struct Case {
    const char* name;
    size_t column;  // of the row as the device holds it
    const char* held;
    std::string want;  // the row's result
    std::string others = "; other profiles: /Common/tcp";
  };
  // Each case changes one cell of the row the device holds; the workbook row stays NumberedRow(1).
  // So the device's side of the text follows `held` and the workbook's side stays the same. A case
  // that alters the profiles must give its own `others`, because the default names just
  // /Common/tcp.
  const Case cases[] = {
      {"monitor", test::kPoolMonitor, "https",
       "differs: monitor: device \"/Common/https \", workbook \"http\""},
      {"destination", test::kDestination, "10.1.0.9:80",
       "differs: destination: device \"/Common/10.1.0.9:80\", workbook \"10.1.0.1:80\""},
      {"members", test::kPoolMember, "10.0.0.1:80 10.0.0.7:80",
       "differs: members: device \"10.0.0.1:80 10.0.0.7:80\", workbook \"10.0.0.1:80\""},
      {"persistence", test::kPersistence, "source_addr",
       "differs: persist: device \"/Common/source_addr\", workbook \"cookie\""},
      {"persistence none", test::kPersistence, "none",
       "differs: persist: device (absent), workbook \"cookie\""},
      {"address translation", test::kSnatType, "none",
       "differs: sourceAddressTranslation.type: device \"none\", workbook \"automap\""},
      {"load balancing", test::kPoolLbmode, "least-connections-member",
       "differs: loadBalancingMode: device \"least-connections-member\", workbook "
       "\"round-robin\""},
      {"profiles", test::kProfiles, "tcp oneconnect",
       "differs: profiles: device \"/Common/tcp /Common/oneconnect\", workbook \"http\"",
       "; other profiles: /Common/tcp /Common/oneconnect"},
      // Written as the device writes it, or as the workbook does: the same.
      {"monitor as a path", test::kPoolMonitor, "/Common/http", "in place"},
      {"member as a path", test::kPoolMember, "/Common/10.0.0.1:80", "in place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty device, so that objects seeded by an earlier case cannot remain. The
    // client is rebuilt with it because the old one was constructed with the previous device.
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    RowCells held = NumberedRow(1);
    held[c.column] = c.held;
    Seed(held);
    Workbook({NumberedRow(1)});

    std::string out;
    base::Result<int> status = RunOn({}, out);

    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(*status, c.want == "in place" ? 0 : 1);
    // Only the text before the blank line is compared, that is the header and the one row. The
    // summary after it has tests of its own.
    EXPECT_EQ(out.substr(0, out.find("\n\n")),
              "ROW  VIRTUAL SERVER  POOL   RESULT\n"
              "2    vs1             pool1  " +
                  c.want + c.others);
  }
}

TEST_F(Verify, APoolWithoutAMonitorHoldsTheMonitorNone) {
  RowCells row = NumberedRow(1);
  row[test::kPoolMonitor] = "none";
  RowCells held = row;
  // The workbook says "none" and the device's pool has no monitor posted; the two count as equal,
  // so the row is in place and the status is 0.
  held[test::kPoolMonitor] = "";  // a pool posted without one
  Seed(held);
  Workbook({row});

  std::string out;
  base::Result<int> status = RunOn({}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(out,
            "ROW  VIRTUAL SERVER  POOL   RESULT\n"
            "2    vs1             pool1  in place; other profiles: /Common/tcp\n"
            "\n"
            "Rows: 1; in place: 1; missing: 0; pool missing: 0; virtual missing: 0; differ: 0; "
            "duplicates: 0.\n"
            "Every row is in place.\n");
}

TEST_F(Verify, WritesJsonLines) {
  RowCells differs = NumberedRow(2);
  differs[test::kPoolMonitor] = "https";
  Workbook({NumberedRow(1), NumberedRow(2)});
  Seed(NumberedRow(1));
  Seed(differs);

  std::string out;
  // The option switches the table to one JSON object per line, the summary being the last. The
  // status keeps its meaning: 1 here, since the second row's monitor differs.
  base::Result<int> status = RunOn({{"json", "true"}}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(out,
            R"({"type":"row","row":2,"virtual":"vs1","pool":"pool1","result":"in place",)"
            R"("otherProfiles":["/Common/tcp"]})"
            "\n"
            R"({"type":"row","row":3,"virtual":"vs2","pool":"pool2","result":"differs",)"
            R"("differences":[{"field":"monitor","device":"/Common/https ","workbook":"http"}],)"
            R"("otherProfiles":["/Common/tcp"]})"
            "\n"
            R"({"type":"summary","rows":2,"inPlace":1,"missing":0,"poolMissing":0,)"
            R"("virtualMissing":0,"differ":1,"duplicates":0,"firstNotInPlace":3})"
            "\n");
}

TEST_F(Verify, ManyRowsAreReadFromTheListingsPageByPage) {
  std::vector<RowCells> rows;
  // The four-row test reads items one by one; with nine rows the command is expected to fetch
  // whole listings instead.
  for (int n = 1; n <= 9; ++n) {
    rows.push_back(NumberedRow(n));
    Seed(rows.back());
  }
  Workbook(rows);
  struct Case {
    size_t max_page_items;
    std::vector<std::string> skips;  // of the pages after the first
  };
  // With pages of 4, nine objects come as 4, 4 and 1, so the later pages skip 4 and 8. With 9 the
  // first page already holds everything and no further request may follow; 0 also yields a single
  // page.
  const Case cases[] = {{0, {}}, {4, {"4", "8"}}, {9, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_page_items);
    device_->max_page_items = c.max_page_items;
    // Seeded objects are kept across cases, which works because the command only reads. The
    // request log is emptied so that Lines() covers this run alone.
    device_->ClearRequests();

    std::string out;
    base::Result<int> status = RunOn({{"json", "true"}}, out);

    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(out.find(R"("inPlace":9,)"), std::string::npos) << out;
    std::vector<std::string> want;
    // All pages of the virtual servers are expected before the first page of the pools.
    for (const char* collection : {"virtual", "pool"}) {
      const std::string first =
          "GET /mgmt/tm/ltm/" + std::string(collection) + "?expandSubcollections=true&$top=250";
      want.push_back(first);
      for (const std::string& skip : c.skips) want.push_back(first + "&$skip=" + skip);
    }
    EXPECT_EQ(device_->Lines(), want);
  }
}

}  // namespace
}  // namespace ltm
