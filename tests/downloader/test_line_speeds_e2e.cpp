// Every line speed as a person sees it: the real pendrake in a real 80x25
// terminal (tmux), its port a pty whose rate is read back through the
// master, and whole DLOADs played by cocosim's engine paced as the CoCo at
// the matching DLOAD delay (--poke); then a CoCo at the wrong speed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "services/serial/line_settings.h"
#include "tests/support/pendrake_test.h"
#include "tests/support/test_helpers.h"
#include "tests/support/uart_reading.h"
#include "tools/cocosim/program_options.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

using namespace std::chrono_literals;
using testing::BytePattern;

constexpr char kList[] = " and RUN it for a list of the files in C:\\COCO";

struct SpeedRow {
  const char* name;
  const char* answer;
  const char* poke;  // cocosim --poke
  long port_rate;
  int stop_bits;
  const char* confirmation;
  const char* typing;     // row 16 at the start
  const char* catalogue;  // row 18 at the start, up to " and RUN it"
  const char* again;      // row 16 after each transfer
  const char* game_time;  // the estimate for GAME.BIN
};

const SpeedRow kSpeedRows[] = {
    {"300", "3", "176", 310, 1, "Using com port 1 at 300 baud",
     "Type 'DLOAD \"filename\",0' at CoCo keyboard", "DLOAD \"DLOADDIR\"",
     "Type 'DLOAD \"filename\",0' at CoCo keyboard", "0:7"},
    {"1200", "", "44", 1150, 1, "Using com port 1 at 1200 baud",
     "Type 'DLOAD \"filename\"' at CoCo keyboard", "DLOAD \"DLOADDIR\"",
     "Type 'DLOAD \"filename\",1' at CoCo keyboard", "0:2"},
    {"2400", "2", "19", 2370, 2, "Using com port 1 at 2400 baud",
     "Type 'POKE 230,19:DLOAD \"filename\"' at CoCo keyboard", "POKE 230,19:DLOAD \"DLOADDIR\"",
     "Type 'POKE 230,19:DLOAD \"filename\"' at CoCo keyboard", "0:1"},
    {"4800", "4", "7", 4800, 2, "Using com port 1 at 4800 baud",
     "Type 'POKE 230,7:DLOAD \"filename\"' at CoCo keyboard", "POKE 230,7:DLOAD \"DLOADDIR\"",
     "Type 'POKE 230,7:DLOAD \"filename\"' at CoCo keyboard", "0:1"},
};

void PrintTo(const SpeedRow& row, std::ostream* out) {
  *out << row.name << " baud";
}

// The engine's options as cocosim's command line makes them.
cocosim::Options CocoAtDelay(const std::string& poke) {
  return cocosim::ParseCommandLine({"--poke", poke, "DEVICE", "NAME"}).dload;
}

class LineSpeedsTest : public testing::PendrakeTest {
 protected:
  void SetUp() override {
    PendrakeTest::SetUp();
    Write("HELLO.BAS", "10 PRINT \"HELLO\"\n20 GOTO 10\n");
    Write("GAME.BIN", BytePattern(200));
  }

  // pendrake started in C:\COCO with COM1 on the pty; the speed answer last.
  void Start(const std::string& speed_answer) {
    ASSERT_NO_FATAL_FAILURE(StartServing({.speed = speed_answer}));
    pty_.CloseDeviceSide();
  }
};

class EverySpeedTest : public LineSpeedsTest, public ::testing::WithParamInterface<SpeedRow> {};

TEST_P(EverySpeedTest, StartsAtItsRateAndServesEveryKindOfFileByteExact) {
  const SpeedRow& speed = GetParam();
  Start(speed.answer);
  EXPECT_EQ(Row(12), speed.confirmation);
  EXPECT_EQ(Row(16), std::string(9, ' ') + speed.typing);
  EXPECT_EQ(Row(18), std::string(4, ' ') + speed.catalogue + kList);
  // The master reads the rate and frame the port runs at with termios2.
  EXPECT_EQ(GrantedRate(pty_.master()), speed.port_rate);
  EXPECT_EQ(GrantedStopBits(pty_.master()), speed.stop_bits);

  struct File {
    std::string name;
    std::string data;
  };
  const File files[] = {
      // Text whose last block ends in LF gets the CR the CoCo needs.
      {"DLOADDIR", drive_c_.Read("coco/dloaddir.bas") + "\r"},
      {"HELLO", "10 PRINT \"HELLO\"\r20 GOTO 10\r"},
      {"GAME", BytePattern(200)},
  };
  const cocosim::Options coco = CocoAtDelay(speed.poke);
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    auto transfer = std::async(std::launch::async, [&] { return Dload(file.name, coco); });
    // The estimate stands from the file reply until the rows are cleared;
    // at 300 baud the CoCo is still taking in the last block by then.
    if (file.name == "GAME") {
      EXPECT_TRUE(session_->WaitForText("Transfer time: ", 30s));
      EXPECT_EQ(Row(19), std::string("Transfer time: ") + speed.game_time);
    }
    const cocosim::Result result = transfer.get();
    EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
    EXPECT_EQ(result.data, file.data);
    EXPECT_EQ(result.repeats, 0);
    ASSERT_TRUE(BackToIdle());
    EXPECT_EQ(Row(16), std::string(9, ' ') + speed.again);
  }
}

INSTANTIATE_TEST_SUITE_P(LineSpeeds, EverySpeedTest, ::testing::ValuesIn(kSpeedRows),
                         [](const ::testing::TestParamInfo<SpeedRow>& info) {
                           return std::string("Baud") + info.param.name;
                         });

// pendrake at 4800 and a CoCo still at 1200 (DLOAD "X",1 typed): on a real
// port its bits arrive as garbage, which pendrake drops as stray bytes and
// goes on serving. A pty carries bytes, not bits, so the garbage is what a
// 4800-baud UART makes of the CoCo's file requests, less the bytes with
// framing errors (which the serial line drops before pendrake sees them).
TEST_F(LineSpeedsTest, GarbageFromACocoAtAnotherSpeedIsDroppedAndServingGoesOn) {
  Start("4");
  // The pty does not time bits: even a CoCo paced at 1200 gets its bytes.
  EXPECT_EQ(Dload("GAME", CocoAtDelay("44")).outcome, cocosim::Outcome::kLoaded);
  ASSERT_TRUE(BackToIdle());

  std::string requests;
  for (int tries = 0; tries < 5; ++tries) requests += std::string("\x8a") + "GAME    " + "\x01";
  const std::string garbage =
      testing::GoodBytes(testing::UartReading(requests, cocosim::kCocoRate1200, 4800));
  ASSERT_FALSE(garbage.empty());
  ASSERT_EQ(write(pty_.master(), garbage.data(), garbage.size()),
            static_cast<ssize_t>(garbage.size()));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(session_->WaitForExit(100ms), std::nullopt) << "pendrake still serves";
  EXPECT_EQ(Row(16), "         Type 'POKE 230,7:DLOAD \"filename\"' at CoCo keyboard");

  const cocosim::Result result = Dload("GAME", CocoAtDelay("7"));
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, BytePattern(200));
  EXPECT_EQ(result.repeats, 0);
}

}  // namespace
}  // namespace coco
