#include "ltm/check/judge.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/client.h"
#include "device/json_decode.h"
#include "device/transport.h"
#include "ltm/command/ending.h"
#include "ltm/row/address.h"
#include "support/numbered.h"

namespace ltm {
namespace {

// A device that validates as devices do, in the order of the commands, and
// reports the first refusal only. A command is refused when it is queued if
// its body holds "refuse-when-queued"; at a validation, a virtual server is
// refused when it names the profile "bad", or when a virtual server queued
// before it in the transaction has its destination (compared as addresses
// and ports).
class RuleDevice : public device::Transport {
 public:
  base::Result<device::Reply> Exchange(const device::TransportRequest& request) override {
    const std::string path = request.address.substr(request.address.find("/mgmt"));
    sent.push_back(request.method + " " + path);
    if (request.method == "POST" && path == "/mgmt/tm/transaction") {
      const int id = next_id++;
      open[id] = {};
      std::string body = "{\"transId\":" + std::to_string(id) + ",\"state\":\"STARTED\"";
      if (validate_only) body += ",\"validateOnly\":false";
      return Json(200, body + "}");
    }
    if (request.method == "POST") {
      const std::string body = request.body.value_or("");
      if (body.find("refuse-when-queued") != std::string::npos) {
        return Json(400, R"({"code":400,"message":"refused when queued"})");
      }
      open[Coordination(request)].push_back(*device::DecodeJsonDocument(body));
      return Json(200, "{}");
    }
    const int id = std::stoi(path.substr(path.rfind('/') + 1));
    if (request.method == "DELETE") {
      open.erase(id);
      return Json(200, "");
    }
    // PATCH: a validation.
    std::vector<std::string> destinations;  // as address%domain:port
    for (const base::JsonValue& command : open.at(id)) {
      const std::optional<std::string_view> text = command.FindText("destination");
      if (!text) continue;  // a pool
      const std::optional<AddressPort> parsed = ParseAddressPort(*text);
      const std::string destination =
          parsed ? parsed->address.ip + "%" + std::to_string(parsed->address.route_domain) + ":" +
                       std::to_string(parsed->port_number.value_or(0))
                 : std::string(*text);
      const std::string name(*command.FindText("name"));
      for (const base::JsonValue& profile : command.Find("profiles")->items()) {
        if (profile.text() == "bad") {
          return Json(
              400, R"({"code":400,"message":"transaction failed:bad profile in )" + name + "\"}");
        }
      }
      for (const std::string& earlier : destinations) {
        if (earlier == destination) {
          return Json(400, R"({"code":400,"message":"transaction failed:)" + name +
                               " shares a destination\"}");
        }
      }
      destinations.push_back(destination);
    }
    return Json(200, "{}");
  }

  bool validate_only = true;
  int next_id = 1;
  std::map<int, std::vector<base::JsonValue>> open;  // transactions and their commands
  std::vector<std::string> sent;

 private:
  static device::Reply Json(int status, std::string body) {
    device::Reply reply;
    reply.status = status;
    reply.status_text = std::to_string(status) + (status == 200 ? " OK" : " Bad Request");
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = std::move(body);
    return reply;
  }
  static int Coordination(const device::TransportRequest& request) {
    return std::stoi(
        std::string(*device::FindHeader(request.headers, "X-F5-REST-Coordination-Id")));
  }
};

class CheckJudge : public ::testing::Test {
 protected:
  // Row `row`: virtual server vsROW on its own destination with profile
  // "http", unless given.
  WorkbookRow& Row(size_t row, std::string destination = "", std::string profile = "http") {
    WorkbookRow& data = *rows_.emplace_back(std::make_unique<WorkbookRow>());
    data.row = row;
    data.record.Virtual_Name = test_support::Numbered("vs", static_cast<long long>(row));
    data.record.Pool_Name = test_support::Numbered("p", static_cast<long long>(row));
    data.record.Vs_Destination =
        destination.empty() ? test_support::Numbered("10.0.0.", static_cast<long long>(row)) + ":80"
                            : destination;
    data.record.Profiles = profile;
    return data;
  }

  // Judges the rows made since the last call as one batch; "ok" or the
  // refusal's message for each.
  std::vector<std::string> JudgeNext() {
    std::vector<const WorkbookRow*> batch;
    for (; judged_ < rows_.size(); ++judged_) batch.push_back(rows_[judged_].get());
    base::Result<std::vector<Judgement>> got = judge_.JudgeBatch(batch);
    EXPECT_TRUE(got.ok()) << got.error().message();
    std::vector<std::string> out;
    if (!got.ok()) return out;
    for (const Judgement& j : *got) out.push_back(j.ok ? "ok" : j.message);
    return out;
  }

  // The requests sent since the last call, counted by kind.
  std::map<std::string, int> Sent() {
    std::map<std::string, int> counts;
    for (const std::string& request : device_->sent) {
      const std::string kind = request.substr(0, request.find(' ')) +
                               (request.find("/ltm/") != std::string::npos ? " command" : "");
      ++counts[kind];
    }
    device_->sent.clear();
    return counts;
  }

  std::shared_ptr<RuleDevice> device_ = std::make_shared<RuleDevice>();
  device::DeviceClient client_{"device", "admin", "pw", device_};
  Judge judge_{client_};
  std::vector<std::unique_ptr<WorkbookRow>> rows_;
  size_t judged_ = 0;
};

TEST_F(CheckJudge, AcceptedRowsCostTwoCommandsAndOneTransaction) {
  for (size_t row = 2; row < 12; ++row) Row(row);
  EXPECT_EQ(JudgeNext(), std::vector<std::string>(10, "ok"));
  EXPECT_EQ(Sent(), (std::map<std::string, int>{
                        {"POST", 1}, {"POST command", 20}, {"PATCH", 1}, {"DELETE", 1}}));
  EXPECT_TRUE(device_->open.empty());
}

TEST_F(CheckJudge, EachRefusedRowIsFoundAndLaterRowsAreJudgedWithoutIt) {
  Row(2);
  Row(3, "", "bad");
  Row(4);
  Row(5, "10.0.0.2:80");  // row 2's destination
  Row(6, "10.0.0.3:80");  // refused row 3's: free
  Row(7);
  Row(8, "", "refuse-when-queued");
  Row(9, "10.0.0.3:80");  // row 6's
  Row(10);
  EXPECT_EQ(JudgeNext(),
            (std::vector<std::string>{"ok", "transaction failed:bad profile in vs3", "ok",
                                      "transaction failed:vs5 shares a destination", "ok", "ok",
                                      "refused when queued",
                                      "transaction failed:vs9 shares a destination", "ok"}));
  EXPECT_TRUE(device_->open.empty());  // every transaction deleted
}

TEST_F(CheckJudge, ManyRefusedRowsCostAFewRequestsEach) {
  for (size_t row = 2; row < 52; ++row) Row(row, "", "bad");  // a typo carried over
  const std::vector<std::string> got = JudgeNext();
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got[49], "transaction failed:bad profile in vs51");
  int requests = 0;
  for (const auto& [kind, count] : Sent()) requests += count;
  // The first try of all 50 rows, then open, two commands, validate and
  // delete for each row.
  EXPECT_LE(requests, 103 + 5 * 50);
}

TEST_F(CheckJudge, EarlierBatchesTakePartOnlyWhereTheyCouldMeetOnADestination) {
  Row(2);
  Row(3);
  EXPECT_EQ(JudgeNext(), (std::vector<std::string>{"ok", "ok"}));
  Sent();
  Row(4, "/Common/10.0.0.2%0:http");  // row 2's destination, spelt otherwise
  Row(5);
  EXPECT_EQ(JudgeNext(),
            (std::vector<std::string>{"transaction failed:vs4 shares a destination", "ok"}));
  // Row 2 is queued in front of each try (rows 2, 4, 5; then rows 2, 4;
  // then rows 2, 5); row 3 never again.
  EXPECT_EQ(Sent()["POST command"], 2 * (3 + 2 + 2));
  Row(6, "10.0.0.4:80");  // refused row 4's: it never takes part
  EXPECT_EQ(JudgeNext(), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Sent()["POST command"], 2);
}

TEST_F(CheckJudge, ADeviceWithoutValidateOnlyGetsNoCommand) {
  device_->validate_only = false;
  Row(2);
  base::Result<std::vector<Judgement>> got =
      judge_.JudgeBatch(std::vector<const WorkbookRow*>{&*rows_[0]});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "the device offers no validate-only transactions (its transaction has no "
            "\"validateOnly\" member): nothing was validated");
  const Ending* ending = std::any_cast<Ending>(&got.error().detail());
  ASSERT_NE(ending, nullptr);
  EXPECT_EQ(ending->status, 3);
  EXPECT_EQ(device_->sent, (std::vector<std::string>{"POST /mgmt/tm/transaction",
                                                     "DELETE /mgmt/tm/transaction/1"}));

  // Once a batch was validated, the text names the first row left unjudged.
  device_->validate_only = true;
  Judge judge(client_);
  ASSERT_TRUE(judge.JudgeBatch(std::vector<const WorkbookRow*>{&*rows_[0]}).ok());
  device_->validate_only = false;
  WorkbookRow& later = Row(9);
  got = judge.JudgeBatch(std::vector<const WorkbookRow*>{&later});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "the device offers no validate-only transactions (its transaction has no "
            "\"validateOnly\" member): rows from row 9 on were not validated");
}

}  // namespace
}  // namespace ltm
