#pragma once

#include <string>
#include <string_view>

namespace ltm {

// The built-in address of the device's management interface (the factory
// default of such devices).
inline constexpr std::string_view kDefaultHost = "192.168.1.245";

// The five settings of a run, filled from the command line at start-up and
// only read afterwards.
struct Settings {
  std::string host{kDefaultHost};
  std::string user{"admin"};
  std::string password;
  std::string file{"/tmp/test.xlsx"};
  std::string sheet{"Sheet1"};
};

// The run's settings: written once by ParseCommandLine, read-only after.
const Settings& settings();

// Write access for the parser at start-up (and for tests); nothing else
// changes the settings.
Settings& MutableSettings();

}  // namespace ltm
