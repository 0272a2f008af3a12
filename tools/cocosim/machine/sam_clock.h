// The CPU clock the SAM (or the CoCo 3's GIME) gives the 6809, and the
// emulated time of each cycle.
//
// How this works: the clock runs at 894,886 Hz or, after a write to 0xFFD9,
// at 1,789,772 Hz; a write to 0xFFD8 slows it again. A change takes effect
// from the cycle of the write on, so the time of a cycle is the time of the
// last change plus the cycles since, at the rate since. Times are seconds
// from the machine's start.
//
//   SamClock(hz)            the rate at cycle 0
//   Set(hz, cycle)          the rate from `cycle` on (cycles never go back)
//   TimeOf(cycle)           seconds from the start to `cycle`
//   CycleAt(time)           the first cycle at or after `time`
//   hz()                    the rate now
//   changes()               how many times Set was called, so that cycles
//                           worked out from times can be worked out again
#pragma once

#include <cstdint>

namespace cocosim::machine {

inline constexpr double kSlowClockHz = 894886;
inline constexpr double kFastClockHz = 1789772;
inline constexpr std::uint16_t kSlowClockAddress = 0xFFD8;
inline constexpr std::uint16_t kFastClockAddress = 0xFFD9;

class SamClock {
 public:
  explicit SamClock(double hz) : hz_(hz) {}

  void Set(double hz, std::uint64_t cycle) {
    base_time_ = TimeOf(cycle);
    base_cycle_ = cycle;
    hz_ = hz;
    ++changes_;
  }
  double TimeOf(std::uint64_t cycle) const {
    return base_time_ + static_cast<double>(static_cast<std::int64_t>(cycle - base_cycle_)) / hz_;
  }
  std::uint64_t CycleAt(double time) const;
  double hz() const { return hz_; }
  std::uint64_t changes() const { return changes_; }

 private:
  std::uint64_t changes_ = 0;
  double hz_;
  double base_time_ = 0;
  std::uint64_t base_cycle_ = 0;
};

}  // namespace cocosim::machine
