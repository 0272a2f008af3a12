// Decoding a port's marked input: escaped 0xFF, marked bytes and breaks,
// also when a mark is split between two reads; and the receiver fed marked
// input through a pipe (a pty marks nothing), as a partner at another speed
// makes it.
#include "services/serial/receiver.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/errors.h"
#include "tests/support/uart_reading.h"

namespace coco {
namespace {

using Kind = MarkedInput::Kind;
using Event = MarkedInput::Event;

std::vector<Event> DecodeInReads(const std::vector<std::string>& reads) {
  MarkedInput input;
  std::vector<Event> events;
  for (const std::string& bytes : reads) {
    input.Decode({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, events);
  }
  return events;
}

TEST(MarkedInputTest, DecodesDataEscapesAndMarks) {
  struct Row {
    const char* what;
    std::vector<std::string> reads;
    std::vector<Event> events;
  };
  const Row rows[] = {
      {"plain data, 0 and 26 too",
       {std::string("A\0\x1a", 3)},
       {{Kind::kByte, 'A'}, {Kind::kByte, 0}, {Kind::kByte, 26}}},
      {"escaped 0xFF is one data byte", {"\xff\xff"}, {{Kind::kByte, 0xFF}}},
      {"framing or parity error", {std::string("\xff\0A", 3)}, {{Kind::kMarked, 'A'}}},
      {"break", {std::string("\xff\0\0", 3)}, {{Kind::kMarked, 0}}},
      {"escape split between reads",
       {"\xff", "\xff", "B"},
       {{Kind::kByte, 0xFF}, {Kind::kByte, 'B'}}},
      {"mark split between reads", {"\xff", std::string("\0", 1), "C"}, {{Kind::kMarked, 'C'}}},
      {"lone 0xFF before data stays data",
       {"\xff"
        "D"},
       {{Kind::kByte, 0xFF}, {Kind::kByte, 'D'}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecodeInReads(row.reads), row.events) << row.what;
  }
}

// The read end of a pipe as the port, its write end as the line.
class MarkedLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(ends_), 0); }
  void TearDown() override {
    receiver_.reset();
    for (int fd : ends_) close(fd);
  }

  void Start(bool parity_checked) {
    receiver_ = std::make_unique<Receiver>(ends_[0], 8, parity_checked);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Takes until `count` bytes came or 5 seconds passed; an error is fatal.
  std::string TakeBytes(std::size_t count) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      const Receiver::Taken taken = receiver_->Take();
      EXPECT_NE(taken.kind, Receiver::Taken::Kind::kError) << "error " << taken.value;
      if (taken.kind == Receiver::Taken::Kind::kByte) {
        bytes.push_back(static_cast<char>(taken.value));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return bytes;
  }

  // Once the last byte sent has been taken, nothing else waits.
  void ExpectNothingMore() {
    EXPECT_EQ(receiver_->Take().kind, Receiver::Taken::Kind::kNothing);
    EXPECT_FALSE(receiver_->Ready());
  }

  int ends_[2] = {-1, -1};
  std::unique_ptr<Receiver> receiver_;
};

TEST_F(MarkedLineTest, FramingErrorsAndBreaksAreDroppedAndCountedNotRaised) {
  Start(false);
  Send(
      std::string("A\xff\0B"
                  "C\xff\0\0"
                  "D\xff\xff"
                  "E",
                  12));
  EXPECT_EQ(TakeBytes(5),
            "ACD\xff"
            "E");
  ExpectNothingMore();
  EXPECT_EQ(receiver_->FramingErrors(), 2);
  EXPECT_EQ(receiver_->Arrived(), 7);
}

TEST_F(MarkedLineTest, WithParityOnAMarkedByteIsKept) {
  Start(true);
  Send(
      std::string("A\xff\0B"
                  "C",
                  5));
  EXPECT_EQ(TakeBytes(3), "ABC");
  ExpectNothingMore();
  EXPECT_EQ(receiver_->FramingErrors(), 0);
}

// A CoCo left at 1200 baud sends its file request and name to a port at
// 4800: about half of what the port assembles has a framing error. The rest
// arrives as bytes, and nothing ends the line.
TEST_F(MarkedLineTest, ACocoAtAnotherSpeedGivesStrayBytesAndCountedErrors) {
  const std::string dload = std::string("\x8a") + "GAME    " + "\x01";
  std::string sent;
  for (int tries = 0; tries < 5; ++tries) sent += dload;
  const std::vector<testing::UartFrame> frames = testing::UartReading(sent, 1146.4, 4800);
  long marked = 0;
  for (const testing::UartFrame& frame : frames) marked += frame.framing_error ? 1 : 0;
  ASSERT_GT(marked, 10) << "the mismatch should make framing errors";
  const std::string good = testing::GoodBytes(frames);
  ASSERT_FALSE(good.empty());

  Start(false);
  Send(testing::MarkedInput(frames));
  EXPECT_EQ(TakeBytes(good.size()), good);
  ExpectNothingMore();
  EXPECT_EQ(receiver_->FramingErrors(), marked);
}

}  // namespace
}  // namespace coco
