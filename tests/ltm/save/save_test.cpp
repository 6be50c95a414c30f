/*
 * Checks saving the configuration, syncing it to a device group and parsing the option that names
 * the group, without a device or real waiting. Fixture ties a scripted transport, a client and a
 * fake clock together: a test queues the replies in the order of the requests, makes one call,
 * then compares the returned text, the requests, the sleeps and the progress lines. Time passes
 * only through sleeps and the set length of an exchange, so waits of 120 s run at once and their
 * polls can be counted exactly. Failure texts keep apart a save that failed and one whose outcome
 * is unknown.
 */
#include "ltm/save/save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/client.h"
#include "device/fake_transport.h"
#include "ltm/command/clock.h"
#include "ltm/save/sync_status_body.h"
#include "support/numbered.h"

namespace ltm {
namespace {

using device_test::JsonReply;
using device_test::ScriptedTransport;
using ltm_test::SyncStatusBody;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kTaskAddress = "https://10.0.0.1/mgmt/tm/task/sys/config";
constexpr std::string_view kTask7 = "https://10.0.0.1/mgmt/tm/task/sys/config/7";
constexpr std::string_view kSyncStatus = "https://10.0.0.1/mgmt/tm/cm/sync-status";
constexpr std::string_view kRecommended = "Recommended action: Synchronize bigip1 to group dg1";

// A clock that moves only when slept on, or when the transport says that an
// exchange took time.
class FakeClock : public Clock {
 public:
  TimePoint Now() override { return now; }
  void Sleep(Duration duration) override {
    // Recorded as asked for, so a test can check the number of sleeps as well as the length of
    // each.
    sleeps.push_back(duration);
    now += duration;
  }

  // Public because TimedTransport moves it too, without leaving an entry in the sleeps.
  TimePoint now{};
  std::vector<Duration> sleeps;
};

// The scripted transport, each exchange taking `exchange_time` on the clock.
class TimedTransport : public ScriptedTransport {
 public:
  // Only a reference is kept, so the clock must outlive the transport.
  explicit TimedTransport(FakeClock& clock) : clock_(clock) {}

  base::Result<device::Reply> Exchange(const device::TransportRequest& request) override {
    // The clock moves before the reply is handed over, so the caller sees the time after the
    // exchange, also when the scripted reply is an error.
    clock_.now += exchange_time;
    return ScriptedTransport::Exchange(request);
  }

  // Zero unless a test sets it, which leaves sleeps as the only thing that takes time.
  Clock::Duration exchange_time{};

 private:
  FakeClock& clock_;
};

// Seconds since the fake clock's start, as the progress lines are stamped.
std::string Stamp(const FakeClock& clock) {
  // The stamp is in whole milliseconds and ends with a space: a clock at 5.5 s gives "[5500 ms] ".
  std::string stamp = test_support::Numbered(
      "[", std::chrono::duration_cast<milliseconds>(clock.now.time_since_epoch()).count());
  stamp += " ms] ";
  return stamp;
}

// The order of the members matters, since they are initialised in it: the clock comes before the
// transport and the waiting that refer to it, and the transport before the client that uses it.
// The progress callback captures this, so a fixture must stay where it was built; a copy's
// callback would still write to the first one's lines.
struct Fixture {
  Fixture()
      : transport(std::make_shared<TimedTransport>(clock)),
        client("10.0.0.1", "admin", "secret", transport),
        waiting{clock, [this](std::string_view line) {
                  lines.push_back(Stamp(clock) + std::string(line));
                }} {}

  // The recorded requests as "METHOD address".
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const device::TransportRequest& r : transport->requests) {
      sent.push_back(r.method + " " + r.address);
    }
    return sent;
  }
  // Replies are answered in the order they are queued, so a test scripts them before the call it
  // checks.
  void Script(base::Result<device::Reply> reply) { transport->script.push_back(std::move(reply)); }
  void ScriptTimes(int count, const device::Reply& reply) {
    for (int i = 0; i < count; ++i) Script(reply);
  }

  FakeClock clock;
  std::shared_ptr<TimedTransport> transport;
  device::DeviceClient client;
  std::vector<std::string> lines;
  Waiting waiting;
};

// The id is passed as a whole JSON member, not as a value, so a test can change its type or leave
// it out under another name.
device::Reply TaskCreated(std::string_view id_member = R"("_taskId":"7")") {
  return JsonReply(200, "200 OK",
                   R"({"command":"save",)" + std::string(id_member) +
                       R"(,"_taskState":"CREATED","kind":"tm:task:sys:config:configstate"})");
}
device::Reply TaskStarted() {
  return JsonReply(202, "202 Accepted",
                   R"({"command":"save","_taskId":"7","_taskState":"VALIDATING"})");
}
// The extra text goes right behind the state's closing quote, so it must begin with a comma, as in
// ,"errorMessage":"...".
device::Reply Task(std::string_view state, std::string_view extra = "") {
  return JsonReply(200, "200 OK",
                   R"({"command":"save","_taskId":"7","_taskState":")" + std::string(state) + "\"" +
                       std::string(extra) + "}");
}
// A 404 on the creation of the task is what sends the save to its plain form.
device::Reply NotFound() {
  return JsonReply(404, "404 Not Found",
                   R"({"code":404,"message":"URI path /mgmt/tm/task/sys/config not registered.",)"
                   R"("errorStack":[],"apiError":1})");
}
device::Reply PlainSaved() {
  return JsonReply(200, "200 OK", R"({"kind":"tm:sys:config:savestate","command":"save"})");
}
device::Reply Status(std::string_view status, const std::vector<std::string>& details = {}) {
  return JsonReply(200, "200 OK", SyncStatusBody(status, details));
}
// Stands for an exchange that brought no reply at all, unlike a reply with an error status: the
// device may or may not have acted on the request.
base::Error NoReply() { return base::Error("the connection closed before a reply arrived"); }

// Turns a status into one text, so that a failed comparison shows the error's message and not just
// that it was not ok.
std::string Text(const base::Status& status) {
  return status.ok() ? std::string("<ok>") : status.error().message();
}

// The id 7 from the first reply names the path of the other three requests. The first poll follows
// the start at once and the second comes after a sleep, so two polls make one sleep.
TEST(Save, TaskFormRequestsExactly) {
  Fixture f;
  f.Script(TaskCreated());
  f.Script(TaskStarted());
  f.Script(Task("VALIDATING"));
  f.Script(Task("COMPLETED"));
  ASSERT_EQ(Text(SaveConfiguration(f.client, f.waiting)), "<ok>");

  const std::vector<device::TransportRequest>& sent = f.transport->requests;
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(f.Sent(), (std::vector<std::string>{
                          "POST " + std::string(kTaskAddress),
                          "PUT " + std::string(kTask7),
                          "GET " + std::string(kTask7),
                          "GET " + std::string(kTask7),
                      }));
  // Bodies are compared byte for byte, with the newline that ends them. The polls must have no
  // body at all, which is not the same as an empty one.
  EXPECT_EQ(sent[0].body, std::optional<std::string>("{\"command\":\"save\"}\n"));
  EXPECT_EQ(sent[1].body, std::optional<std::string>("{\"_taskState\":\"VALIDATING\"}\n"));
  EXPECT_EQ(sent[2].body, std::nullopt);
  EXPECT_EQ(sent[3].body, std::nullopt);
  EXPECT_EQ(f.clock.sleeps, std::vector<Clock::Duration>{seconds(1)});
  // The only line is the one at the start; the save ends after 1 s, before the first progress line
  // is due at 5 s.
  EXPECT_EQ(f.lines, std::vector<std::string>{
                         "[0 ms] saving the configuration: save task 7 started; waiting for it "
                         "to end (at most 120 s)"});
}

TEST(Save, PlainFormWhereTheDeviceHasNoTaskWaitsLongerForItsOneReply) {
  Fixture f;
  f.Script(NotFound());
  f.Script(PlainSaved());
  // Deadlines of requests are on the real steady clock, not on the fake one. The exact moment at
  // which one is set is unknown, so the times before and after the call bracket it.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(Text(SaveConfiguration(f.client, f.waiting)), "<ok>");
  const auto after = std::chrono::steady_clock::now();

  const std::vector<device::TransportRequest>& sent = f.transport->requests;
  EXPECT_EQ(f.Sent(), (std::vector<std::string>{"POST " + std::string(kTaskAddress),
                                                "POST https://10.0.0.1/mgmt/tm/sys/config"}));
  EXPECT_EQ(sent[1].body, std::optional<std::string>("{\"command\":\"save\"}\n"));
  // The task request has the exchange's limit; the plain save, the wait's.
  EXPECT_LE(sent[0].deadline, after + device::kTimeLimit);
  // Set somewhere between before and after, the deadline must lie between before + kWaitLimit and
  // after + kWaitLimit. The lower bound is what tells the longer limit from the ordinary one.
  EXPECT_GE(sent[1].deadline, before + kWaitLimit);
  EXPECT_LE(sent[1].deadline, after + kWaitLimit);
  // The longer limit is for the one request only; later requests of the same client must have the
  // ordinary one again.
  EXPECT_EQ(f.client.time_limit(), device::kTimeLimit);
  EXPECT_TRUE(f.clock.sleeps.empty());
  EXPECT_EQ(f.lines, std::vector<std::string>{
                         "[0 ms] saving the configuration: the device has no save task; waiting "
                         "for its reply to the save (at most 120 s)"});
}

// Only a state of FAILED proves that the save failed. Where a poll itself goes wrong, the started
// task may still complete, so the outcome is reported as unknown.
TEST(Save, TaskStatesUntilTheDeviceTellsTheOutcome) {
  const std::string kUnknown(kSaveUnknown);
  const std::string kFailed(kSaveFailed);
  struct Case {
    const char* name;
    std::vector<base::Result<device::Reply>> polls;
    std::string want;
    // One sleep between two polls and none after the last, so always one less than the polls: four
    // polls make three sleeps.
    size_t want_sleeps;
  };
  const Case cases[] = {
      {"completed at once", {Task("COMPLETED")}, "<ok>", 0},
      {"validating, then completed",
       {Task("VALIDATING"), Task("VALIDATING"), Task("VALIDATING"), Task("COMPLETED")},
       "<ok>",
       3},
      {"a state it does not know keeps it waiting",
       {Task("CREATED"), Task("STARTED"), Task("COMPLETED")},
       "<ok>",
       2},
      {"failed with the device's text",
       {Task("VALIDATING"),
        Task("FAILED", R"(,"errorMessage":"01070711:3: Caught configuration exception")")},
       kFailed + "save task 7 FAILED: 01070711:3: Caught configuration exception",
       1},
      {"failed without a text", {Task("FAILED")}, kFailed + "save task 7 FAILED", 0},
      {"a poll without an answer",
       {Task("VALIDATING"), NoReply()},
       kUnknown + "cannot read save task 7: Get \"" + std::string(kTask7) +
           "\": the connection closed before a reply arrived",
       1},
      {"a task the device no longer knows",
       {JsonReply(404, "404 Not Found", R"({"code":404,"message":"Task not found"})")},
       kUnknown + "cannot read save task 7: Task not found (code: 404)",
       0},
      {"a reply without a state",
       {JsonReply(200, "200 OK", R"({"_taskId":"7"})")},
       kUnknown + "cannot read save task 7: the reply holds no \"_taskState\"",
       0},
      {"a reply that is no JSON",
       {JsonReply(200, "200 OK", "")},
       kUnknown + "cannot read save task 7: EOF",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Script(TaskCreated());
    f.Script(TaskStarted());
    for (const base::Result<device::Reply>& poll : c.polls) f.Script(poll);
    EXPECT_EQ(Text(SaveConfiguration(f.client, f.waiting)), c.want);
    // Creation and start make two requests, and each scripted poll one more. An equal count shows
    // that the wait neither stops early nor asks again after the outcome.
    EXPECT_EQ(f.transport->requests.size(), 2 + c.polls.size());
    EXPECT_EQ(f.clock.sleeps, std::vector<Clock::Duration>(c.want_sleeps, seconds(1)));
  }
}

// The id becomes the last part of a request's path, so it is checked before use. An id such as
// "7?x=1" would turn its end into a query, and one with ../ would lead to another path. An integer
// must come out with all its digits, as the sixteen here, and not in a rounded or exponent form.
TEST(Save, TheTaskIdIsATextOrAnInteger) {
  const std::string kFailed(kSaveFailed);
  struct Case {
    const char* name;
    device::Reply created;
    std::string want;  // the task's address, or the failure
  };
  const Case cases[] = {
      {"text", TaskCreated(R"("_taskId":"1567693612237434")"),
       std::string(kTaskAddress) + "/1567693612237434"},
      {"integer", TaskCreated(R"("_taskId":1567693612237434)"),
       std::string(kTaskAddress) + "/1567693612237434"},
      {"missing", TaskCreated(R"("id":"7")"),
       kFailed + "the device's reply names no save task (no \"_taskId\")"},
      {"neither", TaskCreated(R"("_taskId":true)"),
       kFailed + "the device's reply names no save task (no \"_taskId\")"},
      {"a number that is no integer", TaskCreated(R"("_taskId":7.5)"),
       kFailed + "the device's reply names no save task (no \"_taskId\")"},
      {"empty", TaskCreated(R"("_taskId":"")"),
       kFailed + "the save task's id \"\" cannot name its path"},
      {"a path of its own", TaskCreated(R"("_taskId":"../../sys/config")"),
       kFailed + "the save task's id \"../../sys/config\" cannot name its path"},
      {"a query", TaskCreated(R"("_taskId":"7?x=1")"),
       kFailed + "the save task's id \"7?x=1\" cannot name its path"},
      {"no JSON", JsonReply(200, "200 OK", "<html>"),
       kFailed + "cannot read the save task: malformed JSON at byte 0: unexpected \"<\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Script(c.created);
    // Start and poll are scripted for the bad ids too. If the save went on with one, it would get
    // its replies and the request count would show it.
    f.Script(TaskStarted());
    f.Script(Task("COMPLETED"));
    const base::Status saved = SaveConfiguration(f.client, f.waiting);
    // The expected text picks the branch: an address means that the id is accepted, and both the
    // start and the poll must use it.
    if (c.want.starts_with("https://")) {
      EXPECT_EQ(Text(saved), "<ok>");
      ASSERT_EQ(f.transport->requests.size(), 3u);
      EXPECT_EQ(f.transport->requests[1].address, c.want);
      EXPECT_EQ(f.transport->requests[2].address, c.want);
    } else {
      // Nothing is started with a task that cannot be named.
      EXPECT_EQ(Text(saved), c.want);
      EXPECT_EQ(f.transport->requests.size(), 1u);
    }
  }
}

// What the message claims depends on how far the save got. A refusal means that nothing was saved,
// whichever request it answers. A missing reply leaves the outcome unknown only for requests that
// may set the save going: the start of the task and the plain save.
TEST(Save, RefusedOrUnansweredRequestsOfTheSave) {
  const std::string kUnknown(kSaveUnknown);
  const std::string kFailed(kSaveFailed);
  const device::Reply refused = JsonReply(
      400, "400 Bad Request", R"({"code":400,"message":"01070711:3: Cannot save: disk full"})");
  const device::Reply unauthorized =
      JsonReply(401, "401 Unauthorized", R"({"code":401,"message":"Authentication failed."})");
  struct Case {
    const char* name;
    std::vector<base::Result<device::Reply>> replies;
    std::string want;
  };
  const Case cases[] = {
      // Creating a task starts nothing: nothing was saved.
      {"task refused", {unauthorized}, kFailed + "Authentication failed. (code: 401)"},
      {"task unanswered",
       {NoReply()},
       kFailed + "Post \"" + std::string(kTaskAddress) +
           "\": the connection closed before a reply arrived"},
      {"start refused",
       {TaskCreated(), refused},
       kFailed + "cannot start save task 7: 01070711:3: Cannot save: disk full (code: 400)"},
      // The device may have started it.
      {"start unanswered",
       {TaskCreated(), NoReply()},
       kUnknown + "no reply to the start of save task 7: Put \"" + std::string(kTask7) +
           "\": the connection closed before a reply arrived"},
      {"plain save refused",
       {NotFound(), refused},
       kFailed + "01070711:3: Cannot save: disk full (code: 400)"},
      {"plain save unanswered in its time",
       {NotFound(), base::Error("the client's time limit ran out while awaiting the reply's head")},
       kUnknown +
           "no reply to the save: Post \"https://10.0.0.1/mgmt/tm/sys/config\": the client's "
           "time limit ran out while awaiting the reply's head"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const base::Result<device::Reply>& reply : c.replies) f.Script(reply);
    EXPECT_EQ(Text(SaveConfiguration(f.client, f.waiting)), c.want);
    // One request for each reply shows that nothing is retried. It also shows that a 401 on the
    // task does not lead to the plain form, as a 404 does.
    EXPECT_EQ(f.transport->requests.size(), c.replies.size());
  }
}

TEST(Save, ATaskThatNeverEndsIsUnknownAtTheLimitWithProgressMeanwhile) {
  Fixture f;
  f.Script(TaskCreated());
  f.Script(TaskStarted());
  // More replies than the 121 polls can use, so that the limit ends the wait and not the end of
  // the script.
  f.ScriptTimes(200, Task("VALIDATING"));
  EXPECT_EQ(Text(SaveConfiguration(f.client, f.waiting)),
            std::string(kSaveUnknown) + "save task 7 still VALIDATING after 120 s");

  // Asked once a second from 0 s to 120 s, the last time at the limit.
  EXPECT_EQ(f.transport->requests.size(), 2u + 121u);
  EXPECT_EQ(f.clock.sleeps, std::vector<Clock::Duration>(120, seconds(1)));
  EXPECT_EQ(f.clock.now.time_since_epoch(), seconds(120));
  std::vector<std::string> want = {
      "[0 ms] saving the configuration: save task 7 started; waiting for it to end (at most "
      "120 s)"};
  // Lines are due every 5 s from 5 s to 115 s, which makes 23. None comes at 120 s, where the
  // returned error says the same.
  for (int s = 5; s < 120; s += 5) {
    const std::string at = std::to_string(s);
    want.push_back("[" + at + "000 ms] saving the configuration: save task 7 VALIDATING after " +
                   at + " s");
  }
  EXPECT_EQ(f.lines, want);
}

TEST(Save, SlowRepliesCountAgainstTheLimitAndTheLastSleepEndsAtIt) {
  Fixture f;
  // Creation and start take 0.7 s each, so the first poll begins at 1.4 s and ends at 2.1 s. Each
  // further poll adds 1 s of sleep and 0.7 s of exchange.
  f.transport->exchange_time = milliseconds(700);
  f.Script(TaskCreated());
  f.Script(TaskStarted());
  f.ScriptTimes(200, Task("VALIDATING"));
  EXPECT_EQ(Text(SaveConfiguration(f.client, f.waiting)),
            std::string(kSaveUnknown) + "save task 7 still VALIDATING after 120 s");

  // Poll k ends at 0.4 + 1.7k s: the 70th at 119.4 s, then a sleep to the
  // limit and one more poll.
  EXPECT_EQ(f.transport->requests.size(), 2u + 71u);
  // The 70 polls up to 119.4 s have 69 full sleeps between them. The last sleep is cut to 600 ms,
  // which shows that the limit counts from before the creation of the task: counted from the start
  // line at 1.4 s, there would be room for a full second.
  std::vector<Clock::Duration> want_sleeps(69, seconds(1));
  want_sleeps.push_back(milliseconds(600));
  EXPECT_EQ(f.clock.sleeps, want_sleeps);
  // Progress lines keep their cadence from the start, whatever the replies take.
  ASSERT_GE(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[0],
            "[1400 ms] saving the configuration: save task 7 started; waiting for it to end (at "
            "most 120 s)");
  // The third poll ends at 0.4 + 3 x 1.7 = 5.5 s, the first one past the 5 s mark. The stamp shows
  // the real time and the text the mark, without the fraction.
  EXPECT_EQ(f.lines[1], "[5500 ms] saving the configuration: save task 7 VALIDATING after 5 s");
  EXPECT_EQ(f.lines[2], "[10600 ms] saving the configuration: save task 7 VALIDATING after 10 s");
  EXPECT_EQ(f.lines.size(), 1u + 23u);
}

// The sync is a command run on the device, and its reply only says that it was started. The
// outcome comes from the sync status, asked for at once and without a body.
TEST(Save, SyncRequestsExactly) {
  Fixture f;
  f.Script(JsonReply(200, "200 OK",
                     R"({"kind":"tm:cm:runstate","command":"run","utilCmdArgs":"config-sync )"
                     R"(to-group dg1"})"));
  f.Script(Status("In Sync"));
  ASSERT_EQ(Text(SyncToGroup(f.client, "dg1", f.waiting)), "<ok>");
  EXPECT_EQ(f.Sent(), (std::vector<std::string>{"POST https://10.0.0.1/mgmt/tm/cm",
                                                "GET " + std::string(kSyncStatus)}));
  EXPECT_EQ(f.transport->requests[0].body,
            std::optional<std::string>(
                "{\"command\":\"run\",\"utilCmdArgs\":\"config-sync to-group dg1\"}\n"));
  EXPECT_EQ(f.transport->requests[1].body, std::nullopt);
  EXPECT_EQ(f.lines, std::vector<std::string>{
                         "[0 ms] config-sync to device group dg1 started; waiting for the group "
                         "to be in sync (at most 120 s)"});
}

// In Sync ends the wait well; Disconnected and Sync Failure end it as failures. Changes Pending is
// waited out even when it recommends an action, since that is the normal state before the sync
// takes hold. Of the other statuses, those that recommend an action fail and the rest are waited
// for.
TEST(Save, SyncStatusSequences) {
  const std::vector<std::string> pending = {"dg1 (Changes Pending): 1 devices with changes",
                                            std::string(kRecommended)};
  const std::string kGroup = "config-sync to device group dg1";
  struct Case {
    const char* name;
    std::vector<base::Result<device::Reply>> polls;
    std::string want;
    // May be less than the replies scripted: the disconnected case holds a third reply, In Sync,
    // that must stay unread.
    size_t want_polls;  // nothing is asked once the outcome is known
  };
  const Case cases[] = {
      {"in sync at once", {Status("In Sync")}, "<ok>", 1},
      {"pending and syncing first",
       {Status("Changes Pending", pending), Status("Syncing"), Status("Syncing"),
        Status("In Sync")},
       "<ok>",
       4},
      {"another status without a recommended action waits",
       {Status("Not All Devices Synced", {"bigip2: connected"}), Status("In Sync")},
       "<ok>",
       2},
      {"disconnected",
       {Status("Syncing"), Status("Disconnected", {"bigip2: disconnected"}), Status("In Sync")},
       kGroup + " failed: Disconnected: bigip2: disconnected",
       2},
      {"sync failure",
       {Status("Sync Failure",
               {"A validation error occurred while syncing to a remote device",
                "Recommended action: Review the error message and determine corrective "
                "action on the device"})},
       kGroup +
           " failed: Sync Failure: A validation error occurred while syncing to a remote device; "
           "Recommended action: Review the error message and determine corrective action on the "
           "device",
       1},
      {"another status recommending an action",
       {Status("Awaiting Initial Sync", {"Recommended action: Synchronize bigip2 to group dg1"})},
       kGroup + " failed: Awaiting Initial Sync: Recommended action: Synchronize bigip2 to group "
                "dg1",
       1},
      {"a poll without an answer",
       {Status("Syncing"), NoReply()},
       "cannot read the sync status of device group dg1: Get \"" + std::string(kSyncStatus) +
           "\": the connection closed before a reply arrived",
       2},
      {"a reply without a status",
       {JsonReply(200, "200 OK", R"({"kind":"tm:cm:sync-status:sync-statusstats"})")},
       "cannot read the sync status of device group dg1: the reply holds no sync status",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // An empty object is enough as the reply to the start, so no member of it is needed.
    f.Script(JsonReply(200, "200 OK", "{}"));
    for (const base::Result<device::Reply>& poll : c.polls) f.Script(poll);
    EXPECT_EQ(Text(SyncToGroup(f.client, "dg1", f.waiting)), c.want);
    EXPECT_EQ(f.transport->requests.size(), 1 + c.want_polls);
    // No sleep follows the deciding poll, so a status that settles the matter at once costs no
    // waiting.
    EXPECT_EQ(f.clock.sleeps, std::vector<Clock::Duration>(c.want_polls - 1, seconds(1)));
  }
}

// The statuses here are ones to wait for, so only the limit ends the wait. The error then names
// the last status with its details.
TEST(Save, ASyncStillPendingAtTheLimitFailsWithTheLastStatus) {
  struct Case {
    const char* name;
    device::Reply status;
    std::string want;
  };
  const Case cases[] = {
      {"syncing", Status("Syncing"), "device group dg1 not in sync after 120 s: Syncing"},
      {"changes pending", Status("Changes Pending", {std::string(kRecommended)}),
       "device group dg1 not in sync after 120 s: Changes Pending: " + std::string(kRecommended)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Script(JsonReply(200, "200 OK", "{}"));
    // The first poll gets a status without details and all later ones the case's own, so the error
    // cannot be built from the first reply.
    f.Script(Status("Changes Pending"));
    f.ScriptTimes(200, c.status);
    EXPECT_EQ(Text(SyncToGroup(f.client, "dg1", f.waiting)), c.want);
    EXPECT_EQ(f.transport->requests.size(), 1u + 121u);
    EXPECT_EQ(f.clock.sleeps, std::vector<Clock::Duration>(120, seconds(1)));
    ASSERT_EQ(f.lines.size(), 1u + 23u);
    // Progress lines give the status without its details. The search tells the two cases apart
    // because "Synchronize" in the recommended action does not contain "Syncing".
    EXPECT_EQ(f.lines[1], "[5000 ms] config-sync to device group dg1: " +
                              std::string(c.status.body.find("Syncing") != std::string::npos
                                              ? "Syncing"
                                              : "Changes Pending") +
                              " after 5 s");
  }
}

// The start line is printed only once the device has taken the command. A refusal therefore leaves
// no line, no sleep and no request for the status, which would tell nothing of this sync.
TEST(Save, ASyncTheDeviceRefusesToStartIsNotWaitedFor) {
  Fixture f;
  f.Script(JsonReply(
      400, "400 Bad Request",
      R"({"code":400,"message":"01070734:3: Configuration error: Device group (/Common/dg9) not found.","errorStack":[]})"));
  EXPECT_EQ(Text(SyncToGroup(f.client, "dg9", f.waiting)),
            "cannot start config-sync to device group dg9: 01070734:3: Configuration error: "
            "Device group (/Common/dg9) not found. (code: 400)");
  EXPECT_EQ(f.transport->requests.size(), 1u);
  EXPECT_TRUE(f.lines.empty());
  EXPECT_TRUE(f.clock.sleeps.empty());
}

// The name becomes part of the text "config-sync to-group dg1" that the device runs, so a space,
// quote or semicolon could change the command. No value means that the name is accepted; otherwise
// the text says why not.
TEST(Save, GroupNamesAreDeviceObjectNames) {
  const std::string kBadCharacter = "a device group name holds only letters, digits and _ . - /";
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // Line ends and tabs are refused at the end of a name too, not trimmed. Letters are ASCII only:
  // the two bytes of a UTF-8 u with an umlaut are both outside the allowed set.
  const Case cases[] = {
      {"dg1", std::nullopt},       {"/Common/dg_failover-1.prod", std::nullopt},
      {"A", std::nullopt},         {"", "the device group name is empty"},
      {"a;reboot", kBadCharacter}, {"dg1 && reboot", kBadCharacter},
      {"dg 1", kBadCharacter},     {"dg1\n", kBadCharacter},
      {"dg1\t", kBadCharacter},    {"$(reboot)", kBadCharacter},
      {"`id`", kBadCharacter},     {"dg1|x", kBadCharacter},
      {"dg\"1", kBadCharacter},    {"dg'1", kBadCharacter},
      {"dg1,dg2", kBadCharacter},  {"gr\xc3\xbcn", kBadCharacter},
      {"dg1\\x", kBadCharacter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckGroupName(c.text), c.want);
  }
}

// The name is checked while the arguments are parsed, so a bad one ends in an error before any
// request. The message puts the reason from CheckGroupName behind the flag and the quoted value.
TEST(Save, TheSyncOptionIsParsedAsTheOthers) {
  // Shared by the cases, which is harmless to them: the group is read from the extras of each
  // outcome and not from the settings.
  Settings settings;
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    ParseOutcome::Kind kind;
    std::string want;  // the group, or the message
  };
  const Case cases[] = {
      {"separate value", {"-sync", "dg1"}, ParseOutcome::kRun, "dg1"},
      {"equals value", {"-sync=/Common/dg1"}, ParseOutcome::kRun, "/Common/dg1"},
      {"not given", {"-a", "10.0.0.5"}, ParseOutcome::kRun, ""},
      {"a command in the name",
       {"-sync", "a;reboot"},
       ParseOutcome::kError,
       "invalid value \"a;reboot\" for flag -sync: a device group name holds only letters, "
       "digits and _ . - /"},
      {"empty",
       {"-sync="},
       ParseOutcome::kError,
       "invalid value \"\" for flag -sync: the device group name is empty"},
      {"missing", {"-sync"}, ParseOutcome::kError, "flag needs an argument: -sync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseOutcome outcome = ParseFlags(c.args, settings, SaveOptions());
    EXPECT_EQ(outcome.kind, c.kind);
    if (c.kind == ParseOutcome::kError) {
      EXPECT_EQ(outcome.message, c.want);
    } else if (c.want.empty()) {
      // An option that was not given leaves no key at all. It cannot be mixed up with an empty
      // name, as "-sync=" is already an error.
      EXPECT_FALSE(outcome.extras.contains("sync"));
    } else {
      EXPECT_EQ(outcome.extras["sync"], c.want);
    }
  }
}

}  // namespace
}  // namespace ltm
