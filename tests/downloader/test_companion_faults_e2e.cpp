// Line trouble in the companion's fast exchange, end to end: the companion
// fetched from the real pendrake at 4800 runs on cocosim's 6809 while the
// machine's wire damages, loses or holds back one chosen byte. Each such
// fault is retried and the load lands byte-exact in the emulated RAM, the
// save byte-exact in pendrake's file; a block hit on every try shows the
// CoCo's error and leaves what was there; and pendrake is back at the DLOAD
// speed after every command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "basic/tokenizer.h"
#include "tests/support/pendrake_test.h"
#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/machine/port_format.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/program_options.h"

namespace coco::testing {
namespace {

using namespace std::chrono_literals;
namespace m = cocosim::machine;

constexpr char kSpeed4800[] = "4";
constexpr double kDloadRate = 4800;
constexpr long kFrame = 4;        // G/P/E/X, block number, check
constexpr long kAnswerExtra = 5;  // lead-in, check, padding
constexpr long kBlock = 256;

// The bytes of one command's fast exchange, as the companion and pendrake
// make them when nothing goes wrong: where each frame and answer starts.
struct Exchange {
  std::vector<long> answers;  // fast bytes to the CoCo before each answer
  std::vector<long> frames;   // fast bytes from the CoCo before each frame
  long to_pc = 0, from_pc = 0;
};

// A load of blocks of these sizes: get 0, its answer, get 1, ... then end.
Exchange LoadExchange(const std::vector<long>& blocks) {
  Exchange x;
  for (long size : blocks) {
    x.frames.push_back(x.to_pc);
    x.to_pc += kFrame;
    x.answers.push_back(x.from_pc);
    x.from_pc += size + kAnswerExtra;
  }
  x.frames.push_back(x.to_pc);  // the end frame
  x.to_pc += kFrame;
  return x;
}

// A save of puts of these sizes: get 0 and its answer, each put (frame,
// data, check) and its one-byte answer, get $FFFF and the message, end.
Exchange SaveExchange(const std::vector<long>& puts) {
  Exchange x;
  const auto exchange = [&x](long sent, long answer) {
    x.frames.push_back(x.to_pc);
    x.to_pc += sent;
    x.answers.push_back(x.from_pc);
    x.from_pc += answer + kAnswerExtra;
  };
  exchange(kFrame, kBlock);
  for (long size : puts) exchange(kFrame + size + 2, 1);
  exchange(kFrame, kBlock);
  x.frames.push_back(x.to_pc);
  x.to_pc += kFrame;
  return x;
}

m::WireFault Aimed(m::WireFaultKind kind, m::WireDirection direction, long index,
                   double delay_seconds = 0) {
  m::WireFault fault;
  fault.kind = kind;
  fault.direction = direction;
  fault.byte_index = index;
  fault.fast_only = true;
  fault.delay_seconds = delay_seconds;
  return fault;
}
m::WireFault ToCoco(m::WireFaultKind kind, long index, double delay = 0) {
  return Aimed(kind, m::WireDirection::kFromPc, index, delay);
}
m::WireFault ToPc(m::WireFaultKind kind, long index, double delay = 0) {
  return Aimed(kind, m::WireDirection::kToPc, index, delay);
}

constexpr long kAny = -1;

struct FaultCase {
  const char* what;
  std::vector<m::WireFault> faults;
  long resent_to_pc;  // fast bytes the CoCo sends again; kAny: some
  long resent_from_pc;
};

struct CocoAfter {
  m::RunOutcome run;
  m::Ram ram;
  std::vector<std::string> screen;
};

// The 1000 bytes at $3000 where the machine-code file's segment goes.
std::string Landed(const CocoAfter& after) {
  return std::string(after.ram.begin() + 0x3000, after.ram.begin() + 0x3000 + 1000);
}

std::string Trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Every row of the CoCo's screen, for a failure's message.
std::string ScreenOf(const CocoAfter& after) {
  std::string text;
  for (const std::string& row : after.screen) text += Trimmed(row) + "\n";
  return text;
}

class CompanionFaultsTest : public PendrakeTest {
 protected:
  void Start() {
    Write("HELLO.BAS", "10 PRINT \"HELLO\"\n");
    ASSERT_NO_FATAL_FAILURE(StartServing({.speed = kSpeed4800}));
    pty_.CloseDeviceSide();
    const cocosim::Options coco =
        cocosim::ParseCommandLine({"--poke", "7", "DEVICE", "NAME"}).dload;
    const cocosim::Result fetched = Dload("PENDRAKE", coco);
    ASSERT_EQ(fetched.outcome, cocosim::Outcome::kLoaded);
    companion_ = fetched.data;
    ASSERT_TRUE(BackToIdle());
  }

  // The companion EXECed again (it stays in memory) with `keys` typed and
  // the wire's `faults`; `before` sets memory up first.
  CocoAfter RunCompanion(const std::string& keys, const std::vector<m::WireFault>& faults,
                         const std::function<void(m::Ram&)>& before = {}) {
    m::MachineSettings settings;
    settings.typed_keys = keys;
    settings.max_seconds = 40;
    settings.faults.faults = faults;
    m::Machine machine(settings);
    const m::MachineCode code = m::ParseMachineCode(companion_, machine.bus().ram_end());
    machine.Load(code);
    machine.bus().ram()[0xE6] = 7;  // POKE 230,7
    if (before) before(machine.bus().ram());
    CocoAfter after;
    after.run = machine.Run(code.exec, pty_.master(), nullptr);
    after.ram = machine.bus().ram();
    after.screen = m::ScreenRows(after.ram);
    return after;
  }

  // pendrake's port back at the DLOAD speed within the time it may take.
  bool BackAtDloadSpeed() const {
    for (int i = 0; i < 60; ++i) {
      const auto format = m::ReadPortFormat(pty_.master());
      if (format && format->bits_per_second == kDloadRate) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The fault was applied, the exchange took the retries it should have,
  // and pendrake went back to the DLOAD speed.
  void CheckRetried(const FaultCase& c, const Exchange& clean, const CocoAfter& after) {
    const m::WireFaultCounts& counts = after.run.faults;
    EXPECT_EQ(counts.corrupted + counts.dropped + counts.delayed,
              static_cast<long>(c.faults.size()));
    if (c.resent_to_pc == kAny) {
      EXPECT_GT(counts.fast_to_pc, clean.to_pc);
    } else {
      EXPECT_EQ(counts.fast_to_pc, clean.to_pc + c.resent_to_pc);
      EXPECT_EQ(counts.fast_from_pc, clean.from_pc + c.resent_from_pc);
    }
    EXPECT_TRUE(BackAtDloadSpeed());
  }

  std::string companion_;
};

// 1000 bytes of machine code at $3000: blocks of 256, 256, 256 and 232.
std::string MachineCodeData() {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 11 + 5);
  return data;
}
const std::string kMachineCodeFile = std::string("\x00\x03\xE8\x30\x00", 5) + MachineCodeData() +
                                     std::string("\xFF\x00\x00\x30\x10", 5);

TEST_F(CompanionFaultsTest, ALoadRetriesEachFaultAndLandsByteExact) {
  Write("GAME.BIN", kMachineCodeFile);
  ASSERT_NO_FATAL_FAILURE(Start());
  using enum m::WireFaultKind;
  const Exchange x = LoadExchange({kBlock, 256, 256, 256, 232});
  const long answer = kBlock + kAnswerExtra;
  const std::vector<FaultCase> cases = {
      {"a byte of block 0 damaged", {ToCoco(kCorrupt, x.answers[0] + 3)}, kFrame, answer},
      {"a byte of block 1 damaged", {ToCoco(kCorrupt, x.answers[1] + 101)}, kFrame, answer},
      {"a byte of block 2 lost", {ToCoco(kDrop, x.answers[2] + 51)}, kFrame, answer},
      {"two bytes of block 2 lost",
       {ToCoco(kDrop, x.answers[2] + 10), ToCoco(kDrop, x.answers[2] + 20)},
       kFrame,
       answer},
      {"block 3's check damaged", {ToCoco(kCorrupt, x.answers[3] + 1 + 256)}, kFrame, answer},
      {"the last block's lead-in lost", {ToCoco(kDrop, x.answers[4])}, kFrame, 232 + kAnswerExtra},
      {"block 2's answer 100 ms late", {ToCoco(kDelay, x.answers[2], 0.1)}, 0, 0},
      {"a byte in block 1 held 100 ms", {ToCoco(kDelay, x.answers[1] + 30, 0.1)}, 0, 0},
      {"a byte of the ask for block 2 damaged", {ToPc(kCorrupt, x.frames[2] + 2)}, kFrame, 0},
      {"the check of the ask for block 3 lost", {ToPc(kDrop, x.frames[3] + 3)}, kFrame, 0},
      {"the ask for block 4 late", {ToPc(kDelay, x.frames[4], 0.1)}, 0, 0},
      {"the end frame's letter lost", {ToPc(kDrop, x.frames[5])}, 0, 0},
  };
  const std::string data = MachineCodeData();
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CocoAfter after = RunCompanion("L GAME\r", c.faults);
    EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message << ScreenOf(after);
    EXPECT_TRUE(Landed(after) == data) << ScreenOf(after);
    EXPECT_EQ(m::Word(after.ram, m::kExecjp), 0x3010);
    ASSERT_NO_FATAL_FAILURE(CheckRetried(c, x, after));
  }
}

// The reply to the command lost: pendrake has gone to the fast rate, the
// CoCo asks again at the DLOAD speed, unheard, until pendrake's 2 seconds of
// silence bring it back; then the command goes through.
TEST_F(CompanionFaultsTest, ALostReplyToTheCommandIsOutwaitedAndTheLoadGoesThrough) {
  Write("GAME.BIN", kMachineCodeFile);
  ASSERT_NO_FATAL_FAILURE(Start());
  m::WireFault lost_reply;
  lost_reply.kind = m::WireFaultKind::kDrop;
  lost_reply.direction = m::WireDirection::kFromPc;
  lost_reply.byte_index = 0;  // the first byte the CoCo receives: 0xC5
  const CocoAfter after = RunCompanion("L GAME\r", {lost_reply});
  EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message << ScreenOf(after);
  const std::string data = MachineCodeData();
  EXPECT_TRUE(Landed(after) == data) << ScreenOf(after);
  EXPECT_EQ(after.run.faults.dropped, 1);
  EXPECT_TRUE(BackAtDloadSpeed());
}

// An answer that comes later than the CoCo waits for it (1.25 s) is asked
// for again, and the late one, arriving at last, is taken; the second
// answer to the same question then runs on the line while the CoCo asks for
// the next block, spoils that try, and the CoCo lets the line go quiet before
// it asks again: the load lands all the same.
TEST_F(CompanionFaultsTest, AnAnswerLaterThanTheCocoWaitsIsRetriedAndTheLoadLands) {
  Write("GAME.BIN", kMachineCodeFile);
  ASSERT_NO_FATAL_FAILURE(Start());
  const Exchange x = LoadExchange({kBlock, 256, 256, 256, 232});
  const CocoAfter after =
      RunCompanion("L GAME\r", {ToCoco(m::WireFaultKind::kDelay, x.answers[2], 1.6)});
  EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message << ScreenOf(after);
  EXPECT_TRUE(Landed(after) == MachineCodeData()) << ScreenOf(after);
  EXPECT_TRUE(BackAtDloadSpeed());
}

// Three bytes of one answer lost: the two bytes of padding make up for two,
// and the CoCo's receive loop, which has no time-out, waits for the third;
// pendrake, finding the line quiet after its answer, completes it with
// 0xFF bytes, the check fails and the CoCo asks again.
TEST_F(CompanionFaultsTest, ThreeBytesOfOneAnswerLostAreRetried) {
  Write("GAME.BIN", kMachineCodeFile);
  ASSERT_NO_FATAL_FAILURE(Start());
  const Exchange x = LoadExchange({kBlock, 256, 256, 256, 232});
  using enum m::WireFaultKind;
  const CocoAfter after =
      RunCompanion("L GAME\r", {ToCoco(kDrop, x.answers[2] + 10), ToCoco(kDrop, x.answers[2] + 20),
                                ToCoco(kDrop, x.answers[2] + 30)});
  EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message << ScreenOf(after);
  EXPECT_TRUE(Landed(after) == MachineCodeData()) << ScreenOf(after);
  EXPECT_TRUE(BackAtDloadSpeed());
}

// A DLOAD leaves the file it served open until the next request; the
// companion's next command reads its own file all the same.
TEST_F(CompanionFaultsTest, ACommandAfterADloadReadsItsFile) {
  Write("GAME.BIN", kMachineCodeFile);
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const char* name : {"HELLO", "GAME"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Dload(name).outcome, cocosim::Outcome::kLoaded);
    ASSERT_TRUE(BackToIdle());
    const CocoAfter after = RunCompanion("L GAME\r", {});
    EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message << ScreenOf(after);
    EXPECT_TRUE(Landed(after) == MachineCodeData()) << ScreenOf(after);
    ASSERT_TRUE(BackAtDloadSpeed());
  }
}

// A BASIC program of about 600 bytes in memory at $1E01, as BASIC holds it.
struct ProgramInMemory {
  std::string image;
  void operator()(m::Ram& ram) const {
    for (std::size_t i = 0; i < image.size(); ++i)
      ram[0x1E01 + i] = static_cast<std::uint8_t>(image[i]);
    m::SetWord(ram, m::kVartab, static_cast<std::uint16_t>(0x1E01 + image.size()));
  }
};
ProgramInMemory SavedProgram() {
  std::string text;
  for (int line = 10; text.size() < 680; line += 10)
    text += std::to_string(line) + " PRINT \"SAVED LINE " + std::to_string(line) + "\"\n";
  const TokenizedProgram program = TokenizeProgram(text);
  EXPECT_TRUE(program.ok);
  return {program.file.substr(3)};
}

// Copies of `file` a save kept in the served directory's hidden folder.
long KeptCopies(const std::filesystem::path& served, const std::string& file) {
  const std::filesystem::path folder = served / ".pendrake-kept";
  if (!std::filesystem::exists(folder)) return 0;
  long kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    kept += entry.path().filename().string().rfind(file + ".", 0) == 0;
  return kept;
}

TEST_F(CompanionFaultsTest, ASaveRetriesEachFaultAndPendrakesFileIsByteExact) {
  const ProgramInMemory program = SavedProgram();
  const long size = static_cast<long>(program.image.size());
  ASSERT_GT(size, 2 * kBlock);
  ASSERT_LT(size, 3 * kBlock);
  const std::string file = std::string(1, '\xFF') + static_cast<char>(size >> 8) +
                           static_cast<char>(size & 0xFF) + program.image;
  Write("OLD.BAS", "an old file that the save keeps");
  ASSERT_NO_FATAL_FAILURE(Start());
  using enum m::WireFaultKind;
  const long last = size - 2 * kBlock;
  const Exchange x = SaveExchange({kBlock, kBlock, last});
  const long put = kFrame + kBlock + 2;
  const long taken = 1 + kAnswerExtra;
  struct SaveCase {
    FaultCase fault;
    const char* name;
  };
  const std::vector<SaveCase> cases = {
      {{"a byte of block 1 damaged", {ToPc(kCorrupt, x.frames[1] + kFrame + 100)}, put, 0}, "S1"},
      {{"a byte of block 2 lost", {ToPc(kDrop, x.frames[2] + kFrame + 7)}, put, 0}, "S2"},
      {{"the number of block 3 damaged", {ToPc(kCorrupt, x.frames[3] + 2)}, kFrame + last + 2, 0},
       "S3"},
      {{"block 2's check lost", {ToPc(kDrop, x.frames[2] + kFrame + kBlock + 1)}, put, 0}, "S4"},
      {{"block 1 held 100 ms", {ToPc(kDelay, x.frames[1] + kFrame + 10, 0.1)}, 0, 0}, "S5"},
      {{"the answer to block 1 lost", {ToCoco(kDrop, x.answers[1] + 1)}, put, taken}, "S6"},
      {{"the answer to block 2 damaged", {ToCoco(kCorrupt, x.answers[2] + 2)}, put, taken}, "S7"},
      {{"the file's message damaged",
        {ToCoco(kCorrupt, x.answers[4] + 20)},
        kFrame,
        kBlock + kAnswerExtra},
       "OLD"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.fault.what);
    const CocoAfter after =
        RunCompanion(std::string("S ") + c.name + "\r\r", c.fault.faults, program);
    EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message << ScreenOf(after);
    EXPECT_EQ(Trimmed(after.screen[2]), std::string("SAVED AS ") + c.name + ".BAS")
        << ScreenOf(after);
    EXPECT_EQ(drive_c_.Read("coco/" + std::string(c.name) + ".BAS"), file);
    ASSERT_NO_FATAL_FAILURE(CheckRetried(c.fault, x, after));
  }
  // The message asked for twice, the file was written once: one copy kept.
  EXPECT_EQ(KeptCopies(served(), "OLD.BAS"), 1);
}

// The same block hit on all six of its tries: the CoCo gives up with its
// message, what it had is left, and pendrake answers a plain DLOAD at once.
TEST_F(CompanionFaultsTest, ABlockHitOnEveryTryFailsAndLeavesWhatWasThere) {
  Write("GAME.BIN", kMachineCodeFile);
  Write("KEEP.BAS", "the file the failed save must not touch");
  ASSERT_NO_FATAL_FAILURE(Start());
  using enum m::WireFaultKind;
  constexpr int kTries = 6;

  // A load: block 3 damaged on every try.
  const Exchange load = LoadExchange({kBlock, 256, 256, 256, 232});
  std::vector<m::WireFault> every_try;
  for (long t = 0; t < kTries; ++t)
    every_try.push_back(ToCoco(kCorrupt, load.answers[3] + 40 + t * (kBlock + kAnswerExtra)));
  const auto mark = [](m::Ram& ram) {
    for (std::uint32_t at = 0x3000; at < 0x3400; ++at) ram[at] = 0x5A;
  };
  CocoAfter after = RunCompanion("L GAME\r\r", every_try, mark);
  EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message;
  EXPECT_EQ(Trimmed(after.screen[2]), "TRANSFER FAILED") << ScreenOf(after);
  EXPECT_EQ(after.run.faults.corrupted, kTries);
  // EXEC's address stays the companion's own, not the program's.
  char home[32];
  std::snprintf(home, sizeof home, "PENDRAKE AT &H%04X", m::Word(after.ram, m::kExecjp));
  EXPECT_EQ(Trimmed(after.screen[0]), home);
  long past = 0;
  for (std::uint32_t at = 0x3300; at < 0x3400; ++at) past += after.ram[at] != 0x5A;
  EXPECT_EQ(past, 0) << "bytes past the failed block that changed";
  EXPECT_TRUE(BackAtDloadSpeed());
  EXPECT_EQ(Dload("HELLO").outcome, cocosim::Outcome::kLoaded);
  ASSERT_TRUE(BackToIdle());

  // A save: block 2 damaged on every try; the old file stays, nothing kept.
  const ProgramInMemory program = SavedProgram();
  const long size = static_cast<long>(program.image.size());
  const Exchange save = SaveExchange({kBlock, kBlock, size - 2 * kBlock});
  every_try.clear();
  for (long t = 0; t < kTries; ++t)
    every_try.push_back(ToPc(kCorrupt, save.frames[2] + kFrame + 9 + t * (kFrame + kBlock + 2)));
  const auto files_before = std::distance(std::filesystem::directory_iterator(served()), {});
  after = RunCompanion("S KEEP\r\r", every_try, program);
  EXPECT_EQ(after.run.ending, m::Ending::kBackInBasic) << after.run.message;
  EXPECT_EQ(Trimmed(after.screen[2]), "TRANSFER FAILED") << ScreenOf(after);
  EXPECT_EQ(drive_c_.Read("coco/KEEP.BAS"), "the file the failed save must not touch");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(served()), {}), files_before);
  EXPECT_TRUE(BackAtDloadSpeed());
  EXPECT_EQ(Dload("HELLO").outcome, cocosim::Outcome::kLoaded);
}

}  // namespace
}  // namespace coco::testing
