/*
 * Checks that RunResume starts creating at a given worksheet row. Rows before it still count,
 * because a later row may leave cells empty and take their values from above, but nothing is sent
 * for them. Each test fills a workbook, passes the row as option "r", and compares the printed
 * lines and what reached the fake device. A row past the last one fails without a request.
 */
#include "ltm/run/resume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver_fixture.h"

namespace ltm {
namespace {

using test::NumberedRow;
using test::RowCells;

class Resume : public test::DriverTest {};

TEST_F(Resume, FromRow3CreatesOnlyTheRowsFromItOnWithValuesCarriedOver) {
  // Worksheet rows 2 to 4; row 3 leaves its protocol, profiles and
  // members to row 2, which is not provisioned.
  RowCells first = NumberedRow(1);
  // When these values turn up in the bodies for vs2 they must have come from here, since row 3
  // leaves the three cells empty.
  first[test::kProtocol] = "udp";
  first[test::kProfiles] = "udp dns";
  first[test::kPoolMember] = "10.0.0.8:53 10.0.0.9:53";
  RowCells second = NumberedRow(2);
  second[test::kProtocol] = "";
  second[test::kProfiles] = "";
  second[test::kPoolMember] = "";
  Workbook({first, second, NumberedRow(3)});

  base::Status resumed = base::Status::Ok();
  const std::string out = Printed([&] { resumed = RunResume(settings_, {{"r", "3"}}, client_); });

  ASSERT_TRUE(resumed.ok()) << resumed.error().message();
  EXPECT_EQ(out,
            "virtualserver name vs2 create success.\n"
            "virtualserver name vs3 create success.\n");
  // The first argument is 1 for worksheet row 3 and 2 for row 4: it follows the rows sent, not the
  // rows of the sheet.
  std::vector<std::string> want =
      test::CreationExchanges(1,
                              R"({"loadBalancingMode":"round-robin","members":["10.0.0.8:53",)"
                              R"("10.0.0.9:53"],"membersReference":{},"monitor":"http",)"
                              R"("name":"pool2"})"
                              "\n",
                              R"({"destination":"10.1.0.2:80","ipProtocol":"udp","name":"vs2",)"
                              R"("persist":[{"name":"cookie"}],"policiesReference":{},)"
                              R"("pool":"pool2","profiles":["udp","dns"],)"
                              R"("profilesReference":{},"sourceAddressTranslation":)"
                              R"({"type":"automap"},"translateAddress":"enabled",)"
                              R"("translatePort":"enabled"})"
                              "\n");
  for (std::string& exchange :
       test::CreationExchanges(2, test::PoolBody(3), test::VirtualBody(3))) {
    want.push_back(std::move(exchange));
  }
  EXPECT_EQ(Exchanges(), want);
  EXPECT_FALSE(device_->objects().virtuals.contains("/Common/vs1"));
}

TEST_F(Resume, StartsAtTheRowAskedAndFailsPastTheLastWithNothingSent) {
  Workbook({NumberedRow(1), NumberedRow(2), NumberedRow(3)});
  struct Case {
    const char* row;
    std::vector<std::string> created;  // virtual servers, in order
    std::string error;                 // "" for none
  };
  // Worksheet row 2 holds vs1, so asking for row 4 creates vs3 alone, and row 5 is one past the
  // end.
  const Case cases[] = {
      {"2", {"vs1", "vs2", "vs3"}, ""},
      {"4", {"vs3"}, ""},
      {"5", {}, "cannot resume from row 5: the last data row is row 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Each case needs a device without objects or requests from the one before, and the client has
    // to be built anew because it was given the old device.
    device_ = std::make_shared<test::FakeDevice>();
    client_ = device::DeviceClient("device", "admin", "pw", device_);
    base::Status resumed = base::Status::Ok();
    const std::string out = Printed([&] {
      resumed = RunResume(settings_, {{"r", c.row}}, client_);
    });
    EXPECT_EQ(resumed.ok() ? "" : resumed.error().message(), c.error);
    std::string want_out;
    for (const std::string& name : c.created) {
      want_out += "virtualserver name " + name + " create success.\n";
    }
    EXPECT_EQ(out, want_out);
    // A created row takes four requests: the transaction, the pool, the virtual server and the
    // closing PATCH. For row 5 the product is 0, so a single request would fail the case.
    EXPECT_EQ(device_->requests().size(), 4 * c.created.size());
    EXPECT_EQ(device_->objects().virtuals.size(), c.created.size());
  }
}

}  // namespace
}  // namespace ltm
