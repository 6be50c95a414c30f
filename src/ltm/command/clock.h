#pragma once

#include <chrono>

namespace ltm {

// The time that a wait for the device reads and sleeps on. A run waits on
// the steady clock; tests give a scripted one, so that a two-minute limit
// is tested without waiting for it.
class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Returns after `duration` has passed on this clock.
  virtual void Sleep(Duration duration) = 0;
};

// The steady clock, and sleeps of the calling thread.
class SteadyClock : public Clock {
 public:
  TimePoint Now() override;
  void Sleep(Duration duration) override;
};

}  // namespace ltm
