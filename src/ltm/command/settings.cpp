/*
 * Keeps one process-wide Settings, created on the first call, behind a read-only and a writable
 * accessor.
 */
#include "ltm/command/settings.h"

namespace ltm {
namespace {

Settings& Global() {
  static Settings global;
  return global;
}

}  // namespace

const Settings& settings() { return Global(); }
Settings& MutableSettings() { return Global(); }

}  // namespace ltm
