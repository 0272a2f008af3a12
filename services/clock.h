// The clock: time of day for the screens, the monotonic clock for waits.
//
// The PC clock counts ticks of 0.05492549321979919 s (18.20648193359375 a
// second) since midnight. SecondsSinceMidnight and TimeOfDayText come from
// the local wall clock; every wait and time-out is measured on the monotonic
// clock, so midnight and daylight-saving changes never end a wait early or
// stretch it. The clock is one seam: tests install a FakeClock, whose waits
// return at once with the time moved on to their deadline.
//
//   SecondsSinceMidnight()  wall time in whole ticks, as seconds
//   TimeOfDayText()         "hh:mm:ss", rounded to the nearest second
//   Delay(seconds)          waits that many ticks; error 5 outside 0..86400
//   DelayEnd(seconds)       when a Delay(seconds) begun now would end, for
//                           waits that also wake for something else
//   Now()                   monotonic time, for deadlines
//   SecondsOnMonotonicClock(t)  a monotonic time as seconds, for start marks
//   NextTickAfter(t)        the first tick boundary after t (monotonic)
#pragma once

#include <chrono>
#include <string>

namespace coco {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

constexpr double kTickSeconds = 0.05492549321979919;
constexpr double kTicksPerSecond = 18.20648193359375;

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual MonoTime Now() = 0;
  // Local time of day in seconds since midnight, with its fraction.
  virtual double WallSecondsSinceMidnight() = 0;
  // True when waits must not block: the wait returns at once as timed out
  // and calls ReachedDeadline.
  virtual bool Simulated() const { return false; }
  virtual void ReachedDeadline(MonoTime) {}
};

// The clock in use (the system clock unless a test installed another).
ClockSource& Clock();
// Installs `clock` for the rest of the run, or the system clock for nullptr.
void UseClock(ClockSource* clock);

// A clock for tests: time moves only when told, or when a wait reaches its
// deadline.
class FakeClock : public ClockSource {
 public:
  MonoTime Now() override { return now_; }
  double WallSecondsSinceMidnight() override { return wall_; }
  bool Simulated() const override { return true; }
  void ReachedDeadline(MonoTime deadline) override;
  void Advance(std::chrono::nanoseconds by);
  void SetWallSeconds(double seconds) { wall_ = seconds; }

 private:
  MonoTime now_{};
  double wall_ = 0;
};

MonoTime Now();
double SecondsOnMonotonicClock(MonoTime t);

double SecondsSinceMidnight();
std::string TimeOfDayText();
// The text for a given number of seconds since midnight.
std::string TimeOfDayTextAt(double seconds_since_midnight);
void Delay(double seconds);
MonoTime DelayEnd(double seconds);
// The number of tick changes that Delay(seconds) waits for.
long DelayTicks(double seconds);
// Ticks counted on the monotonic clock: the boundary that ends t's tick.
MonoTime NextTickAfter(MonoTime t);

}  // namespace coco
