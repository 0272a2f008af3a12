// The CPU clock and the emulated time of each cycle.
#include "tools/cocosim/machine/sam_clock.h"

#include <cmath>

namespace cocosim::machine {

std::uint64_t SamClock::CycleAt(double time) const {
  if (time <= base_time_) return base_cycle_;
  return base_cycle_ + static_cast<std::uint64_t>(std::ceil((time - base_time_) * hz_));
}

}  // namespace cocosim::machine
