/*
 * Keeps one Settings for the whole process, built on first use; NewF5Client reads it when called,
 * so fill it first.
 */
#include "ltm/settings.h"

#include "device/client.h"
#include "ltm/ltm.h"

namespace ltm {
namespace {

Settings& Global() {
  static Settings global;
  return global;
}

}  // namespace

const Settings& settings() { return Global(); }
Settings& MutableSettings() { return Global(); }

device::DeviceClient NewF5Client() {
  const Settings& run = settings();
  return device::NewF5Client(run.host, run.user, run.password);
}

}  // namespace ltm
