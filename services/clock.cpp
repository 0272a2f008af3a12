// The clock: wall time of day, ticks and the monotonic seam.
#include "services/clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "services/errors.h"
#include "services/wait.h"

namespace coco {
namespace {

// Reads time through one replaceable ClockSource and turns it into ticks, texts and deadlines.
// Wall readings are floored to whole ticks or rounded to a time text, while Delay turns seconds
// into a tick count and then into a monotonic deadline for WaitForDescriptors. The readings go
// through the shared pointer g_clock, which owns nothing, so a clock given to UseClock must live
// as long as it is installed.
class SystemClock : public ClockSource {
 public:
  MonoTime Now() override { return MonoClock::now(); }
  double WallSecondsSinceMidnight() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
  }
};

SystemClock g_system_clock;
ClockSource* g_clock = &g_system_clock;

}  // namespace

ClockSource& Clock() {
  return *g_clock;
}
void UseClock(ClockSource* clock) {
  g_clock = clock ? clock : &g_system_clock;
}

// A deadline already past changes nothing, so time does not run backwards; wall_ moves by the same
// step and is not wrapped at midnight.
void FakeClock::ReachedDeadline(MonoTime deadline) {
  if (deadline > now_) {
    wall_ += std::chrono::duration<double>(deadline - now_).count();
    now_ = deadline;
  }
}

void FakeClock::Advance(std::chrono::nanoseconds by) {
  now_ += by;
  wall_ += std::chrono::duration<double>(by).count();
}

MonoTime Now() {
  return Clock().Now();
}

double SecondsOnMonotonicClock(MonoTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double SecondsSinceMidnight() {
  double ticks = std::floor(Clock().WallSecondsSinceMidnight() * kTicksPerSecond);
  return ticks * kTickSeconds;
}

std::string TimeOfDayTextAt(double seconds) {
  long whole = static_cast<long>(std::floor(seconds));
  // The small allowance keeps x.50 from reading as x.4999999 after the
  // arithmetic that produced `seconds`.
  int hundredths = static_cast<int>(std::floor((seconds - whole) * 100.0 + 1e-6));
  if (hundredths > 49) ++whole;
  // The wrap follows the rounding: 86399.5 rounds up to 86400 and reads 00:00:00.
  whole %= 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

std::string TimeOfDayText() {
  return TimeOfDayTextAt(Clock().WallSecondsSinceMidnight());
}

long DelayTicks(double seconds) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(seconds >= 0 && seconds <= 86400)) Fail(kIllegalArgument);
  return std::lround(seconds * kTicksPerSecond);
}

namespace {
const MonoClock::duration kTick =
    std::chrono::duration_cast<MonoClock::duration>(std::chrono::duration<double>(kTickSeconds));
}  // namespace

// A time exactly on a boundary gives the next one, a full tick later.
MonoTime NextTickAfter(MonoTime t) {
  auto into_tick = t.time_since_epoch() % kTick;
  return t + (kTick - into_tick);
}

// One second is 18 ticks: the rest of the current tick, then 17 whole ones.
MonoTime DelayEnd(double seconds) {
  const long ticks = DelayTicks(seconds);
  const MonoTime now = Now();
  if (ticks == 0) return now;
  // The first tick change may come at once: wait to the next tick boundary,
  // then ticks - 1 whole periods.
  return NextTickAfter(now) + (ticks - 1) * kTick;
}

void Delay(double seconds) {
  if (DelayTicks(seconds) == 0) return;
  WaitForDescriptors({}, DelayEnd(seconds));
}

}  // namespace coco
