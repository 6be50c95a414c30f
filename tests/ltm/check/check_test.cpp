/*
 * Tests the check command, from its helpers up to whole runs of RunCheck against a fake device.
 * The helpers quote the words of a printed command and choose the rows where a run would stop and
 * could resume. For a whole run, a test sets up the workbook and the device's objects first, then
 * calls Check, which captures the printed output. RunCheck looks the rows' objects up and has the
 * device validate the rows that are new, in transactions that are never committed. The tests
 * compare the output, the exit status and the requests the device recorded.
 */
#include "ltm/check/check.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "ltm/check/report.h"
#include "ltm/command/ending.h"
#include "support/driver_fixture.h"

namespace ltm {
namespace {

TEST(Check, ShellQuoteKeepsEveryArgumentOneWord) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Plain words stay bare, and the rest goes in single quotes, where the shell expands nothing. An
  // empty text needs '' or the argument would vanish. A single quote cannot be escaped inside
  // single quotes, so O'Brien closes them, adds \' and opens them again.
  const Case cases[] = {
      {"servers.xlsx", "servers.xlsx"},
      {"/srv/book-2.xlsx", "/srv/book-2.xlsx"},
      {"10.0.0.5:8443", "10.0.0.5:8443"},
      {"", "''"},
      {"my book.xlsx", "'my book.xlsx'"},
      {"O'Brien.xlsx", "'O'\\''Brien.xlsx'"},
      {"$HOME/`x`;rm", "'$HOME/`x`;rm'"},
      {"a\nb", "'a\nb'"},
      {"*", "'*'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShellQuote(c.text), c.want);
  }
}

TEST(Check, ResumeRowOnlyAfterLeadingRowsThatExistWhole) {
  using Kind = RowVerdict::Kind;
  struct Case {
    const char* name;
    std::vector<Kind> kinds;  // rows 2, 3, ...
    // For both wanted rows, 0 means that there is none.
    size_t want_stop;
    size_t want_resume;
  };
  // A resume row is the first row after an unbroken run of existing rows at the top: with rows 2
  // and 3 existing and 4 new, it is 4. Any existing row or pool further down cancels it, because
  // the resumed run would only stop again there. A refusal or a duplicate does not, so the second
  // stopped case gives row 3, the refused row itself.
  const Case cases[] = {
      {"all ok", {Kind::kOk, Kind::kOk}, 0, 0},
      {"stopped run", {Kind::kExists, Kind::kExists, Kind::kOk, Kind::kOk}, 2, 4},
      {"stopped at a refusal", {Kind::kExists, Kind::kRefused, Kind::kOk}, 2, 3},
      {"all exist", {Kind::kExists, Kind::kExists}, 2, 0},
      {"later row exists", {Kind::kExists, Kind::kOk, Kind::kExists}, 2, 0},
      {"later pool exists", {Kind::kExists, Kind::kOk, Kind::kPoolExists}, 2, 0},
      {"first row exists in part", {Kind::kPoolExists, Kind::kOk}, 2, 0},
      {"first row new", {Kind::kOk, Kind::kExists}, 3, 0},
      {"duplicate after", {Kind::kExists, Kind::kOk, Kind::kDuplicate}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSummary summary;
    // The rows are counted in ascending order from 2, as the leading rows can only be told from
    // later ones by their place.
    size_t row = 2;
    for (Kind kind : c.kinds) {
      RowVerdict verdict;
      verdict.row = row++;
      verdict.kind = kind;
      Count(verdict, summary);
    }
    EXPECT_EQ(summary.rows, c.kinds.size());
    EXPECT_EQ(summary.stop_row, c.want_stop);
    EXPECT_EQ(summary.ResumeRow(), c.want_resume);
  }
}

// The check's whole run against a device that judges rows as a BIG-IP does.
class CheckRun : public test::DriverTest {
 protected:
  // Runs the check; its standard output goes to `out`.
  base::Result<int> Check(const ExtraValues& options, std::string& out) {
    // The starting value is only there to be overwritten inside the callback, which Printed runs
    // while it captures the output.
    base::Result<int> status = 0;
    out = Printed([&] {
      // The directory of this program path comes back in the printed resume command, as
      // /opt/ltm/bin/ltm-provision-resume.
      status = RunCheck(settings_, options, "/opt/ltm/bin/ltm-provision-check", client_);
    });
    return status;
  }

  // Every request the check sent changed nothing: the transactions it
  // committed were validate-only ones, and it deleted them all.
  void ExpectNothingCommitted() {
    for (const test::SentRequest& request : device_->requests()) {
      // Only a PATCH submits a transaction; a POST opens one or queues a command in it. A PATCH
      // without a body is compared as an empty text and so fails.
      if (request.method != "PATCH") continue;
      EXPECT_EQ(request.body.value_or(""), "{\"state\":\"VALIDATING\",\"validateOnly\":true}\n")
          << request.Line();
    }
    // None may be left open on the device either.
    EXPECT_EQ(device_->transactions(), 0u);
  }
};

TEST_F(CheckRun, JudgesEveryRowAndSaysWhereARunWouldStop) {
  // NumberedRow(n) ends up in workbook row n + 1, so this is row 4 of the output.
  test::RowCells refused = test::NumberedRow(3);
  refused[test::kProfiles] = "http bad";
  test::RowCells duplicate = test::NumberedRow(5);
  // Only the virtual server's name is repeated; the pool is still pool5. One shared name is enough
  // to make a duplicate.
  duplicate[test::kVirtualName] = "vs1";
  Workbook({test::NumberedRow(1), test::NumberedRow(2), refused, test::NumberedRow(4), duplicate});
  Seed(test::NumberedRow(2));
  // The pool alone exists for this row, which gives "pool exists" rather than "exists".
  ASSERT_TRUE(device_->AddPool(test::PoolBody(4)).ok());
  // Taken after the seeding, so that the comparison at the end shows only what the check itself
  // did.
  const test::DeviceObjects before = device_->objects();

  std::string out;
  base::Result<int> status = Check({}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, kCheckWouldStop);
  // "exist already: 2" adds row 3, which exists whole, and row 5, of which only the pool exists.
  // The run would stop at row 3, and no resume command follows because row 2, the first, is new.
  EXPECT_EQ(out,
            "ROW  VIRTUAL SERVER  POOL   RESULT\n"
            "2    vs1             pool1  ok\n"
            "3    vs2             pool2  exists\n"
            "4    vs3             pool3  refused: transaction failed:01020036:3: The requested "
            "profile (/Common/bad) was not found.\n"
            "5    vs4             pool4  pool exists\n"
            "6    vs1             pool5  duplicate of row 2\n"
            "\n"
            "Rows: 5; would be created: 1; exist already: 2; refused: 1; duplicates: 1.\n"
            "A run of ltm-provision would stop at row 3.\n");
  // Row 2 is judged in a validate-only transaction of its own, which is
  // deleted; the rows that exist are only looked up.
  const std::vector<std::string> lines = device_->Lines();
  // Guards the range of seven taken below, which would run past the end of a shorter list.
  // Requests after the seventh are not compared.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
            (std::vector<std::string>{
                "GET /mgmt/tm/ltm/pool/~Common~pool1",
                "GET /mgmt/tm/ltm/virtual/~Common~vs1",
                "POST /mgmt/tm/transaction",
                "POST /mgmt/tm/ltm/pool",
                "POST /mgmt/tm/ltm/virtual",
                "PATCH /mgmt/tm/transaction/1",
                "DELETE /mgmt/tm/transaction/1",
            }));
  ExpectNothingCommitted();
  EXPECT_EQ(device_->objects(), before);
}

TEST_F(CheckRun, RowsThatAllExistGiveTheResumeCommand) {
  Workbook({test::NumberedRow(1), test::NumberedRow(2), test::NumberedRow(3)});
  Seed(test::NumberedRow(1));
  Seed(test::NumberedRow(2));

  std::string out;
  base::Result<int> status = Check({}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  // The status still reports a stop although row 4 is fine, since a run from the top would meet
  // row 2 first.
  EXPECT_EQ(*status, kCheckWouldStop);
  // The command holds "$PASS" for the shell to expand, so the password itself is never printed.
  // The file name goes through ShellQuote, as the fixture's path may need quotes.
  EXPECT_EQ(out,
            "ROW  VIRTUAL SERVER  POOL   RESULT\n"
            "2    vs1             pool1  exists\n"
            "3    vs2             pool2  exists\n"
            "4    vs3             pool3  ok\n"
            "\n"
            "Rows: 3; would be created: 1; exist already: 2; refused: 0; duplicates: 0.\n"
            "A run of ltm-provision would stop at row 2.\n"
            "Rows 2 to 3 exist already; resume from row 4:\n"
            "  /opt/ltm/bin/ltm-provision-resume -a device -u admin -p \"$PASS\" -f " +
                ShellQuote(settings_.file) + " -s Sheet1 -r 4\n");
  ExpectNothingCommitted();
}

TEST_F(CheckRun, AWorkbookARunWouldCreateWholeEndsWithStatus0InJsonLines) {
  Workbook({test::NumberedRow(1), test::NumberedRow(2)});

  std::string out;
  base::Result<int> status = Check({{"json", "true"}}, out);

  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 0);
  // The summary's "created" counts rows that would be created; the device is still empty at the
  // end of the test. A stop or resume row of 0 is written as null.
  EXPECT_EQ(out, R"({"type":"row","row":2,"virtual":"vs1","pool":"pool1","result":"ok"})"
                 "\n"
                 R"({"type":"row","row":3,"virtual":"vs2","pool":"pool2","result":"ok"})"
                 "\n"
                 R"({"type":"summary","rows":2,"created":2,"exist":0,"refused":0,"duplicates":0,)"
                 R"("stopRow":null,"resumeRow":null,"resumeCommand":null})"
                 "\n");
  ExpectNothingCommitted();
  EXPECT_TRUE(device_->objects().pools.empty());
  EXPECT_TRUE(device_->objects().virtuals.empty());
}

TEST_F(CheckRun, ManyRowsAreLookedUpInListingsAndJudgedTogether) {
  struct Case {
    const char* name;
    int refused;       // NumberedRow's number of the row the device refuses; 0: none
    std::string rows;  // the table's lines of rows 4 to 10
    std::string totals;
  };
  const std::string refusal =
      "refused: transaction failed:01020036:3: The requested profile (/Common/bad) was not "
      "found.";
  // Both cases seed the first two rows, so the stop at row 2 and the resume from row 4 are the
  // same and only rows 4 to 10 vary. NumberedRow(6) is workbook row 7, and its refusal moves one
  // row between totals: 7 + 2 + 0 becomes 6 + 2 + 1, both 9.
  const Case cases[] = {
      {"every row accepted", 0,
       "4    vs3             pool3  ok\n"
       "5    vs4             pool4  ok\n"
       "6    vs5             pool5  ok\n"
       "7    vs6             pool6  ok\n"
       "8    vs7             pool7  ok\n"
       "9    vs8             pool8  ok\n"
       "10   vs9             pool9  ok\n",
       "Rows: 9; would be created: 7; exist already: 2; refused: 0; duplicates: 0.\n"},
      {"one row refused", 6,
       "4    vs3             pool3  ok\n"
       "5    vs4             pool4  ok\n"
       "6    vs5             pool5  ok\n"
       "7    vs6             pool6  " +
           refusal +
           "\n"
           "8    vs7             pool7  ok\n"
           "9    vs8             pool8  ok\n"
           "10   vs9             pool9  ok\n",
       "Rows: 9; would be created: 6; exist already: 2; refused: 1; duplicates: 0.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh device, or the objects and requests of the case before would still
    // be there. The client is made after it because it has to talk to the new device.
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    std::vector<test::RowCells> rows;
    for (int n = 1; n <= 9; ++n) {
      rows.push_back(test::NumberedRow(n));
      if (n == c.refused) rows.back()[test::kProfiles] = "bad";
    }
    Workbook(rows);
    Seed(rows[0]);
    Seed(rows[1]);
    const test::DeviceObjects before = device_->objects();

    std::string out;
    base::Result<int> status = Check({}, out);

    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(*status, kCheckWouldStop);
    EXPECT_EQ(out,
              "ROW  VIRTUAL SERVER  POOL   RESULT\n"
              "2    vs1             pool1  exists\n"
              "3    vs2             pool2  exists\n" +
                  c.rows + "\n" + c.totals +
                  "A run of ltm-provision would stop at row 2.\n"
                  "Rows 2 to 3 exist already; resume from row 4:\n"
                  "  /opt/ltm/bin/ltm-provision-resume -a device -u admin -p \"$PASS\" -f " +
                  ShellQuote(settings_.file) + " -s Sheet1 -r 4\n");
    // The objects are looked up in the listings of their full paths alone.
    const std::vector<std::string> lines = device_->Lines();
    // With nine rows there is one listing for pools and one for virtual servers, where the smaller
    // workbooks above take a GET for each object.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"GET /mgmt/tm/ltm/pool?$select=fullPath&$top=2000",
                                        "GET /mgmt/tm/ltm/virtual?$select=fullPath&$top=2000"}));
    // Without a refusal, the seven rows are judged in one transaction.
    if (c.refused == 0) {
      // That is 19 requests: 2 listings, 1 to open the transaction, a pool and a virtual server
      // for each of 7 rows, then the validation and the deletion. A refusal leads to further
      // tries, so the count is fixed only without one.
      EXPECT_EQ(lines.size(), 2u + 1 + 7 * 2 + 2);
    }
    ExpectNothingCommitted();
    EXPECT_EQ(device_->objects(), before);
  }
}

TEST_F(CheckRun, ADeviceWithoutValidateOnlyTransactionsIsSentNoCommand) {
  // The fake's transaction then has no "validateOnly" member, which is how the check finds out.
  device_->offers_validate_only = false;
  Workbook({test::NumberedRow(1)});

  std::string out;
  base::Result<int> status = Check({}, out);

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            "the device offers no validate-only transactions (its transaction has no "
            "\"validateOnly\" member): nothing was validated");
  // The pointer form of any_cast gives null when the detail is of another type, so it is asserted
  // before use. It points into `status`, which must outlive it.
  const auto* ending = std::any_cast<Ending>(&status.error().detail());
  ASSERT_NE(ending, nullptr);
  EXPECT_EQ(ending->report, Ending::Report::kLogLine);
  EXPECT_EQ(ending->status, 3);
  // The transaction is opened only to see what the device offers. It is deleted before any pool or
  // virtual server is queued, since without validate-only the submission would create them.
  EXPECT_EQ(device_->Lines(), (std::vector<std::string>{
                                  "GET /mgmt/tm/ltm/pool/~Common~pool1",
                                  "GET /mgmt/tm/ltm/virtual/~Common~vs1",
                                  "POST /mgmt/tm/transaction",
                                  "DELETE /mgmt/tm/transaction/1",
                              }));
  EXPECT_EQ(device_->transactions(), 0u);
}

}  // namespace
}  // namespace ltm
