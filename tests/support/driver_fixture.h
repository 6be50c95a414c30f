#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "device/client.h"
#include "ltm/command/settings.h"
#include "ltm/ltm.h"
#include "ltm/row/mapping.h"
#include "ltm/row/records.h"
#include "support/fake_device.h"
#include "support/numbered.h"
#include "support/row_workbook.h"

// The fixture of the commands' drivers' tests: a fake device, a client of
// it as the mains build one, and the settings of a workbook that the test
// writes into a temporary directory.
namespace test {

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() {
    settings_.host = "device";
    settings_.user = "admin";
    settings_.password = "pw";
  }

  // Writes `rows` (after the header) as the settings' workbook.
  void Workbook(const std::vector<RowCells>& rows) {
    settings_.file = WriteRowsWorkbook(dir_, rows);
  }

  // Puts the row's pool and virtual server on the device as a run posts
  // them; records no request.
  void Seed(const RowCells& cells) {
    ltm::VirtualServer record;
    std::vector<std::string_view> row(cells.begin(), cells.end());
    ASSERT_TRUE(ltm::SliceToStruct(row, &record).ok());
    base::Status pool =
        device_->AddPool(base::EncodeJson(ltm::ToJson(ltm::MakePoolRecord(record))));
    ASSERT_TRUE(pool.ok()) << pool.error().message();
    base::Status virtual_server =
        device_->AddVirtual(base::EncodeJson(ltm::ToJson(ltm::MakeVirtualServerRecord(record))));
    ASSERT_TRUE(virtual_server.ok()) << virtual_server.error().message();
  }

  // Runs `driver` and returns what it wrote on standard output.
  template <typename Driver>
  static std::string Printed(Driver&& driver) {
    testing::internal::CaptureStdout();
    std::forward<Driver>(driver)();
    return testing::internal::GetCapturedStdout();
  }

  // Each request as "METHOD PATH", " #ID" for the transaction its
  // coordination header names, and its body after a line feed, byte for
  // byte.
  std::vector<std::string> Exchanges() const {
    std::vector<std::string> out;
    for (const SentRequest& request : device_->requests()) {
      std::string text = request.Line();
      if (std::string id = request.Coordination(); !id.empty()) text += " #" + id;
      if (request.body) text += "\n" + *request.body;
      out.push_back(std::move(text));
    }
    return out;
  }

  std::shared_ptr<FakeDevice> device_ = std::make_shared<FakeDevice>();
  device::DeviceClient client_{"device", "admin", "pw", device_};
  TempDir dir_;
  ltm::Settings settings_;
};

// The bodies a run posts for NumberedRow(n).
inline std::string PoolBody(int n) {
  const std::string id = std::to_string(n);
  return R"({"loadBalancingMode":"round-robin","members":["10.0.0.)" + id +
         R"(:80"],"membersReference":{},"monitor":"http","name":"pool)" + id + "\"}\n";
}

inline std::string VirtualBody(int n) {
  const std::string id = std::to_string(n);
  return R"({"destination":"10.1.0.)" + id + R"(:80","ipProtocol":"tcp","name":"vs)" + id +
         R"(","persist":[{"name":"cookie"}],"policiesReference":{},"pool":"pool)" + id +
         R"(","profiles":["http"],"profilesReference":{},"sourceAddressTranslation":{"type":"automap"},"translateAddress":"enabled","translatePort":"enabled"})"
         "\n";
}

// The four requests of a row's creation in transaction `id`, as Exchanges
// shows them, with the bodies given.
inline std::vector<std::string> CreationExchanges(int id, const std::string& pool_body,
                                                  const std::string& virtual_body) {
  const std::string tag = " #" + std::to_string(id);
  return {"POST /mgmt/tm/transaction\n{}\n", "POST /mgmt/tm/ltm/pool" + tag + "\n" + pool_body,
          "POST /mgmt/tm/ltm/virtual" + tag + "\n" + virtual_body,
          "PATCH /mgmt/tm/transaction/" + std::to_string(id) + "\n{\"state\":\"VALIDATING\"}\n"};
}

// The GETs by which the companions read what the device holds of the rows
// NumberedRow(first) to NumberedRow(last), as FakeDevice::Lines shows them:
// each row's virtual server, then its pool.
inline std::vector<std::string> ItemReads(int first, int last) {
  std::vector<std::string> lines;
  for (int n = first; n <= last; ++n) {
    lines.push_back(test_support::Numbered("GET /mgmt/tm/ltm/virtual/~Common~vs", n) +
                    "?expandSubcollections=true");
    lines.push_back(test_support::Numbered("GET /mgmt/tm/ltm/pool/~Common~pool", n) +
                    "?expandSubcollections=true");
  }
  return lines;
}

}  // namespace test
