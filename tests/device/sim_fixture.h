#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/client.h"
#include "device/sim_control.h"
#include "support/sim_process.h"

namespace device_test {

// Sets environment variables for one scope and restores them after.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// Variables that would change where or how a client connects.
inline const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                              "HTTP_PROXY",  "ALL_PROXY",   "all_proxy",
                                              "NO_PROXY",    "no_proxy",    "SSL_CERT_DIR"};

// A simulator, started with `options`; null (and a test failure) when it
// does not start.
inline std::unique_ptr<test_support::SimProcess> StartSim(test_support::SimOptions options = {}) {
  base::Result<std::unique_ptr<test_support::SimProcess>> sim =
      test_support::SimProcess::Start(options);
  EXPECT_TRUE(sim.ok()) << sim.error().message();
  return sim.ok() ? std::move(sim).value() : nullptr;
}

// What a test against a simulator needs: the environment of a client that
// reaches it (its CA trusted, no proxy variables), restored after the test,
// and control calls to it. The simulator is the suite's (Use) or the test's
// own (OwnSim).
class SimTest : public ::testing::Test {
 protected:
  // Points the environment and `control_` at `sim`, which is reset.
  void Use(const test_support::SimProcess& sim) {
    for (const char* name : kProxyVariables) env_.Set(name, nullptr);
    env_.Set("SSL_CERT_FILE", sim.ca_file().c_str());
    control_ = std::make_unique<SimControl>(sim.plain_url());
    control_->Reset();
  }

  // Starts a simulator for this test alone and uses it; null when it does
  // not start.
  const test_support::SimProcess* OwnSim(test_support::SimOptions options) {
    own_ = StartSim(std::move(options));
    if (own_ != nullptr) Use(*own_);
    return own_.get();
  }

  // The run's client for `sim`, its host given as `host_name` and its port.
  static device::DeviceClient ClientOf(const test_support::SimProcess& sim,
                                       std::string_view password = "secret",
                                       std::string_view host_name = "127.0.0.1") {
    return device::NewF5Client(std::string(host_name) + ":" + std::to_string(sim.port()), "admin",
                               password);
  }

  ScopedEnv env_;
  std::unique_ptr<SimControl> control_;

 private:
  std::unique_ptr<test_support::SimProcess> own_;
};

// Tests of a suite against one simulator, started for the suite and reset
// before each test.
class SharedSimTest : public SimTest {
 protected:
  static void SetUpTestSuite() { shared_ = StartSim().release(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(shared_, nullptr);
    Use(*shared_);
  }

  static inline test_support::SimProcess* shared_ = nullptr;
};

}  // namespace device_test
