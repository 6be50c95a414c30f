#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/result.h"
#include "ltm/command/clock.h"
#include "ltm/command/flags.h"

namespace device {
class DeviceClient;
}

// The save companion: keeps what was made over REST across a reboot by
// saving the running configuration, and on the device group's peer by a
// config-sync to the group, each waited for until the device tells how it
// ended.
namespace ltm {

// The longest wait for a save, and for a config-sync, to end.
inline constexpr std::chrono::seconds kWaitLimit{120};
// How often the device is asked while waiting.
inline constexpr std::chrono::seconds kPollInterval{1};
// How often a progress line says that the wait goes on.
inline constexpr std::chrono::seconds kProgressInterval{5};

// Message texts.
inline constexpr std::string_view kConfigurationSaved = "configuration saved.";
inline constexpr std::string_view kSaveFailed = "cannot save the configuration: ";
inline constexpr std::string_view kSaveUnknown = "the configuration save's outcome is unknown: ";
inline constexpr std::string_view kConfigurationWouldBeSaved = "configuration would be saved.";
inline constexpr std::string_view kSyncStatusLine = "sync status: ";
inline constexpr std::string_view kSyncStatusUnread = "cannot read the sync status: ";

// How a wait passes its time and says that it goes on: the clock it reads
// and sleeps on, and where its progress lines go (log lines on standard
// error in a run). `clock` must outlive the waits.
struct Waiting {
  Clock& clock;
  std::function<void(std::string_view line)> progress = base::LogLine;
};

// The cause for "-sync" when `text` is no device object name (letters,
// digits, "_", ".", "-", "/"; not empty), or nothing. The name goes into a
// command line that the device runs.
std::optional<std::string> CheckGroupName(std::string_view text);

// The save companion's options beyond the five: -check and -sync GROUP.
std::span<const ExtraOption> SaveOptions();

// Saves the running configuration with the device's save task, or with the
// plain save where the device has no task form (404), and waits up to
// kWaitLimit for it to end. Fails with kSaveFailed and the cause (a refusal,
// a task that ended FAILED with the device's text), or with kSaveUnknown and
// why when the device did not tell how the save ended (no reply, or none
// within the limit).
base::Status SaveConfiguration(device::DeviceClient& client, const Waiting& waiting);

// Starts a config-sync of this device to the device group `group` and waits
// up to kWaitLimit for the group to read "In Sync". Fails with
// "cannot start config-sync to device group GROUP: " and the cause, with
// "cannot read the sync status of device group GROUP: " and the cause, with
// "config-sync to device group GROUP failed: " and the status with its
// details, or with "device group GROUP not in sync after 120 s: " and the
// last status with its details.
base::Status SyncToGroup(device::DeviceClient& client, std::string_view group,
                         const Waiting& waiting);

// The companion's check, which only reads: the sync status (failing with
// kSyncStatusUnread and the cause), then prints kConfigurationWouldBeSaved;
// with "sync" in `options` checks the group (CheckSyncGroup) and prints
// "device group GROUP would be synced: it holds this device (NAME)."; last
// "sync status: " and the status with its details.
base::Status CheckSave(const ExtraValues& options, device::DeviceClient& client);

// The companion's whole run: with "check" in `options`, CheckSave.
// Otherwise saves, prints kConfigurationSaved, and with "sync" syncs to that
// group and prints "device group GROUP in sync.". Returns the first failure.
base::Status RunSave(const ExtraValues& options, device::DeviceClient& client,
                     const Waiting& waiting);

}  // namespace ltm
