// The run's walk: every data row of the workbook provisioned by Create, as
// VirtualServer::Exec does over the settings the command line filled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ltm/ltm.h"
#include "ltm/row/data_rows.h"
#include "support/driver_fixture.h"

namespace ltm {
namespace {

using test::CreationExchanges;
using test::NumberedRow;
using test::PoolBody;
using test::RowCells;
using test::VirtualBody;

class Run : public test::DriverTest {
 protected:
  // Exec's walk over the fixture's settings.
  base::Status Walk() {
    // The walk and the lambda must share this one record: Create takes no row, so it can only
    // provision what the walk has put into the record by then.
    VirtualServer record;
    return WalkDataRows(settings_, record, [&](size_t) { return record.Create(client_); });
  }
};

TEST_F(Run, CreatesEachRowInATransactionOfItsOwn) {
  Workbook({NumberedRow(1), NumberedRow(2)});
  base::Status walked = base::Status::Ok();
  // The status is carried out through the captured variable because Printed returns the text. Ok
  // as its start value means nothing by itself, so the status is checked after the call.
  const std::string out = Printed([&] { walked = Walk(); });

  ASSERT_TRUE(walked.ok()) << walked.error().message();
  EXPECT_EQ(out,
            "virtualserver name vs1 create success.\n"
            "virtualserver name vs2 create success.\n");
  // Order matters here: all exchanges of row 1 come before the first of row 2, so the two
  // transactions never overlap.
  std::vector<std::string> want = CreationExchanges(1, PoolBody(1), VirtualBody(1));
  for (std::string& exchange : CreationExchanges(2, PoolBody(2), VirtualBody(2))) {
    want.push_back(std::move(exchange));
  }
  EXPECT_EQ(Exchanges(), want);
  // The transactions carry the coordination header; their opening and
  // commit do not, and the device applied both rows.
  EXPECT_EQ(device_->requests()[0].Coordination(), "");
  // A row takes four requests: opening, pool, virtual server, commit. Index 0 is therefore row 1's
  // opening and index 3 its commit.
  EXPECT_EQ(device_->requests()[3].Coordination(), "");
  EXPECT_EQ(device_->objects().pools.size(), 2u);
  EXPECT_EQ(device_->objects().virtuals.size(), 2u);
}

TEST_F(Run, AFailureEndsTheWalkWithItsErrorAndTheRowsBeforeStay) {
  struct Case {
    const char* name;
    size_t column;  // of row 2, changed to `value`
    const char* value;
    std::string want;
  };
  // Each message has the same prefix because the device reports these errors at the commit, not at
  // the request that holds the bad value.
  const Case cases[] = {
      {"unknown profile", test::kProfiles, "http bad",
       "cannot commit transaction: transaction failed:01020036:3: The requested profile "
       "(/Common/bad) was not found. (code: 400)"},
      {"pool of row 1 again", test::kPoolName, "pool1",
       "cannot commit transaction: transaction failed:01020066:3: The requested Pool "
       "(/Common/pool1) already exists in partition Common. (code: 400)"},
      {"virtual server of row 1 again", test::kVirtualName, "vs1",
       "cannot commit transaction: transaction failed:01020066:3: The requested Virtual Server "
       "(/Common/vs1) already exists in partition Common. (code: 400)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh device, since objects, requests and transaction numbers add up in
    // it. The client is rebuilt after it because it would otherwise still talk to the previous
    // device.
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    // One cell of row 2 is spoilt and row 3 is left valid, so only the end of the walk can keep
    // row 3 from being sent.
    RowCells second = NumberedRow(2);
    second[c.column] = c.value;
    Workbook({NumberedRow(1), second, NumberedRow(3)});

    base::Status walked = base::Status::Ok();
    const std::string out = Printed([&] { walked = Walk(); });

    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error().message(), c.want);
    EXPECT_EQ(out, "virtualserver name vs1 create success.\n");
    // Row 2's four requests were the last: row 3 was never sent.
    ASSERT_EQ(device_->requests().size(), 8u);
    // The last request is the commit of the second transaction: four requests for row 1 and four
    // for row 2, even though the second commit fails.
    EXPECT_EQ(device_->requests().back().Line(), "PATCH /mgmt/tm/transaction/2");
    // Row 1 stays; of row 2 nothing was applied, its pool neither.
    EXPECT_EQ(device_->objects().pools.size(), 1u);
    EXPECT_EQ(device_->objects().virtuals.size(), 1u);
    EXPECT_TRUE(device_->objects().pools.contains("/Common/pool1"));
    EXPECT_TRUE(device_->objects().virtuals.contains("/Common/vs1"));
  }
}

TEST_F(Run, EmptyCellsRepeatTheRowAbove) {
  // Twelve empty cells, of which three are filled. Name, destination and pool name have to differ,
  // or the row would collide with row 1.
  RowCells second(12);
  second[test::kVirtualName] = "vs2";
  second[test::kDestination] = "10.1.0.2:443";
  second[test::kPoolName] = "pool2";
  Workbook({NumberedRow(1), second});

  base::Status walked = base::Status::Ok();
  Printed([&] { walked = Walk(); });

  ASSERT_TRUE(walked.ok()) << walked.error().message();
  ASSERT_EQ(device_->requests().size(), 8u);
  EXPECT_EQ(*device_->requests()[5].body,
            R"({"loadBalancingMode":"round-robin","members":["10.0.0.1:80"],"membersReference":{},)"
            R"("monitor":"http","name":"pool2"})"
            "\n");
  // Index 6 is row 2's virtual server, with name, destination and pool from its own cells.
  EXPECT_EQ(
      *device_->requests()[6].body,
      R"({"destination":"10.1.0.2:443","ipProtocol":"tcp","name":"vs2",)"
      R"("persist":[{"name":"cookie"}],"policiesReference":{},"pool":"pool2",)"
      R"("profiles":["http"],"profilesReference":{},"sourceAddressTranslation":{"type":"automap"},)"
      R"("translateAddress":"enabled","translatePort":"enabled"})"
      "\n");
}

TEST_F(Run, AMissingSheetIsPrintedAndNothingIsSent) {
  Workbook({NumberedRow(1)});
  // The workbook does hold a valid row, so the wrong sheet name alone explains why nothing is
  // sent. The walk still returns ok, and only the printed line tells of it.
  settings_.sheet = "Servers";
  base::Status walked = base::Status::Ok();
  const std::string out = Printed([&] { walked = Walk(); });

  EXPECT_TRUE(walked.ok());
  EXPECT_EQ(out, "sheet Servers is not exist\n");
  EXPECT_TRUE(device_->requests().empty());
}

}  // namespace
}  // namespace ltm
