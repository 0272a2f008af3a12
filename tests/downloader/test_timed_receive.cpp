// The checksum, the start-mark rule and the timed reads, over a real pty;
// time-outs through the fake clock.
#include "downloader/timed_receive.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/downloader/serving_fixture.h"

namespace coco {
namespace {

using testing::Bytes;
using namespace std::chrono_literals;

// Checks how a time-out is counted from a coarse whole-second mark, first as plain arithmetic on
// given moments, then through the two reads that rely on it. WaitForResponse takes the waiting
// bytes together and returns them with a mark; ReadPacketByte takes one byte and measures its
// limit from the mark it is handed. The fixture's tests share one fake clock, while the bytes
// travel in real time. So a test sends, waits until the bytes are in the line, and then moves the
// clock or reads.
MonoTime At(double seconds) {
  return MonoTime(
      std::chrono::duration_cast<MonoClock::duration>(std::chrono::duration<double>(seconds)));
}

// Converts to a double so that fractions survive; the bounds below differ by less than a second,
// down to a single tick.
double Seconds(MonoClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

TEST(XorChecksumTest, ExclusiveOrOfEveryByte) {
  struct Case {
    std::string bytes;
    unsigned char sum;
  };
  // For "abc", 0x61 ^ 0x62 is 0x03, and 0x03 ^ 0x63 is 0x60. Equal pairs cancel to zero, and no
  // bytes give zero too.
  for (const Case& c : std::vector<Case>{
           {"", 0x00},
           {"abc", 0x60},
           {Bytes({0xFF, 0xFF}), 0x00},
           {Bytes({0x02, 0x00}), 0x02},
           {Bytes({0xBC}), 0xBC},
           {Bytes({0x5A, 0x5A}), 0x00},
           {Bytes({0x01, 0x05}), 0x04},
       }) {
    EXPECT_EQ(XorChecksum(c.bytes), c.sum) << c.bytes;
  }
}

TEST(StartMarkTest, ClockReadingInTicksRoundedToTheSecond) {
  struct Case {
    double seconds;
    StartMark mark;
  };
  // By 10.56 s the next tick has come, and its reading rounds up to 11. The last case goes on to
  // 86400, the full length of a day, instead of wrapping to 0.
  for (const Case& c : std::vector<Case>{
           {0.0, 0},
           {0.4, 0},
           {0.6, 1},
           {10.49, 10},
           // 10.53 s still reads as 10.49 s: the clock moves in 55 ms ticks.
           {10.53, 10},
           {10.56, 11},
           {86399.9, 86400},
       }) {
    EXPECT_EQ(StartMarkAt(At(c.seconds)), c.mark) << c.seconds;
  }
}

TEST(StartMarkTest, TimeOutPassesOnlyWhenTheReadingIsBeyondMarkPlusTimeOut) {
  const StartMark mark = 100;
  EXPECT_FALSE(TimeOutPassed(mark, 10, At(110.0)));
  EXPECT_FALSE(TimeOutPassed(mark, 10, At(109.9)));
  // The deadline is the first moment that counts as passed: 10 µs earlier does not. It lies after
  // 110.0 s, by at most one tick, because the reading must exceed 100 + 10, not merely reach it.
  const MonoTime deadline = TimeOutDeadline(mark, 10);
  EXPECT_TRUE(TimeOutPassed(mark, 10, deadline));
  EXPECT_FALSE(TimeOutPassed(mark, 10, deadline - std::chrono::microseconds(10)));
  EXPECT_GT(Seconds(deadline - At(110.0)), 0.0);
  EXPECT_LE(Seconds(deadline - At(110.0)), kTickSeconds);
}

TEST(StartMarkTest, AWaitLastsBetweenNineAndAHalfAndTenAndAHalfSeconds) {
  for (double start : {0.0, 0.3, 0.49, 0.51, 0.9, 3600.25, 3600.75}) {
    // Rounding the mark shifts the wait by up to half a second either way. A start at 0.3 s gets
    // mark 0 and ends just past 10 s, about 9.7 s later; one at 0.9 s gets mark 1 and ends just
    // past 11 s, about 10.1 s later.
    const double waited = Seconds(TimeOutDeadline(StartMarkAt(At(start)), 10) - At(start));
    EXPECT_GE(waited, 9.5 - kTickSeconds) << start;
    EXPECT_LE(waited, 10.5 + kTickSeconds) << start;
  }
}

class TimedReceiveTest : public testing::ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    clock_.Advance(1000s);
    // The code under test reads this same clock_, so its Now() can be compared exactly with
    // moments computed here.
    UseClock(&clock_);
  }
  double Elapsed(MonoTime since) { return Seconds(clock_.Now() - since); }
  FakeClock clock_;
};

TEST_F(TimedReceiveTest, SilenceEndsTheWaitAfterItsTimeOut) {
  for (long time_out : {kResponseTimeOut, kBlockPhaseTimeOut}) {
    const MonoTime start = clock_.Now();
    // Nothing here advances the clock, so the wait itself must move the fake time up to its
    // deadline.
    EXPECT_FALSE(WaitForResponse(time_out).has_value());
    EXPECT_GE(Elapsed(start), time_out - 0.5) << time_out;
    EXPECT_LE(Elapsed(start), time_out + 0.5 + kTickSeconds) << time_out;
  }
}

// A chore (the progress bar's last state) is done at its moment inside the
// wait, which still ends at its own time-out.
TEST_F(TimedReceiveTest, AChoreDueMeanwhileIsDoneAtItsMomentAndTheWaitGoesOn) {
  struct Chore : WaitChore {
    std::optional<MonoTime> due;
    std::vector<MonoTime> done_at;
    std::optional<MonoTime> DueAt() const override { return due; }
    void Do() override {
      done_at.push_back(Now());
      // Clearing the due moment keeps the chore from being done again in the same wait.
      due.reset();
    }
  };
  Chore chore;
  const MonoTime start = clock_.Now();
  chore.due = start + 250ms;
  EXPECT_FALSE(WaitForResponse(kBlockPhaseTimeOut, &chore).has_value());
  EXPECT_EQ(chore.done_at, std::vector<MonoTime>{start + 250ms});
  EXPECT_GE(Elapsed(start), kBlockPhaseTimeOut - 0.5);
  // One due after the time-out is not done.
  chore.due = clock_.Now() + 100s;
  EXPECT_FALSE(WaitForResponse(kResponseTimeOut, &chore).has_value());
  EXPECT_EQ(chore.done_at.size(), 1u);
}

TEST_F(TimedReceiveTest, BytesThatArriveTogetherAreTakenTogether) {
  coco_.Send(Bytes({0x97, 0x01}));
  // Without this the wait could begin with one byte in the line and return it alone.
  AwaitBytesWaiting(2);
  clock_.Advance(3s);
  const std::optional<Response> response = WaitForResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->bytes, Bytes({0x97, 0x01}));
  // The clock moved 3 s after the bytes came in, so the mark tells when they were taken, not when
  // they arrived.
  EXPECT_EQ(response->mark, StartMarkAt(clock_.Now()));
  // The second byte went with the first: the next wait sees nothing.
  EXPECT_EQ(BytesWaiting(kSerialChannel), 0);
  EXPECT_FALSE(WaitForResponse().has_value());
}

TEST_F(TimedReceiveTest, PacketByteWithAMarkEndsWhenTheTimeOutHasPassed) {
  const StartMark mark = TakeStartMark();
  coco_.Send(Bytes({0x05}));
  AwaitBytesWaiting(1);
  clock_.Advance(9s);
  EXPECT_EQ(ReadPacketByte(mark), std::optional<unsigned char>(0x05));

  coco_.Send(Bytes({0x04}));
  AwaitBytesWaiting(1);
  clock_.Advance(3s);  // 12 s after the mark: late, though the byte is there
  EXPECT_EQ(ReadPacketByte(mark), std::nullopt);
  // The time-out is checked ahead of the read, so the late byte stays in the line for the next
  // call.
  EXPECT_EQ(BytesWaiting(kSerialChannel), 1);
  // The block phase's longer time-out still takes it.
  EXPECT_EQ(ReadPacketByte(mark, kBlockPhaseTimeOut), std::optional<unsigned char>(0x04));
}

TEST_F(TimedReceiveTest, PacketByteWithoutAMarkHasNoTimeLimit) {
  coco_.Send(Bytes({0xBC}));
  AwaitBytesWaiting(1);
  clock_.Advance(3600s);
  EXPECT_EQ(ReadPacketByte(std::nullopt), std::optional<unsigned char>(0xBC));
}

TEST_F(TimedReceiveTest, PacketBytesComeOneAtATime) {
  coco_.Send(Bytes({0x00, 0x01, 0x01}));
  AwaitBytesWaiting(3);
  const StartMark mark = TakeStartMark();
  EXPECT_EQ(ReadPacketByte(mark), std::optional<unsigned char>(0x00));
  // Unlike WaitForResponse, this leaves the rest in the line.
  EXPECT_EQ(BytesWaiting(kSerialChannel), 2);
  EXPECT_EQ(ReadPacketByte(mark), std::optional<unsigned char>(0x01));
  EXPECT_EQ(ReadPacketByte(mark), std::optional<unsigned char>(0x01));
  // With the line empty, the read ends by its time-out, which runs on the fake clock.
  EXPECT_EQ(ReadPacketByte(mark), std::nullopt);
}

}  // namespace
}  // namespace coco
