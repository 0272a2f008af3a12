// Emulated time kept in step with real time.
//
// How this works: emulated second 0 is the real moment of Start(). The
// machine runs a slice and then calls KeepUp with the emulated time it
// reached: when that is ahead of real time, the pacer sleeps until real
// time has caught up; when it is behind (the host was slow), it returns at
// once, so the machine runs flat out until it has caught up, and the pacer
// remembers the most it was ever behind. The clock is a seam, so that tests
// can drive the pacer without waiting.
//
//   RealTime                 the clock: Now() in seconds, SleepUntil(t)
//   SteadyRealTime           the monotonic clock
//   Pacer(clock)             starts at once
//   KeepUp(emulated)         wait until real time reaches `emulated`
//   Emulated()               the emulated time that corresponds to now
//   max_behind()             the largest lag seen, in seconds
#pragma once

#include <algorithm>

namespace cocosim::machine {

class RealTime {
 public:
  virtual ~RealTime() = default;
  virtual double Now() = 0;
  virtual void SleepUntil(double time) = 0;
};

class SteadyRealTime : public RealTime {
 public:
  double Now() override;
  void SleepUntil(double time) override;
};

class Pacer {
 public:
  explicit Pacer(RealTime& clock) : clock_(clock), start_(clock.Now()) {}

  void KeepUp(double emulated) {
    const double behind = Emulated() - emulated;
    if (behind > 0) {
      max_behind_ = std::max(max_behind_, behind);
      return;
    }
    clock_.SleepUntil(start_ + emulated);
  }
  double Emulated() { return clock_.Now() - start_; }
  double max_behind() const { return max_behind_; }

 private:
  RealTime& clock_;
  double start_;
  double max_behind_ = 0;
};

}  // namespace cocosim::machine
