/*
 * Checks what RunPlan prints for a workbook and how it ends when the workbook cannot be opened.
 * For a row the plan shows the requests in order: open a transaction, create the pool, create the
 * virtual server, then PATCH the transaction. Printed captures the text while the status is kept
 * in a variable outside the lambda.
 */
#include "ltm/run/plan.h"

#include <gtest/gtest.h>

#include <any>
#include <string>

#include "ltm/command/ending.h"
#include "support/driver_fixture.h"

namespace ltm {
namespace {

using test::NumberedRow;

// The empty subclass gives these tests a suite name of their own on top of the shared fixture.
class Plan : public test::DriverTest {};

TEST_F(Plan, PrintsABlockOfRequestsForEveryRow) {
  test::RowCells second = NumberedRow(2);
  // "none" takes the persist member out of this row's virtual server, which is why its body is
  // spelled out below instead of coming from test::VirtualBody.
  second[test::kPersistence] = "none";
  second[test::kPoolMonitor] = "";  // the row above's
  Workbook({NumberedRow(1), second});

  base::Status planned = base::Status::Ok();
  const std::string out = Printed([&] { planned = RunPlan(settings_); });

  ASSERT_TRUE(planned.ok()) << planned.error().message();
  // Data starts at worksheet row 2, hence the first heading. {transId} is printed literally, as no
  // transaction is opened that could give an id.
  EXPECT_EQ(out,
            "# row 2\n"
            "POST /mgmt/tm/transaction\n"
            "{}\n"
            "\n"
            "POST /mgmt/tm/ltm/pool\n"
            "X-F5-REST-Coordination-Id: {transId}\n" +
                test::PoolBody(1) +
                "\n"
                "POST /mgmt/tm/ltm/virtual\n"
                "X-F5-REST-Coordination-Id: {transId}\n" +
                test::VirtualBody(1) +
                "\n"
                "PATCH /mgmt/tm/transaction/{transId}\n"
                "{\"state\":\"VALIDATING\"}\n"
                "\n"
                "# row 3\n"
                "POST /mgmt/tm/transaction\n"
                "{}\n"
                "\n"
                "POST /mgmt/tm/ltm/pool\n"
                "X-F5-REST-Coordination-Id: {transId}\n" +
                test::PoolBody(2) +
                "\n"
                "POST /mgmt/tm/ltm/virtual\n"
                "X-F5-REST-Coordination-Id: {transId}\n"
                R"({"destination":"10.1.0.2:80","ipProtocol":"tcp","name":"vs2",)"
                R"("policiesReference":{},"pool":"pool2","profiles":["http"],)"
                R"("profilesReference":{},"sourceAddressTranslation":{"type":"automap"},)"
                R"("translateAddress":"enabled","translatePort":"enabled"})"
                "\n"
                "\n"
                "PATCH /mgmt/tm/transaction/{transId}\n"
                "{\"state\":\"VALIDATING\"}\n"
                "\n");
  // The plan has a device of its own: the one given to the others hears
  // nothing.
  EXPECT_TRUE(device_->requests().empty());
}

TEST_F(Plan, AWorkbookThatCannotBeOpenedEndsWithItsTextOnStandardOutput) {
  settings_.file = dir_.path() + "/none.xlsx";
  base::Status planned = base::Status::Ok();
  const std::string out = Printed([&] { planned = RunPlan(settings_); });
  ASSERT_FALSE(planned.ok());
  EXPECT_EQ(planned.error().message(), "open " + settings_.file + ": no such file or directory");
  // The pointer form of any_cast gives null instead of throwing when the detail holds another
  // type, so the next line can report it.
  const auto* ending = std::any_cast<Ending>(&planned.error().detail());
  ASSERT_NE(ending, nullptr);
  EXPECT_EQ(ending->report, Ending::Report::kStdoutLine);
  EXPECT_EQ(ending->status, 1);
  // RunPlan prints nothing itself here; the Ending carries how the text is to be reported.
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace ltm
