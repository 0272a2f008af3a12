// Emulated time kept in step with real time.
#include "tools/cocosim/machine/pacer.h"

#include <chrono>
#include <thread>

namespace cocosim::machine {
namespace {
using Seconds = std::chrono::duration<double>;
}

// steady_clock's epoch is arbitrary, so a value has meaning only against another reading of the
// same clock.
double SteadyRealTime::Now() {
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The time counts from the same epoch as Now(); one already past returns without sleeping.
void SteadyRealTime::SleepUntil(double time) {
  const auto until = std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(time)));
  std::this_thread::sleep_until(until);
}

}  // namespace cocosim::machine
