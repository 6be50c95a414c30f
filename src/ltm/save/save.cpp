/*
 * Saves the device's configuration, optionally syncs it to a device group, and reports how each
 * step ended. RunSave either hands over to CheckSave, which only reads, or calls SaveConfiguration
 * and, once that succeeded, SyncToGroup. The task save and the sync share PollUntilEnded: each
 * passes a `look` that stores the latest state in local variables, which the progress lines and
 * the final error then read. Failures of the save are sorted by whether the device answered,
 * because a request without an answer may still have been carried out.
 */
#include "ltm/save/save.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json.h"
#include "base/quote.h"
#include "device/client.h"
#include "device/contract.h"
#include "device/device_error.h"
#include "device/json_decode.h"
#include "ltm/save/group_check.h"
#include "ltm/save/sync_status.h"

namespace ltm {
namespace {

using base::JsonValue;

constexpr std::string_view kSyncOption = "sync";
constexpr std::string_view kCheckOption = "check";

constexpr std::string_view kTaskIdKey = "_taskId";
constexpr std::string_view kTaskStateKey = "_taskState";
constexpr std::string_view kTaskErrorKey = "errorMessage";
constexpr std::string_view kTaskCompleted = "COMPLETED";
constexpr std::string_view kTaskFailed = "FAILED";

constexpr std::array<ExtraOption, 2> kSaveOptions = {{
    {kCheckOption, true, "",
     "change nothing: read the sync status and, with -sync, whether the device can config-sync "
     "to the group (the device knows it and the group holds this device).",
     false, nullptr},
    {kSyncOption, false, "string",
     "after the save, config-sync this device to the device group named here and wait until "
     "the group is in sync.",
     false, CheckGroupName},
}};

// The cast drops fractions: 5900 ms is shown as "5 s".
std::string Seconds(Clock::Duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

// Whether a failed request reached the device and was answered: then the
// device refused it; otherwise nobody knows whether it acted on it.
bool Answered(const base::Error& error) { return device::ReplyStatusOf(error).has_value(); }

base::Error Unknown(std::string_view why) {
  std::string text(kSaveUnknown);
  text += why;
  return base::Error(std::move(text));
}

// Asks `look` for the state of the device's work every kPollInterval until
// it says the work ended (true) or fails, for at most kWaitLimit after
// `start`, and writes `progress_line` every kProgressInterval meanwhile.
// Returns false when the limit passed first. The last look may come at the
// limit itself: the device has its whole time.
base::Result<bool> PollUntilEnded(
    const Waiting& waiting, Clock::TimePoint start, const std::function<base::Result<bool>()>& look,
    const std::function<std::string(Clock::Duration waited)>& progress_line) {
  // The limit counts from the caller's `start`, taken before its first request, so the time spent
  // on starting the work is part of the 120 seconds.
  const Clock::TimePoint limit = start + kWaitLimit;
  Clock::TimePoint next_line = start + kProgressInterval;
  for (;;) {
    base::Result<bool> ended = look();
    // The first look comes before any sleep, and a failed look ends the wait at once without
    // another try.
    if (!ended.ok() || *ended) return ended;
    const Clock::TimePoint now = waiting.clock.Now();
    // The clock is read after the look, so work found ended by a slow look counts as ended even
    // when the limit has passed.
    if (now >= limit) return false;
    // A slow look can skip several line times but gives one line: at 12 s with `next_line` at 5 s,
    // one line is written and `next_line` moves over 10 s to 15 s.
    if (now >= next_line) {
      waiting.progress(progress_line(now - start));
      while (next_line <= now) next_line += kProgressInterval;
    }
    // The sleep is cut to the time left: at 119.5 s it lasts half a second, which puts the last
    // look at 120 s.
    waiting.clock.Sleep(std::min<Clock::Duration>(kPollInterval, limit - now));
  }
}

// The first JSON value of a reply's body.
base::Result<JsonValue> ReplyDocument(const device::Reply& reply) {
  base::Result<std::string_view> body = reply.ReadBody();
  if (!body.ok()) return body.error();
  return device::DecodeJsonDocument(*body);
}

JsonValue SaveCommand() { return JsonValue::Object().Add("command", "save"); }

// A task id goes into the path of the task's requests.
bool IsPathSegment(std::string_view text) {
  // all_of is true for an empty range, so an empty id needs its own test; it would leave the
  // task's path ending in a bare slash.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// The id of the save task that the device's reply describes, a text or an
// integer.
base::Result<std::string> TaskIdOf(const device::Reply& created) {
  base::Result<JsonValue> task = ReplyDocument(created);
  if (!task.ok()) return base::WithContext("cannot read the save task: ", task.error());
  const JsonValue* id = task->Find(kTaskIdKey);
  std::string text;
  // The number 7 and the text "7" give the same id, and so the same path.
  if (id != nullptr && id->kind() == JsonValue::Kind::kInt) {
    text = std::to_string(id->int_value());
  } else if (id != nullptr && id->IsString()) {
    text = id->text();
  } else {
    return base::Error("the device's reply names no save task (no \"_taskId\")");
  }
  // A slash or a question mark in the id would make the later requests address something other
  // than the task.
  if (!IsPathSegment(text)) {
    return base::Error("the save task's id " + base::Quote(text) + " cannot name its path");
  }
  return text;
}

// Older devices offer only the plain save, which the device answers once the
// configuration is saved: a longer time limit than an exchange's.
base::Status PlainSave(const device::DeviceClient& client, const Waiting& waiting) {
  waiting.progress(
      "saving the configuration: the device has no save task; waiting for its reply to the "
      "save (at most " +
      Seconds(kWaitLimit) + ")");
  // The longer limit is set on a copy, since `client` is const here and the caller goes on using
  // its own for the sync.
  device::DeviceClient patient = client;
  patient.set_time_limit(kWaitLimit);
  base::Status saved = patient.Modify(device::kMethodPost, device::kSavePath, SaveCommand());
  if (saved.ok()) return saved;
  // An answer means that the device refused the save. Without one, for instance after the time
  // limit, the save may still have gone through, so the outcome is reported as unknown.
  if (Answered(saved.error())) return base::WithContext(kSaveFailed, saved.error());
  return Unknown("no reply to the save: " + saved.error().message());
}

base::Status TaskSave(device::DeviceClient& client, const Waiting& waiting, Clock::TimePoint start,
                      const device::Reply& created) {
  base::Result<std::string> id = TaskIdOf(created);
  if (!id.ok()) return base::WithContext(kSaveFailed, id.error());
  const std::string task = "save task " + *id;
  const std::string task_path = std::string(device::kSaveTaskPath) + "/" + *id;

  // This PUT is what sets the created task going; before it there is nothing to wait for.
  base::Status started =
      client.Modify(device::kMethodPut, task_path,
                    JsonValue::Object().Add(kTaskStateKey, device::kStateValidating));
  if (!started.ok()) {
    // A refused start means that nothing was saved. A start without a reply may have taken effect,
    // so it must not be reported as a failed save.
    if (Answered(started.error())) {
      return base::WithContext(std::string(kSaveFailed) + "cannot start " + task + ": ",
                               started.error());
    }
    return Unknown("no reply to the start of " + task + ": " + started.error().message());
  }
  waiting.progress("saving the configuration: " + task +
                   " started; waiting for it to end (at most " + Seconds(kWaitLimit) + ")");

  // Both are filled by `look` and read after it has returned. They are strings of their own
  // because the parsed reply they are copied from is gone by then. PollUntilEnded looks before it
  // writes a line, so `state` is set when the progress text needs it.
  std::string state;
  std::string failure;
  auto look = [&]() -> base::Result<bool> {
    base::Result<device::Reply> reply =
        client.Send(device::kMethodGet, task_path, device::Body::None());
    if (!reply.ok()) return reply.error();
    base::Result<JsonValue> read = ReplyDocument(*reply);
    if (!read.ok()) return read.error();
    std::optional<std::string_view> read_state = read->FindText(kTaskStateKey);
    // Without a state there is nothing to judge, so the look fails at once instead of polling up
    // to the limit.
    if (!read_state) return base::Error("the reply holds no \"_taskState\"");
    state = *read_state;
    failure = read->FindText(kTaskErrorKey).value_or("");
    // Both final states end the wait; FAILED is told apart after it. States other than these two
    // keep it going.
    return state == kTaskCompleted || state == kTaskFailed;
  };
  base::Result<bool> ended = PollUntilEnded(waiting, start, look, [&](Clock::Duration waited) {
    return "saving the configuration: " + task + " " + state + " after " + Seconds(waited);
  });
  // The task was already started, so even an answered error says nothing about the save itself.
  // That is why Answered is not asked here.
  if (!ended.ok()) return Unknown("cannot read " + task + ": " + ended.error().message());
  if (!*ended) return Unknown(task + " still " + state + " after " + Seconds(kWaitLimit));
  if (state == kTaskFailed) {
    return base::Error(std::string(kSaveFailed) + task + " FAILED" +
                       (failure.empty() ? "" : ": " + failure));
  }
  return base::Status::Ok();
}

}  // namespace

std::optional<std::string> CheckGroupName(std::string_view text) {
  if (text.empty()) return "the device group name is empty";
  // The name is put unquoted behind "to-group " in SyncToGroup, so a character that could split or
  // extend that command has to be refused: "/Common/group-1" passes, "group 1" fails on its space.
  const bool fits = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '/';
  });
  if (!fits) return "a device group name holds only letters, digits and _ . - /";
  return std::nullopt;
}

std::span<const ExtraOption> SaveOptions() { return kSaveOptions; }

base::Status SaveConfiguration(device::DeviceClient& client, const Waiting& waiting) {
  const Clock::TimePoint start = waiting.clock.Now();
  // Creating the task starts nothing: a failure here leaves nothing saved.
  base::Result<device::Reply> created =
      client.Send(device::kMethodPost, device::kSaveTaskPath, SaveCommand());
  if (created.ok()) return TaskSave(client, waiting, start, *created);
  // A 404 for the task collection means that the device has no save tasks, and only then is the
  // plain save tried. Another error ends the save, with no second attempt by the other way.
  if (device::ReplyStatusOf(created.error()) == 404) return PlainSave(client, waiting);
  return base::WithContext(kSaveFailed, created.error());
}

base::Status SyncToGroup(device::DeviceClient& client, std::string_view group,
                         const Waiting& waiting) {
  const std::string named = "device group " + std::string(group);
  const Clock::TimePoint start = waiting.clock.Now();
  // The reply only says that the sync began.
  base::Status started =
      client.Modify(device::kMethodPost, device::kClusterPath,
                    JsonValue::Object()
                        .Add("command", "run")
                        .Add("utilCmdArgs", "config-sync to-group " + std::string(group)));
  if (!started.ok()) {
    return base::WithContext("cannot start config-sync to " + named + ": ", started.error());
  }
  waiting.progress("config-sync to " + named +
                   " started; waiting for the group to be in sync (at most " + Seconds(kWaitLimit) +
                   ")");

  // `look` keeps the latest status and its verdict here, because PollUntilEnded returns only
  // whether the wait ended. The progress lines and both error texts below are built from them.
  SyncStatus last;
  SyncProgress progress = SyncProgress::kWaiting;
  auto look = [&]() -> base::Result<bool> {
    base::Result<SyncStatus> status = ReadSyncStatus(client);
    if (!status.ok()) return status.error();
    last = std::move(status).value();
    progress = JudgeSyncStatus(last);
    // In sync and failed both end the wait, so `progress` has to be examined afterwards to tell
    // them apart.
    return progress != SyncProgress::kWaiting;
  };
  base::Result<bool> ended = PollUntilEnded(waiting, start, look, [&](Clock::Duration waited) {
    return "config-sync to " + named + ": " + last.status + " after " + Seconds(waited);
  });
  if (!ended.ok()) {
    return base::WithContext("cannot read the sync status of " + named + ": ", ended.error());
  }
  // The limit is tested before the verdict: here `progress` is still kWaiting, and the last status
  // is all there is to report.
  if (!*ended) {
    return base::Error(named + " not in sync after " + Seconds(kWaitLimit) + ": " +
                       DescribeSyncStatus(last));
  }
  if (progress == SyncProgress::kFailed) {
    return base::Error("config-sync to " + named + " failed: " + DescribeSyncStatus(last));
  }
  return base::Status::Ok();
}

base::Status CheckSave(const ExtraValues& options, device::DeviceClient& client) {
  base::Result<SyncStatus> status = ReadSyncStatus(client);
  if (!status.ok()) return base::WithContext(kSyncStatusUnread, status.error());
  // Everything is read before anything is said of what would be done.
  std::optional<std::string> synced;
  // The status is read with or without a group; the group is checked only when one was given. If
  // either read fails, nothing is printed.
  if (auto group = options.find(kSyncOption); group != options.end()) {
    base::Result<std::string> self = CheckSyncGroup(client, group->second);
    if (!self.ok()) return self.error();
    synced = "device group " + group->second + " would be synced: it holds this device (" +
             *self + ").";
  }
  base::PrintLine(kConfigurationWouldBeSaved);
  if (synced) base::PrintLine(*synced);
  base::PrintLine(std::string(kSyncStatusLine) + DescribeSyncStatus(*status));
  return base::Status::Ok();
}

base::Status RunSave(const ExtraValues& options, device::DeviceClient& client,
                     const Waiting& waiting) {
  // The check comes first and returns, so with both options given the group is only looked up and
  // neither a save nor a sync is sent.
  if (SwitchIsOn(options, kCheckOption)) return CheckSave(options, client);
  base::Status saved = SaveConfiguration(client, waiting);
  if (!saved.ok()) return saved;
  // Printed before the sync begins, so that a failing sync still leaves word that the save
  // succeeded.
  base::PrintLine(kConfigurationSaved);

  auto group = options.find(kSyncOption);
  if (group == options.end()) return base::Status::Ok();
  base::Status synced = SyncToGroup(client, group->second, waiting);
  if (!synced.ok()) return synced;
  base::PrintLine("device group " + group->second + " in sync.");
  return base::Status::Ok();
}

}  // namespace ltm
