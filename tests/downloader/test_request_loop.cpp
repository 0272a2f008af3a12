// The request loop: keys before bytes, stray bytes, the NAK after a bad
// name, the screen after a transfer, Alt-E, and the CoCo's retries answered,
// with cocosim's Dload (the ROM's timing) or a scripted CoCo on a real pty.
#include "downloader/request_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <regex>
#include <vector>

#include "downloader/block_transfer.h"
#include "downloader/file_request.h"
#include "tests/downloader/serving_fixture.h"
#include "tests/support/test_helpers.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

using testing::LetterPattern;

using testing::Bytes;
using testing::CocoEnd;
using namespace std::chrono_literals;

constexpr char kHint[] = "    DLOAD \"DLOADDIR\" and RUN it for a list of the files in C:\\";

bool IsTimeOfDay(const std::string& text) {
  return std::regex_match(text, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
}

// At 2400 and 4800 the POKE sets the CoCo's speed and ",1" must not undo it.
TEST(InstructionLineTest, TheLineFollowsTheSpeed) {
  EXPECT_EQ(InstructionLine("1200"), "Type 'DLOAD \"filename\",1' at CoCo keyboard");
  EXPECT_EQ(InstructionLine("300"), "Type 'DLOAD \"filename\",0' at CoCo keyboard");
  EXPECT_EQ(InstructionLine("2400"), "Type 'POKE 230,19:DLOAD \"filename\"' at CoCo keyboard");
  EXPECT_EQ(InstructionLine("4800"), "Type 'POKE 230,7:DLOAD \"filename\"' at CoCo keyboard");
}

class RequestLoopTest : public testing::ServingTest {
 protected:
  // The screen as the start-up leaves it.
  void ShowStartupRows() {
    MoveCursor(16, 10);
    PrintText("Type 'DLOAD \"filename\"' at CoCo keyboard");
    MoveCursor(18, 1);
    PrintText(kHint);
  }

  // One DLOAD by cocosim while the loop makes `passes` passes.
  cocosim::Result Dload(const std::string& name, int passes, cocosim::Options options = {}) {
    cocosim::Result result;
    WithCoco([&](const CocoEnd&) { result = cocosim::Dload(pty_.master(), name, options); },
             [&] {
               for (int i = 0; i < passes; ++i) loop_.Pass();
             });
    return result;
  }

  // The program's end status from passes until one ends it.
  int PassUntilEnd() {
    try {
      for (int i = 0; i < 10; ++i) loop_.Pass();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    ADD_FAILURE() << "the loop did not end";
    return -1;
  }

  RequestLoopState loop_;
};

TEST_F(RequestLoopTest, StrayBytesAreDroppedAndABadNameGetsOneNak) {
  ShowStartupRows();
  std::string bad_name = "GAME    X";
  std::string on_line;
  WithCoco(
      [&](const CocoEnd& coco) {
        coco.Send(Bytes({0x41, 0x8A}));
        EXPECT_EQ(coco.Receive(1), Bytes({0x8A}));
        coco.Send(bad_name);
        on_line = coco.ReceiveUntilQuiet();
      },
      [&] {
        loop_.Pass();  // 0x41: dropped
        loop_.Pass();  // 0x8A and the name
      });
  EXPECT_EQ(on_line, Bytes({0xDE}));
  // 20 blanks after it: the end of a longer instruction line stays.
  EXPECT_EQ(Row(16).substr(0, 40), "         Got request" + std::string(20, ' '));
  EXPECT_EQ(Row(18), "");
}

TEST_F(RequestLoopTest, CompletedTransferLeavesTheResultThenTheInstructionLine) {
  Serve({{"GAME.BIN", LetterPattern(300)}});
  ShowStartupRows();
  const cocosim::Result result = Dload("GAME", 1);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.file_type, 0x02);
  EXPECT_EQ(result.data, LetterPattern(300));
  EXPECT_TRUE(TransferSucceeded());
  for (int row = 13; row <= 22; ++row) {
    EXPECT_EQ(Row(row), row == 16 ? "         Type 'DLOAD \"filename\",1' at CoCo keyboard" : "")
        << row;
  }
  const std::string times = Screen().RowText(23);
  EXPECT_EQ(times.substr(0, 7), "Start: ");
  EXPECT_TRUE(IsTimeOfDay(times.substr(33, 8))) << times;
  EXPECT_EQ(CursorRow(), 17);
}

TEST_F(RequestLoopTest, NameNotFoundShowsOnlyTheEndTime) {
  Serve({{"GAME.BIN", LetterPattern(10)}});
  Settings().speed = "300";
  MoveCursor(23, 1);
  PrintText("Start: 10:00:00              End: 10:00:05");
  const cocosim::Result result = Dload("NOPE", 1);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kNotFound);
  EXPECT_EQ(result.repeats, 0);  // reported at once, no retries
  const std::string times = Screen().RowText(23);
  EXPECT_EQ(times.substr(0, 33), std::string(33, ' '));
  EXPECT_TRUE(IsTimeOfDay(times.substr(33, 8))) << times;
  EXPECT_EQ(Row(16), "         Type 'DLOAD \"filename\",0' at CoCo keyboard");
}

TEST_F(RequestLoopTest, AltEWhileIdleBlanksTheTimesAndEnds) {
  MoveCursor(23, 1);
  PrintText("Start: 10:00:00              End: 10:00:05");
  MoveCursor(17, 1);
  PushKeys("x");
  PushExtendedKey(16);  // Alt-Q: ignored
  PushExtendedKey(kAltEScanCode);
  EXPECT_EQ(PassUntilEnd(), 0);
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(Row(18), "Terminated");
  EXPECT_FALSE(ChannelIsOpen(kSerialChannel));
}

TEST_F(RequestLoopTest, OtherKeysAreTakenAndIgnored) {
  ShowStartupRows();
  PushKeys("E");
  PushExtendedKey(16);
  loop_.Pass();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_TRUE(ChannelIsOpen(kSerialChannel));
  EXPECT_EQ(Row(16), "         Type 'DLOAD \"filename\"' at CoCo keyboard");
}

TEST_F(RequestLoopTest, KeysComeBeforeWaitingBytes) {
  coco_.Send(Bytes({0x8A}));
  AwaitBytesWaiting(1);
  PushExtendedKey(kAltEScanCode);
  EXPECT_EQ(PassUntilEnd(), 0);
  EXPECT_EQ(coco_.ReceiveUntilQuiet(), "");  // the request was never echoed
}

TEST_F(RequestLoopTest, DamagedEndOfFilePacketIsAnsweredAgainAfterTheTransfer) {
  Serve({{"GAME.BIN", LetterPattern(10)}});
  cocosim::Options options;
  options.faults.push_back({cocosim::FaultKind::kCorrupt,
                            cocosim::Direction::kReceived,
                            cocosim::ReceivedBlockByte(1, 40),
                            0,
                            {}});
  // The transfer, then the CoCo's retry for block 1 after it.
  const cocosim::Result result = Dload("GAME", 2, options);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, LetterPattern(10));
  EXPECT_EQ(result.repeats, 1);
}

TEST_F(RequestLoopTest, NewDloadDuringATransferIsServedAtOnce) {
  Serve({{"GAME.BIN", LetterPattern(300)}});
  cocosim::Options options;
  // A damaged file reply: the CoCo asks for the file again with 0x8A.
  options.faults.push_back({cocosim::FaultKind::kCorrupt,
                            cocosim::Direction::kReceived,
                            cocosim::ReceivedFileReplyByte(3),
                            0,
                            {}});
  const cocosim::Result result = Dload("GAME", 1, options);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, LetterPattern(300));
  EXPECT_EQ(result.repeats, 1);
  EXPECT_LT(result.seconds, 5);
  EXPECT_TRUE(TransferSucceeded());
}

// A stray block request after a transfer is echoed and its block number
// awaited only briefly; a new DLOAD right after the echo is served at once.
TEST_F(RequestLoopTest, FileRequestAfterALateBlockRequestIsANewDload) {
  Serve({{"GAME.BIN", LetterPattern(300)}, {"NEXT.BIN", LetterPattern(200, 'a')}});
  cocosim::Result next;
  WithCoco(
      [&](const CocoEnd& coco) {
        EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", {}).outcome, cocosim::Outcome::kLoaded);
        coco.Send(Bytes({0x97}));
        EXPECT_EQ(coco.Receive(1, 8s), Bytes({0x97}));
        next = cocosim::Dload(pty_.master(), "NEXT", {});
      },
      [&] {
        loop_.Pass();  // GAME
        loop_.Pass();  // the stray 0x97, then NEXT in place of its block number
      });
  EXPECT_EQ(next.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(next.data, LetterPattern(200, 'a'));
  EXPECT_EQ(next.repeats, 0);
  EXPECT_EQ(next.naks, 0);
}

// Alt-E ends the program at once in every wait of the downloader: the
// transfer stops (no success line), the line and the host file are closed,
// row 23 is blanked and "Terminated" stands below the cursor. The keys come
// from a pipe as standard input, pressed by the CoCo's side at the moment
// that the case names.
struct AltECase {
  const char* what;
  std::function<void(const CocoEnd&, int)> until_alt_e;  // the line, the master
  const char* row16;                                     // its start
};

std::string NamePacket(const std::string& name) {
  std::string packet = name + std::string(8 - name.size(), ' ');
  return packet + static_cast<char>(XorChecksum(packet));
}

void RequestGame(const CocoEnd& coco) {
  coco.Send(Bytes({0x8A}));
  EXPECT_EQ(coco.Receive(1), Bytes({0x8A}));
  coco.Send(NamePacket("GAME"));
  EXPECT_EQ(coco.Receive(4), FileReply(FileType::kMachineLanguage, FileFormat::kBinary));
}

void BlockRequestEchoed(const CocoEnd& coco) {
  coco.Send(Bytes({0x97}));
  EXPECT_EQ(coco.Receive(1, 8s), Bytes({0x97}));
}

const AltECase kAltECases[] = {
    {"while the name packet is awaited",
     [](const CocoEnd& coco, int) {
       coco.Send(Bytes({0x8A}));
       EXPECT_EQ(coco.Receive(1), Bytes({0x8A}));
     },
     "         Got request"},
    {"while a block request is awaited",
     [](const CocoEnd& coco, int) {
       RequestGame(coco);
       BlockRequestEchoed(coco);
       coco.Send(Bytes({0, 0, 0}));
       EXPECT_EQ(coco.Receive(kPacketSize).size(), static_cast<std::size_t>(kPacketSize));
     },
     "         CoCo requested block:  0"},
    {"while a block number is awaited",
     [](const CocoEnd& coco, int) {
       RequestGame(coco);
       BlockRequestEchoed(coco);
     },
     "         CoCo requested block:"},
    {"in the pause after a transfer",
     [](const CocoEnd&, int master) {
       EXPECT_EQ(cocosim::Dload(master, "GAME", {}).outcome, cocosim::Outcome::kLoaded);
     },
     "         Send successfully completed"},
    {"while a late block number is awaited",
     [](const CocoEnd& coco, int master) {
       EXPECT_EQ(cocosim::Dload(master, "GAME", {}).outcome, cocosim::Outcome::kLoaded);
       BlockRequestEchoed(coco);
     },
     "         Type 'DLOAD \"filename\",1' at CoCo keyboard"},
};

class AltEDuringServingTest : public RequestLoopTest,
                              public ::testing::WithParamInterface<AltECase> {
 protected:
  void SetUp() override {
    RequestLoopTest::SetUp();
    ASSERT_EQ(pipe(keys_), 0);
    saved_stdin_ = dup(STDIN_FILENO);
    dup2(keys_[0], STDIN_FILENO);
    UseStandardInputConsole();
  }
  void TearDown() override {
    UseHeadlessConsole();
    dup2(saved_stdin_, STDIN_FILENO);
    for (int fd : {saved_stdin_, keys_[0], keys_[1]}) close(fd);
    RequestLoopTest::TearDown();
  }
  void PressAltE() const {
    ASSERT_EQ(write(keys_[1],
                    "\x1b"
                    "e",
                    2),
              2);
  }

  int keys_[2] = {-1, -1};
  int saved_stdin_ = -1;
};

TEST_P(AltEDuringServingTest, EndsTheProgramAtOnce) {
  Serve({{"GAME.BIN", LetterPattern(300)}});
  MoveCursor(23, 1);
  PrintText("Start: 10:00:00              End: 10:00:05");
  int status = -1;
  WithCoco(
      [&](const CocoEnd& coco) {
        GetParam().until_alt_e(coco, pty_.master());
        PressAltE();
        // Nothing more goes out before the line is closed.
        EXPECT_EQ(coco.BytesBeforeHangUp(), std::optional<std::string>(""));
      },
      [&] { status = PassUntilEnd(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Row(16).substr(0, std::strlen(GetParam().row16)), GetParam().row16);
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(Row(CursorRow() - 1), "Terminated");
  EXPECT_FALSE(ChannelIsOpen(kServedFileChannel));
  EXPECT_FALSE(ChannelIsOpen(kSerialChannel));
}

INSTANTIATE_TEST_SUITE_P(EveryWait, AltEDuringServingTest, ::testing::ValuesIn(kAltECases),
                         [](const ::testing::TestParamInfo<AltECase>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c) {
                             if (std::isalpha(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// Real time: each lost byte costs the CoCo its 11-second wait.
TEST_F(RequestLoopTest, LostRequestAndBlockNumberBytesAreRecoveredByTheCocosRetries) {
  Serve({{"GAME.BIN", LetterPattern(300)}});
  cocosim::Options options;
  options.faults.push_back(
      {cocosim::FaultKind::kDrop, cocosim::Direction::kSent, cocosim::SentBlockRequest(0), 0, {}});
  options.faults.push_back({cocosim::FaultKind::kDrop,
                            cocosim::Direction::kSent,
                            cocosim::SentBlockNumberByte(2, 1),
                            0,
                            {}});
  const cocosim::Result result = Dload("GAME", 1, options);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, LetterPattern(300));
  EXPECT_EQ(result.repeats, 2);  // one try each
  EXPECT_TRUE(TransferSucceeded());
}

}  // namespace
}  // namespace coco
