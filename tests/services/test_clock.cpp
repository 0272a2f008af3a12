// The time-of-day text, the tick count and Delay, through the fake clock.
#include "services/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "services/errors.h"

namespace coco {
namespace {

// Installs a fake clock before each test and takes it out again in TearDown, while the clock
// member still exists. The tests set or advance that clock and read the result through the
// service's free functions. Text and tick counts are checked against a set wall time, and the
// Delay tests measure how far Now() has moved between two readings.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { UseClock(&clock_); }
  void TearDown() override { UseClock(nullptr); }

  double ElapsedSeconds(MonoTime since) {
    return std::chrono::duration<double>(Now() - since).count();
  }

  FakeClock clock_;
};

constexpr double At(int h, int m, double s) {
  return h * 3600.0 + m * 60.0 + s;
}

TEST_F(ClockTest, TimeOfDayTextRoundsOnTheHundredths) {
  struct Row {
    double seconds;
    const char* text;
  };
  // A half second rounds up and the carry can run through every field: 23:59:59.5 becomes
  // 00:00:00, not 24:00:00.
  const Row rows[] = {
      {At(13, 5, 9.50), "13:05:10"},  {At(13, 5, 9.49), "13:05:09"},  {At(13, 5, 59.5), "13:06:00"},
      {At(13, 59, 59.5), "14:00:00"}, {At(23, 59, 59.5), "00:00:00"}, {At(0, 0, 0), "00:00:00"},
      {At(9, 8, 7.0), "09:08:07"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TimeOfDayTextAt(row.seconds), row.text) << row.seconds;
  }
}

TEST_F(ClockTest, TimeOfDayTextReadsTheInstalledClock) {
  clock_.SetWallSeconds(At(13, 5, 9.0));
  // Moved on by arithmetic, the fraction is not exactly .50 any more.
  for (int i = 0; i < 5; ++i) clock_.Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(TimeOfDayText(), "13:05:10");
}

TEST_F(ClockTest, SecondsSinceMidnightCountsWholeTicks) {
  // Ten and a half ticks count as ten.
  clock_.SetWallSeconds(10 * kTickSeconds + kTickSeconds / 2);
  EXPECT_DOUBLE_EQ(SecondsSinceMidnight(), 10 * kTickSeconds);
  clock_.SetWallSeconds(0.01);
  EXPECT_DOUBLE_EQ(SecondsSinceMidnight(), 0);
}

TEST_F(ClockTest, DelayTicksRoundToTheNearestTick) {
  // A day is 1573040 ticks, about 18.2065 a second: 2 s is 36.41 ticks and gives 36, 0.03 s is
  // 0.55 and gives 1.
  EXPECT_EQ(DelayTicks(2), 36);
  EXPECT_EQ(DelayTicks(0), 0);
  EXPECT_EQ(DelayTicks(1), 18);
  EXPECT_EQ(DelayTicks(0.03), 1);
  EXPECT_EQ(DelayTicks(86400), 1573040);
}

TEST_F(ClockTest, DelayOutsideADayIsIllegal) {
  for (double seconds : {-0.001, 86400.001, 1e300}) {
    try {
      Delay(seconds);
      // Not fatal, so the remaining values are still tried.
      ADD_FAILURE() << seconds << " was accepted";
    } catch (const HostError& error) {
      EXPECT_EQ(error.number(), kIllegalArgument);
    }
  }
}

TEST_F(ClockTest, DelayWaitsBetweenNMinusOneAndNTickPeriods) {
  MonoTime start = Now();
  Delay(0);
  EXPECT_EQ(Now(), start);

  // On a tick boundary the first change is one whole tick away.
  Delay(2);
  EXPECT_NEAR(ElapsedSeconds(start), 36 * kTickSeconds, 1e-6);

  // Part way into a tick the first change comes sooner.
  clock_.Advance(std::chrono::milliseconds(40));
  start = Now();
  Delay(2);
  // The clock stood 40 ms into a tick of about 55 ms, so the wait is 35 whole ticks and a rest of
  // some 15 ms.
  double elapsed = ElapsedSeconds(start);
  EXPECT_GT(elapsed, 35 * kTickSeconds);
  EXPECT_LT(elapsed, 36 * kTickSeconds);
}

TEST_F(ClockTest, NextTickAfterIsTheEndOfTheTick) {
  MonoTime start = Now();
  MonoTime first = NextTickAfter(start);
  EXPECT_NEAR(std::chrono::duration<double>(first - start).count(), kTickSeconds, 1e-6);
  // Ticks lie on a fixed grid: 1 ns before a boundary, the answer is that boundary.
  EXPECT_EQ(NextTickAfter(first - std::chrono::nanoseconds(1)), first);
}

}  // namespace
}  // namespace coco
