/*
 * Runs RunApply against a fake device and compares its status or error, the text it prints and the
 * requests the device recorded. A test sets up the workbook and the objects already on the device,
 * then calls RunOn. Apply reads first, then gives a row that needs writes a transaction of its
 * own: a POST opens it, the writes are queued, and a PATCH commits it. With the check option the
 * writes are only validated and the transaction is deleted. Several tests apply a second time to
 * show that a converged device gets reads alone.
 */
#include "ltm/apply/apply.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "ltm/command/ending.h"
#include "support/driver_fixture.h"

namespace ltm {
namespace {

using test::NumberedRow;
using test::RowCells;

// Progress lines such as "virtualserver name vs1 create success." are printed above this heading,
// so the expected outputs put them in front of it.
constexpr std::string_view kHeading = "ROW  VIRTUAL SERVER  POOL   RESULT\n";
// Has the form of an Exchanges() entry: the request line, a newline, then the body, which ends in
// a newline of its own. A request without a body is the request line alone, and " #1" after a path
// marks a write queued in transaction 1.
constexpr std::string_view kOpen = "POST /mgmt/tm/transaction\n{}\n";
// The 1 is the transaction's number, so this text fits only the first transaction opened on a
// device. A second one commits at /mgmt/tm/transaction/2.
constexpr std::string_view kCommit1 = "PATCH /mgmt/tm/transaction/1\n{\"state\":\"VALIDATING\"}\n";
// The state is the same as in a real commit; validateOnly is the one difference between judging
// the writes and making them.
constexpr std::string_view kValidate1 =
    "PATCH /mgmt/tm/transaction/1\n{\"state\":\"VALIDATING\",\"validateOnly\":true}\n";

class Apply : public test::DriverTest {
 protected:
  // Returns the status and hands the printed text back through out, so a test can check what was
  // printed even when the run ends in an error. The initial 0 is overwritten inside the lambda.
  base::Result<int> RunOn(const ExtraValues& options, std::string& out) {
    base::Result<int> status = 0;
    out = Printed([&] { status = RunApply(settings_, options, client_); });
    return status;
  }

  // Applies the workbook again: a device brought to it is only read.
  void ExpectConverged(int rows) {
    // Without this the reads and writes of the first apply would still be in Lines() below.
    device_->ClearRequests();
    std::string out;
    base::Result<int> again = RunOn({}, out);
    // A failed ASSERT leaves this helper only, not the test that called it, and it needs a void
    // function.
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(*again, 0);
    // Expects item by item reads, so it suits small workbooks; with ten rows the collections are
    // listed instead, as ASecondApplyOnlyReads shows.
    EXPECT_EQ(device_->Lines(), test::ItemReads(1, rows));
    EXPECT_TRUE(out.ends_with("Every row is in place: nothing was changed.\n")) << out;
  }

  static std::vector<std::string> Joined(std::vector<std::string> first,
                                         const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  }
};

// The ROW column counts from 2 for the first row given to Workbook, so NumberedRow(1) prints as
// row 2. The seeded virtual server also carries /Common/tcp, which is reported as another profile
// but does not stop the row from being in place.
TEST_F(Apply, CreatesAMissingRowAsARunDoesAndLeavesARowInPlaceAlone) {
  Workbook({NumberedRow(1), NumberedRow(2)});
  Seed(NumberedRow(1));

  std::string out;
  base::Result<int> status = RunOn({}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(out, "virtualserver name vs2 create success.\n" + std::string(kHeading) +
                     "2    vs1             pool1  in place; other profiles: /Common/tcp\n"
                     "3    vs2             pool2  created\n"
                     "\n"
                     "Rows: 2; in place: 1; created: 1.\n"
                     "Every row is in place.\n");
  // Both rows are read before the first write. The creation of vs2 is transaction 1, because a row
  // in place opens none.
  EXPECT_EQ(Exchanges(),
            Joined(test::ItemReads(1, 2),
                   test::CreationExchanges(1, test::PoolBody(2), test::VirtualBody(2))));
  ExpectConverged(2);
}

// The device gets row 1 with one column altered, so the patch must name that field and no other.
// The protocol case is the exception, since its patch carries the profiles too.
TEST_F(Apply, ChangesARowThatDiffersByAPatchOfTheFieldsThatDiffer) {
  struct Case {
    const char* name;
    size_t column;
    const char* held;      // on the device
    const char* workbook;  // in the workbook; nullptr: NumberedRow(1)'s
    std::string patch;     // the queued PATCH and its body, as Exchanges shows it
  };
  // In the profiles case the device holds tcp and oneconnect while the workbook wants http: the
  // patch lists http, keeps /Common/oneconnect and leaves tcp out. A monitor of "none" in the
  // workbook is sent as an empty string.
  const Case cases[] = {
      {"monitor", test::kPoolMonitor, "https", nullptr,
       "PATCH /mgmt/tm/ltm/pool/~Common~pool1 #1\n{\"monitor\":\"http\"}\n"},
      {"monitor taken off", test::kPoolMonitor, "http", "none",
       "PATCH /mgmt/tm/ltm/pool/~Common~pool1 #1\n{\"monitor\":\"\"}\n"},
      {"load balancing", test::kPoolLbmode, "least-connections-member", nullptr,
       "PATCH /mgmt/tm/ltm/pool/~Common~pool1 #1\n{\"loadBalancingMode\":\"round-robin\"}\n"},
      {"destination", test::kDestination, "10.1.0.9:80", nullptr,
       "PATCH /mgmt/tm/ltm/virtual/~Common~vs1 #1\n{\"destination\":\"10.1.0.1:80\"}\n"},
      {"persistence", test::kPersistence, "source_addr", nullptr,
       "PATCH /mgmt/tm/ltm/virtual/~Common~vs1 #1\n{\"persist\":[{\"name\":\"cookie\"}]}\n"},
      {"address translation", test::kSnatType, "none", nullptr,
       "PATCH /mgmt/tm/ltm/virtual/~Common~vs1 #1\n"
       "{\"sourceAddressTranslation\":{\"type\":\"automap\"}}\n"},
      // The device's other profiles are kept, but the transport profile it
      // set itself; a new protocol takes the profiles along.
      {"profiles", test::kProfiles, "tcp oneconnect", nullptr,
       "PATCH /mgmt/tm/ltm/virtual/~Common~vs1 #1\n"
       "{\"profiles\":[\"http\",\"/Common/oneconnect\"]}\n"},
      {"protocol", test::kProtocol, "udp", nullptr,
       "PATCH /mgmt/tm/ltm/virtual/~Common~vs1 #1\n"
       "{\"ipProtocol\":\"tcp\",\"profiles\":[\"http\"]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client is built on the device it is given, so both are replaced together. A fresh device
    // also starts its transactions at 1 again, which kCommit1 and the " #1" in the patches depend
    // on.
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    RowCells held = NumberedRow(1);
    held[c.column] = c.held;
    Seed(held);
    RowCells row = NumberedRow(1);
    if (c.workbook != nullptr) row[c.column] = c.workbook;
    Workbook({row});

    std::string out;
    base::Result<int> status = RunOn({}, out);

    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(*status, 0);
    // Only the start and end of the output are compared, because the row's own line differs from
    // case to case.
    EXPECT_TRUE(out.starts_with("virtualserver name vs1 modify success.\n")) << out;
    EXPECT_TRUE(out.ends_with("\nRows: 1; modified: 1.\nEvery row is in place.\n")) << out;
    EXPECT_EQ(Exchanges(),
              Joined(test::ItemReads(1, 1), {std::string(kOpen), c.patch, std::string(kCommit1)}));
    // Shows that the patch was sufficient: a field still differing would open another transaction
    // here. It also shows that a kept profile such as oneconnect does not count as a difference.
    ExpectConverged(1);
  }
}

TEST_F(Apply, BringsThePoolsMembersToTheRowsNewOnesFirstInOneTransaction) {
  RowCells held = NumberedRow(1);
  held[test::kPoolMember] = "10.0.0.2:80 10.0.0.9:80";
  Seed(held);
  RowCells row = NumberedRow(1);
  row[test::kPoolMember] = "10.0.0.2:80 10.0.0.3:80";
  Workbook({row});

  std::string out;
  base::Result<int> status = RunOn({}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(out, "virtualserver name vs1 modify success.\n" + std::string(kHeading) +
                     "2    vs1             pool1  modified: members: device \"10.0.0.2:80 "
                     "10.0.0.9:80\", workbook \"10.0.0.2:80 10.0.0.3:80\"; other profiles: "
                     "/Common/tcp\n"
                     "\n"
                     "Rows: 1; modified: 1.\n"
                     "Every row is in place.\n");
  EXPECT_EQ(Exchanges(),
            Joined(test::ItemReads(1, 1),
                   {std::string(kOpen),
                    "POST /mgmt/tm/ltm/pool/~Common~pool1/members #1\n{\"name\":\"10.0.0.3:80\"}\n",
                    "DELETE /mgmt/tm/ltm/pool/~Common~pool1/members/~Common~10.0.0.9:80 #1",
                    std::string(kCommit1)}));
  ExpectConverged(1);
}

// A row counts as modified, not created, when either its pool or its virtual server was already
// there. Its missing half is posted and its differing half patched in the same transaction.
TEST_F(Apply, CompletesARowThatIsThereInHalf) {
  struct Case {
    const char* name;
    std::vector<std::string> pools;     // on the device, as posted
    std::vector<std::string> virtuals;  // on the device, as posted
    std::string result;
    std::vector<std::string> queued;  // between the opening and the commit
  };
  // Differs from row 1 in the monitor alone, so the pool needs a single PATCH before the virtual
  // server is posted.
  const std::string https_pool =
      R"({"loadBalancingMode":"round-robin","members":["10.0.0.1:80"],"monitor":"https",)"
      R"("name":"pool1"})";
  // Matches row 1 except for its pool. Since pool1 does not exist yet, its POST has to come before
  // the PATCH that points the virtual server at it.
  const std::string other_virtual =
      R"({"destination":"10.1.0.1:80","name":"vs1","persist":[{"name":"cookie"}],)"
      R"("pool":"other","profiles":["http"],"sourceAddressTranslation":{"type":"automap"}})";
  const Case cases[] = {
      {"pool alone",
       {test::PoolBody(1)},
       {},
       "modified: virtual created",
       {"POST /mgmt/tm/ltm/virtual #1\n" + test::VirtualBody(1)}},
      {"pool alone and differing",
       {https_pool},
       {},
       "modified: virtual created; monitor: device \"/Common/https \", workbook \"http\"",
       {"PATCH /mgmt/tm/ltm/pool/~Common~pool1 #1\n{\"monitor\":\"http\"}\n",
        "POST /mgmt/tm/ltm/virtual #1\n" + test::VirtualBody(1)}},
      {"virtual server on another pool",
       {R"({"name":"other"})"},
       {other_virtual},
       "modified: pool created; pool: device \"/Common/other\", workbook \"pool1\"; other "
       "profiles: /Common/tcp",
       {"POST /mgmt/tm/ltm/pool #1\n" + test::PoolBody(1),
        "PATCH /mgmt/tm/ltm/virtual/~Common~vs1 #1\n{\"pool\":\"pool1\"}\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    // Pools go in first because a virtual server may name one of them, as the third case does with
    // "other".
    for (const std::string& pool : c.pools) ASSERT_TRUE(device_->AddPool(pool).ok());
    for (const std::string& server : c.virtuals) ASSERT_TRUE(device_->AddVirtual(server).ok());
    Workbook({NumberedRow(1)});

    std::string out;
    base::Result<int> status = RunOn({}, out);

    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(out, "virtualserver name vs1 modify success.\n" + std::string(kHeading) +
                       "2    vs1             pool1  " + c.result +
                       "\n\nRows: 1; modified: 1.\nEvery row is in place.\n");
    // Builds the full expected sequence: the reads, one opening, every queued write of the case,
    // one commit. A second transaction for the same row would break the match.
    std::vector<std::string> want = test::ItemReads(1, 1);
    want.emplace_back(kOpen);
    want.insert(want.end(), c.queued.begin(), c.queued.end());
    want.emplace_back(kCommit1);
    EXPECT_EQ(Exchanges(), want);
    ExpectConverged(1);
  }
}

// Row 2 of the workbook is missing on the device and row 3 differs in its monitor, so one check
// covers both a creation and a change.
TEST_F(Apply, CheckHasTheDeviceJudgeTheWritesAndChangesNothing) {
  RowCells differs = NumberedRow(2);
  differs[test::kPoolMonitor] = "https";
  Seed(differs);
  Workbook({NumberedRow(1), NumberedRow(2)});
  // A copy taken before the run, to compare with the device's objects afterwards.
  const test::DeviceObjects before = device_->objects();

  std::string out;
  base::Result<int> status = RunOn({{"check", "true"}}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  // Status 0 means that apply would succeed, not that the device already matches the workbook.
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(out, std::string(kHeading) +
                     "2    vs1             pool1  would be created\n"
                     "3    vs2             pool2  would be modified: monitor: device "
                     "\"/Common/https \", workbook \"http\"; other profiles: /Common/tcp\n"
                     "\n"
                     "Rows: 2; would be created: 1; would be modified: 1.\n"
                     "Apply would bring every row in place.\n");
  // Both rows in one validate-only transaction, which is deleted.
  EXPECT_EQ(Exchanges(),
            Joined(test::ItemReads(1, 2),
                   {std::string(kOpen), "POST /mgmt/tm/ltm/pool #1\n" + test::PoolBody(1),
                    "POST /mgmt/tm/ltm/virtual #1\n" + test::VirtualBody(1),
                    "PATCH /mgmt/tm/ltm/pool/~Common~pool2 #1\n{\"monitor\":\"http\"}\n",
                    std::string(kValidate1), "DELETE /mgmt/tm/transaction/1"}));
  EXPECT_EQ(device_->objects(), before);
  EXPECT_EQ(device_->transactions(), 0u);
}

// A refusal found by check is a result and not an error: the call succeeds with the value 1 and
// the table names the row. The same workbook row makes a real apply return an error.
TEST_F(Apply, CheckNamesTheRowTheDeviceWouldRefuse) {
  RowCells refused = NumberedRow(2);
  refused[test::kProfiles] = "http bad";
  Workbook({NumberedRow(1), refused});

  std::string out;
  base::Result<int> status = RunOn({{"check", "true"}}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(out, std::string(kHeading) +
                     "2    vs1             pool1  would be created\n"
                     "3    vs2             pool2  refused: transaction failed:01020036:3: The "
                     "requested profile (/Common/bad) was not found.\n"
                     "\n"
                     "Rows: 2; would be created: 1; refused: 1.\n"
                     "Apply would stop at row 3.\n");
  // The number and order of requests are left open here. What is pinned is that each PATCH of a
  // transaction asks for validation only, since one plain commit would change the device.
  for (const test::SentRequest& request : device_->requests()) {
    if (request.path.starts_with("/mgmt/tm/transaction/") && request.method == "PATCH") {
      // Cuts the request line off kValidate1 and compares the rest, including its final newline. A
      // PATCH with no body counts as empty and fails too.
      EXPECT_EQ(request.body.value_or(""), kValidate1.substr(kValidate1.find('\n') + 1));
    }
  }
  EXPECT_TRUE(device_->objects().pools.empty());
  EXPECT_EQ(device_->transactions(), 0u);
}

TEST_F(Apply, CheckOnADeviceWithoutValidateOnlyTransactionsEndsWithStatus3) {
  device_->offers_validate_only = false;
  Workbook({NumberedRow(1)});

  std::string out;
  base::Result<int> status = RunOn({{"check", "true"}}, out);

  ASSERT_FALSE(status.ok());
  // The exit status travels in the error's detail. The pointer form of any_cast gives nullptr for
  // another type instead of throwing, so the ASSERT below must come before the dereference.
  const auto* ending = std::any_cast<Ending>(&status.error().detail());
  ASSERT_NE(ending, nullptr);
  EXPECT_EQ(ending->status, 3);
  EXPECT_EQ(out, "");
  // The opened transaction is deleted again, with no write queued and no PATCH sent in between.
  EXPECT_EQ(device_->ChangingLines(), (std::vector<std::string>{"POST /mgmt/tm/transaction",
                                                                "DELETE /mgmt/tm/transaction/1"}));
  EXPECT_TRUE(device_->objects().pools.empty());
}

// The bad row sits in the middle to show all three outcomes: row 2 stays created, row 3 fails and
// row 4 is never sent. Since each row has its own transaction, the refused commit undoes nothing
// above it.
TEST_F(Apply, ARefusalStopsAtItsRowAndTheRowsAboveStay) {
  RowCells refused = NumberedRow(2);
  refused[test::kProfiles] = "http bad";
  Workbook({NumberedRow(1), refused, NumberedRow(3)});

  std::string out;
  base::Result<int> status = RunOn({}, out);

  const std::string failure =
      "cannot commit transaction: transaction failed:01020036:3: The requested profile "
      "(/Common/bad) was not found. (code: 400)";
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), failure);
  // The table is printed although the run returns an error, and the failed row repeats that
  // error's message.
  EXPECT_EQ(out, "virtualserver name vs1 create success.\n" + std::string(kHeading) +
                     "2    vs1             pool1  created\n"
                     "3    vs2             pool2  failed: " +
                     failure +
                     "\n"
                     "4    vs3             pool3  not created\n"
                     "\n"
                     "Rows: 3; created: 1; failed: 1; not created: 1.\n"
                     "Apply stopped at row 3; the rows above it are in place. Fix the row and "
                     "apply again.\n");
  EXPECT_EQ(
      device_->ChangingLines(),
      (std::vector<std::string>{"POST /mgmt/tm/transaction", "POST /mgmt/tm/ltm/pool",
                                "POST /mgmt/tm/ltm/virtual", "PATCH /mgmt/tm/transaction/1",
                                "POST /mgmt/tm/transaction", "POST /mgmt/tm/ltm/pool",
                                "POST /mgmt/tm/ltm/virtual", "PATCH /mgmt/tm/transaction/2"}));
  // One pool and not two: the POST of pool2 was queued, but its transaction never committed.
  EXPECT_EQ(device_->objects().pools.size(), 1u);
  EXPECT_EQ(device_->objects().virtuals.size(), 1u);
  EXPECT_TRUE(device_->objects().virtuals.contains("/Common/vs1"));
}

// Nine rows are enough to make apply list the collections, and the fifth row's objects are on the
// device but hidden from those listings. Apply therefore tries to create them, and the device's
// refusal is what protects the existing ones.
TEST_F(Apply, AnObjectAListingLeavesOutIsBelievedAbsentAndItsCreationRefused) {
  std::vector<RowCells> rows;
  for (int n = 1; n <= 9; ++n) rows.push_back(NumberedRow(n));
  Workbook(rows);
  Seed(rows[4]);
  device_->unlisted = {"/Common/vs5", "/Common/pool5"};
  // The virtual server as it stands before the run; the comparison below shows that the refused
  // creation left it as it was.
  const std::string held = device_->ShowVirtual("vs5");

  std::string out;
  base::Result<int> status = RunOn({{"json", "true"}}, out);

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            "cannot commit transaction: transaction failed:01020066:3: The requested Pool "
            "(/Common/pool5) already exists in partition Common. (code: 400)");
  // Only the listings were read; rows 2 to 5 were created, row 6 made
  // nothing, and the rows after it were not sent.
  const std::vector<std::string> lines = device_->Lines();
  // Two listings, then four requests for each of five rows: the opening, the pool, the virtual
  // server and the commit. That makes 22, with the refused row included.
  ASSERT_EQ(lines.size(), 2u + 5 * 4);
  EXPECT_EQ(lines[0], "GET /mgmt/tm/ltm/virtual?expandSubcollections=true&$top=250");
  EXPECT_EQ(lines[1], "GET /mgmt/tm/ltm/pool?expandSubcollections=true&$top=250");
  // Four created by the run and the seeded vs5.
  EXPECT_EQ(device_->objects().virtuals.size(), 5u);
  EXPECT_EQ(device_->ShowVirtual("vs5"), held);
  // The summary accounts for all nine rows: 4 created, 1 failed and 4 not created.
  EXPECT_NE(out.find(R"("type":"summary","rows":9,"inPlace":0,"created":4,)"), std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("failed":1,"notCreated":4,)"), std::string::npos) << out;
}

// The second row takes the name vs1 but keeps pool2, so a repeated virtual server name alone is
// enough to block. The first row is reported as missing and not created, and check prints the same
// table with another error text.
TEST_F(Apply, ANameRepeatedBlocksEveryRowBeforeAnythingIsSent) {
  RowCells repeats = NumberedRow(2);
  repeats[test::kVirtualName] = "vs1";
  Workbook({NumberedRow(1), repeats});
  struct Case {
    bool check;
    std::string error;
  };
  const Case cases[] = {
      {false, "nothing was changed: row 3 repeats a name of row 2"},
      {true, "apply would change nothing: row 3 repeats a name of row 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    // The device itself is reused because neither case changes it; only the recorded requests must
    // start empty.
    device_->ClearRequests();
    std::string out;
    base::Result<int> status = RunOn(c.check ? ExtraValues{{"check", "true"}} : ExtraValues{}, out);

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.error);
    EXPECT_EQ(out, std::string(kHeading) +
                       "2    vs1             pool1  missing\n"
                       "3    vs1             pool2  duplicate of row 2\n"
                       "\n"
                       "Rows: 2; missing: 1; duplicates: 1.\n"
                       "Nothing was changed: the first row apply cannot bring to the workbook is "
                       "row 3.\n");
    // One row's reads only: the duplicate is not looked up, and no write follows.
    EXPECT_EQ(device_->Lines(), test::ItemReads(1, 1));
  }
  EXPECT_TRUE(device_->objects().pools.empty());
}

TEST_F(Apply, ASecondApplyOnlyReads) {
  struct Case {
    int rows;
    std::vector<std::string> reads;  // of the second apply
  };
  // Three rows are read one by one, while ten cost two listings, one for each collection.
  const Case cases[] = {
      {3, test::ItemReads(1, 3)},
      // Past a handful of rows the collections are listed.
      {10,
       {"GET /mgmt/tm/ltm/virtual?expandSubcollections=true&$top=250",
        "GET /mgmt/tm/ltm/pool?expandSubcollections=true&$top=250"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // A new device for each size: on a reused one the first three of the ten rows would already be
    // in place.
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    std::vector<RowCells> rows;
    for (int n = 1; n <= c.rows; ++n) rows.push_back(NumberedRow(n));
    Workbook(rows);

    std::string out;
    // The first apply only prepares the device, so its JSON output goes unchecked and the second
    // run overwrites it.
    base::Result<int> first = RunOn({{"json", "true"}}, out);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(device_->objects().virtuals.size(), static_cast<size_t>(c.rows));

    // Leaves only the second apply's requests to compare; any write among them would make the list
    // differ.
    device_->ClearRequests();
    base::Result<int> second = RunOn({}, out);

    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(*second, 0);
    EXPECT_EQ(device_->Lines(), c.reads);
    EXPECT_TRUE(out.ends_with("\nRows: " + std::to_string(c.rows) +
                              "; in place: " + std::to_string(c.rows) +
                              ".\nEvery row is in place: nothing was changed.\n"))
        << out;
  }
}

}  // namespace
}  // namespace ltm
