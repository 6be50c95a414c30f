/*
 * Reads the monotonic clock, which changes to the system time do not move, and sleeps by blocking
 * the caller.
 */
#include "ltm/command/clock.h"

#include <thread>

namespace ltm {

Clock::TimePoint SteadyClock::Now() { return std::chrono::steady_clock::now(); }

void SteadyClock::Sleep(Duration duration) { std::this_thread::sleep_for(duration); }

}  // namespace ltm
