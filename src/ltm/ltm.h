#pragma once

#include <string>

#include "base/result.h"

namespace device {
class DeviceClient;
}

namespace ltm {

// One data row of the worksheet: the virtual server and the pool behind it,
// columns A to L in this order. One record lives for the whole run and is
// filled in place, so an empty cell keeps the value of the row above.
struct VirtualServer {
  std::string Virtual_Name;
  std::string Vs_Destination;
  std::string Vs_IP_Protocol;
  std::string Profiles;
  std::string Translate_Address;
  std::string Translate_Port;
  std::string Snat_Type;
  std::string Persistence;
  std::string Pool_Name;
  std::string Pool_Member;
  std::string Pool_Monitor;
  std::string Pool_Lbmode;

  // Reads the worksheet of the settings' workbook and provisions every data
  // row after the header in order. Returns the first failure, for main to end
  // the process with (see ending.h); nothing is sent after it.
  base::Status Exec(device::DeviceClient& client);

  // Provisions this record on the device in one transaction and prints the
  // success line; returns the first failure of its requests, printing
  // nothing.
  base::Status Create(device::DeviceClient& client) const;
};

}  // namespace ltm
