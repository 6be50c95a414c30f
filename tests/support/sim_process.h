#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

// Starts the device simulator (tools/device_sim/device_sim.py, run with
// Debian's /usr/bin/python3) on 127.0.0.1 for a test, in a temporary
// directory of its own, and stops it and removes the directory at the end.
namespace test_support {

struct SimOptions {
  std::string user = "admin";
  std::string password = "secret";
  // "good", "wrong-name", "unknown-ca", "cn-only-ip" or "cn-only-name"
  std::string cert = "good";
  bool plain_port = true;     // also serve plain HTTP (control calls, http redirects)
  std::vector<std::string> extra_args;
};

class SimProcess {
 public:
  // Starts the simulator and waits (at most 30 seconds) for its ready line.
  static base::Result<std::unique_ptr<SimProcess>> Start(const SimOptions& options = {});

  // Stops the simulator (SIGTERM, then SIGKILL after 5 seconds) and removes
  // its directory.
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", the host setting for a client.
  std::string host() const;
  const std::string& url() const { return url_; }  // "https://127.0.0.1:<port>"
  const std::string& ca_file() const { return ca_file_; }
  // "http://127.0.0.1:<plain port>", or empty without plain_port.
  const std::string& plain_url() const { return plain_url_; }
  const std::string& dir() const { return dir_; }

  // Points SSL_CERT_FILE at the simulator's CA, for clients made after it.
  void TrustCa() const;

 private:
  SimProcess() = default;

  pid_t pid_ = -1;
  int port_ = 0;
  std::string url_;
  std::string ca_file_;
  std::string plain_url_;
  std::string dir_;
};

// The simulator script: $LTM_SOURCE_DIR/tools/device_sim/device_sim.py, or
// the one of this source tree.
std::string SimScriptPath();

}  // namespace test_support
