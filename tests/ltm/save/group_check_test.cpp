/*
 * Checks the look-ups made before a config-sync, and the reading of the sync status, against
 * scripted replies instead of a device. Check queues the replies, runs CheckSyncGroup once and
 * returns its text with the requests sent. The replies must be queued in the order of the
 * look-ups: the group, the device's list of devices, then the group's own devices. The second
 * reply tells which device is this one, and the third whether the group holds it.
 */
#include "ltm/save/group_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/client.h"
#include "device/fake_transport.h"
#include "ltm/save/sync_status_body.h"

namespace ltm {
namespace {

using device_test::JsonReply;
using device_test::ScriptedTransport;

// The test passes the bare name dg1, and the request is expected under Common, with each slash of
// /Common/dg1 written as a tilde.
constexpr std::string_view kGroup = "https://10.0.0.1/mgmt/tm/cm/device-group/~Common~dg1";

// Serves both for the device's list and for the group's list. The items are the inside of a JSON
// array, so several are joined with commas by the caller.
device::Reply Devices(std::string_view items) {
  return JsonReply(200, "200 OK",
                   R"({"kind":"tm:cm:device:devicecollectionstate","items":[)" +
                       std::string(items) + "]}");
}

device::Reply Group() {
  return JsonReply(200, "200 OK", R"({"name":"dg1","fullPath":"/Common/dg1"})");
}

// This message must not reach the user as it is: the check puts its own words in place of a 404 on
// the group.
device::Reply NoGroup() {
  return JsonReply(404, "404 Not Found",
                   R"({"code":404,"message":"01020036:3: The requested device group )"
                   R"((/Common/dg1) was not found.","errorStack":[]})");
}

// The flag is the text "true" here, not a JSON truth value; a case below covers the latter.
constexpr std::string_view kSelf =
    R"({"name":"bigip1","fullPath":"/Common/bigip1","selfDevice":"true"})";
constexpr std::string_view kPeer =
    R"({"name":"bigip2","fullPath":"/Common/bigip2","selfDevice":"false"})";

// Success and failure share one text, so a case needs only one comparison.
struct Outcome {
  std::string text;  // this device's name, or the failure's text
  std::vector<std::string> sent;
};

// Takes the replies by value because they are moved into the script, which uses them up.
Outcome Check(std::vector<base::Result<device::Reply>> replies) {
  auto transport = std::make_shared<ScriptedTransport>();
  for (auto& reply : replies) transport->script.push_back(std::move(reply));
  device::DeviceClient client("10.0.0.1", "admin", "secret", transport);
  base::Result<std::string> checked = CheckSyncGroup(client, "dg1");
  Outcome outcome;
  outcome.text = checked.ok() ? *checked : checked.error().message();
  for (const device::TransportRequest& r : transport->requests) {
    outcome.sent.push_back(r.method + " " + r.address);
  }
  return outcome;
}

// The peer stands first in one list and this device first in the other, so position cannot be what
// picks it. The last request leaves selfDevice out, as this device is known by then.
TEST(GroupCheck, ReadsTheGroupThisDeviceAndTheGroupsDevicesOnly) {
  Outcome held = Check({Group(), Devices(std::string(kPeer) + "," + std::string(kSelf)),
                        Devices(std::string(kSelf) + "," + std::string(kPeer))});
  EXPECT_EQ(held.text, "bigip1");
  EXPECT_EQ(held.sent, (std::vector<std::string>{
                           "GET " + std::string(kGroup) + "?$select=name,fullPath",
                           "GET https://10.0.0.1/mgmt/tm/cm/device?$select=name,fullPath,selfDevice",
                           "GET " + std::string(kGroup) + "/devices?$select=name,fullPath"}));
}

TEST(GroupCheck, WhatASyncWouldMeetIsSaid) {
  struct Case {
    const char* name;
    std::vector<base::Result<device::Reply>> replies;
    std::string want;
  };
  const std::string failed = "cannot config-sync to device group dg1: ";
  std::vector<Case> cases;
  cases.push_back({"a group the device does not know", {NoGroup()}, failed +
                                                                        "the device has no such group"});
  cases.push_back({"a group without this device",
                   {Group(), Devices(std::string(kSelf) + "," + std::string(kPeer)),
                    Devices(kPeer)},
                   failed + "the group does not hold this device (bigip1)"});
  // A reply with no "items" counts as an empty group, not as an unreadable reply.
  cases.push_back({"a group of no devices",
                   {Group(), Devices(kSelf), JsonReply(200, "200 OK", R"({"kind":"x"})")},
                   failed + "the group does not hold this device (bigip1)"});
  // Two replies are enough: without a device of its own to look for, the group's list has no use.
  cases.push_back({"a device that names none as itself",
                   {Group(), Devices(kPeer)},
                   failed + "the device names none of its devices as itself"});
  // JSON true is accepted like the text "true". Neither entry has a fullPath, and the device is
  // still found and named.
  cases.push_back({"selfDevice as a truth value",
                   {Group(), Devices(R"({"name":"b","selfDevice":true})"),
                    Devices(R"({"name":"b"})")},
                   "b"});
  // The reply has no body to quote, so the message falls back on the status line.
  cases.push_back({"a failed look-up",
                   {Group(), device_test::MakeReply(500, "500 Internal Server Error", {}, "")},
                   failed + "http response error: 500 Internal Server Error"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(std::move(c.replies)).text, c.want);
  }
}

// One request suffices, and the description joins status and detail with a colon.
TEST(GroupCheck, TheSyncStatusIsReadAsTheSyncWaitsForIt) {
  auto transport = std::make_shared<ScriptedTransport>();
  transport->script.push_back(JsonReply(
      200, "200 OK", ltm_test::SyncStatusBody("Changes Pending", {"Recommended action: x"})));
  device::DeviceClient client("10.0.0.1", "admin", "secret", transport);
  base::Result<SyncStatus> status = ReadSyncStatus(client);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(DescribeSyncStatus(*status), "Changes Pending: Recommended action: x");
  ASSERT_EQ(transport->requests.size(), 1u);
  EXPECT_EQ(transport->requests[0].address, "https://10.0.0.1/mgmt/tm/cm/sync-status");
}

}  // namespace
}  // namespace ltm
