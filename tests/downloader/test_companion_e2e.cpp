// The companion served by pendrake: DLOADM "PENDRAKE" at 4800 (after POKE
// 230,7) with no such file brings the built-in program, which cocosim's 6809
// machine then runs on the same wire; a served file of that name wins, and
// the screen says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "basic/tokenizer.h"
#include "companion/bootstrap_program.h"
#include "companion/companion_code.h"
#include "tests/downloader/hostile_saves.h"
#include "tests/support/companion_coco.h"
#include "tests/support/pendrake_test.h"
#include "tools/cocosim/machine/basic_command_line.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/program_options.h"

namespace coco::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kSpeed4800[] = "4";

std::string FullBar() {
  std::string bar;
  for (int cell = 0; cell < 50; ++cell) bar += "\u2588";
  return bar;
}
const std::string kFullBar = FullBar();

class CompanionServedTest : public PendrakeTest {
 protected:
  void Start() {
    Write("HELLO.BAS", "10 PRINT \"HELLO\"\n");
    ASSERT_NO_FATAL_FAILURE(StartServing({.speed = kSpeed4800}));
    pty_.CloseDeviceSide();
  }

  cocosim::Result DloadmAt4800(const std::string& name) {
    const cocosim::Options coco =
        cocosim::ParseCommandLine({"--poke", "7", "DEVICE", "NAME"}).dload;
    return Dload(name, coco);
  }
};

// The companion fetched at 4800 and run with `keys` typed, on the same wire.
struct CocoAfter {
  cocosim::machine::RunOutcome run;
  std::vector<std::uint8_t> ram;
  std::vector<std::string> screen;
};

std::string TrimmedRow(std::string row);

// The run's outcome with the memory and the screen it left.
CocoAfter After(cocosim::machine::Machine& machine, const cocosim::machine::RunOutcome& run) {
  CocoAfter after;
  after.run = run;
  const auto& ram = machine.bus().ram();
  after.ram.assign(ram.begin(), ram.end());
  after.screen = cocosim::machine::ScreenRows(ram);
  return after;
}

class CompanionCommandTest : public CompanionServedTest {
 protected:
  CocoAfter RunCompanion(const std::string& keys, double seconds = 30,
                         const std::function<void(cocosim::machine::Ram&)>& before = {},
                         double wire_latency_seconds = 0) {
    const cocosim::Result fetched = DloadmAt4800("PENDRAKE");
    EXPECT_EQ(fetched.outcome, cocosim::Outcome::kLoaded);
    EXPECT_TRUE(BackToIdle());
    return RunFetched(fetched, keys, seconds, before, wire_latency_seconds);
  }

  // The companion as it arrived, run at once.
  CocoAfter RunFetched(const cocosim::Result& fetched, const std::string& keys, double seconds,
                       const std::function<void(cocosim::machine::Ram&)>& before = {},
                       double wire_latency_seconds = 0) {
    cocosim::machine::MachineSettings settings;
    settings.typed_keys = keys;
    settings.max_seconds = seconds;
    settings.wire_latency_seconds = wire_latency_seconds;
    cocosim::machine::Machine machine(settings);
    const cocosim::machine::MachineCode code =
        cocosim::machine::ParseMachineCode(fetched.data, machine.bus().ram_end());
    machine.Load(code);
    machine.bus().ram()[0xE6] = 7;  // POKE 230,7, typed before the DLOADM
    if (before) before(machine.bus().ram());
    return After(machine, machine.Run(code.exec, pty_.master(), nullptr));
  }

  // The companion put in memory as a first stage would put it (no DLOADM:
  // neither a CoCo 3 nor Color BASIC alone has one), its delay byte set to
  // N = 7 for pendrake's 4800, and run on `kind` with `keys` typed.
  CocoAfter RunPlacedCompanion(const cocosim::machine::MachineKind& kind, const std::string& keys) {
    cocosim::machine::MachineSettings settings;
    settings.kind = kind;
    settings.typed_keys = keys;
    settings.max_seconds = 30;
    cocosim::machine::Machine machine(settings);
    std::vector<std::uint8_t> bytes(kCompanionBytes, kCompanionBytes + kCompanionSize);
    bytes[2] = 7;
    machine.Load({{{kCompanionLoadAddress, bytes}}, kCompanionLoadAddress});
    return After(machine, machine.Run(kCompanionLoadAddress, pty_.master(), nullptr));
  }
  // The bootstrap pendrake prints for 4800, typed at BASIC's OK prompt of a
  // machine without DLOAD and RUN, then `keys` at the companion's prompt
  // and at BASIC's after it, as the owner types them.
  CocoAfter RunTypedBootstrap(const cocosim::machine::MachineKind& kind, const std::string& keys) {
    std::string typed = BootstrapProgram(7, "4800");
    std::replace(typed.begin(), typed.end(), '\n', '\r');
    cocosim::machine::MachineSettings settings;
    settings.kind = kind;
    settings.typed_keys = typed + "RUN\r" + keys;
    settings.max_seconds = 60;
    cocosim::machine::Machine machine(settings);
    return After(machine, cocosim::machine::RunAtOk(machine, kind, pty_.master(), nullptr));
  }
};

std::uint16_t RamWord(const CocoAfter& after, std::uint16_t at) {
  return static_cast<std::uint16_t>(after.ram[at] << 8 | after.ram[at + 1]);
}

std::string TrimmedRow(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// The program's image in memory from `start`: the file less its 0xFF and
// length, with the links BASIC's relink makes.
std::string ImageAt(const std::string& file, std::uint16_t start) {
  std::string image = file.substr(3);
  for (std::size_t line = 0; image[line] != 0 || image[line + 1] != 0;) {
    std::size_t end = image.find('\0', line + 4);
    const std::size_t next = start + end + 1;
    image[line] = static_cast<char>(next >> 8);
    image[line + 1] = static_cast<char>(next);
    line = end + 1;
  }
  return image;
}

std::string LongProgramText() {
  std::string text;
  for (int line = 10; text.size() < 16000; line += 10)
    text += std::to_string(line) + " PRINT \"LINE " + std::to_string(line) +
            " OF A LONG PROGRAM\":A=A+" + std::to_string(line) + "\n";
  return text;
}

// The program at `start`, byte for byte, with its end and variables where
// CLOAD leaves them.
void ExpectProgramAt(const CocoAfter& after, const std::string& image, std::uint16_t start) {
  EXPECT_EQ(RamWord(after, 0x19), start);
  long wrong = 0;
  for (std::size_t i = 0; i < image.size(); ++i)
    wrong += after.ram[start + i] != static_cast<std::uint8_t>(image[i]);
  EXPECT_EQ(wrong, 0) << "bytes of the program that differ";
  const auto end = static_cast<std::uint16_t>(start + image.size());
  EXPECT_EQ(RamWord(after, 0x1B), end);                   // VARTAB
  EXPECT_EQ(RamWord(after, 0x1D), end);                   // ARYTAB
  EXPECT_EQ(RamWord(after, 0x1F), end);                   // ARYEND
  EXPECT_EQ(RamWord(after, 0x23), RamWord(after, 0x27));  // STRTAB = MEMSIZ
}

// 16 KB of machine code in two segments.
struct GameFile {
  std::string first, second, file;
};
GameFile Game() {
  GameFile game{std::string(12288, '\0'), std::string(4096, '\0'), {}};
  for (std::size_t i = 0; i < game.first.size(); ++i) game.first[i] = static_cast<char>(i * 7 + 3);
  for (std::size_t i = 0; i < game.second.size(); ++i)
    game.second[i] = static_cast<char>(i * 13 + 1);
  game.file = std::string("\x00\x30\x00\x30\x00", 5) + game.first +
              std::string("\x00\x10\x00\x60\x00", 5) + game.second +
              std::string("\xFF\x00\x00\x31\x23", 5);
  return game;
}

// The machines with no DLOAD of their own: a CoCo 3 (1.79 MHz, 115,200
// baud) and a CoCo 2 with Color BASIC alone (57,600), with the program
// start BASIC gives each and a name to save under.
struct FastMachine {
  cocosim::machine::MachineKind kind;
  std::uint16_t start;
  std::string rate;
  std::string copy;
};
std::vector<FastMachine> FastMachines() {
  cocosim::machine::MachineKind coco3, color;
  coco3.coco3 = true;
  coco3.basic = cocosim::machine::Basic::kExtended;
  color.basic = cocosim::machine::Basic::kColor;
  return {{coco3, 0x1E01, "115200", "COCO3"}, {color, 0x0601, "57600", "COLOR"}};
}

void ExpectGameLoaded(const CocoAfter& after, const GameFile& game) {
  EXPECT_TRUE(std::string(after.ram.begin() + 0x3000, after.ram.begin() + 0x6000) == game.first);
  EXPECT_TRUE(std::string(after.ram.begin() + 0x6000, after.ram.begin() + 0x7000) == game.second);
  EXPECT_EQ(RamWord(after, 0x9D), 0x3123);
}

TEST_F(CompanionServedTest, BuiltInProgramArrivesByDloadmAndRunsOnTheSameWire) {
  Start();
  auto transfer = std::async(std::launch::async, [&] { return DloadmAt4800("PENDRAKE"); });
  const cocosim::Result result = transfer.get();
  ASSERT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.file_type, 0x02);
  EXPECT_EQ(result.file_format, 0x00);
  const std::vector<std::uint8_t> file = CompanionFile(7);  // N of 4800, POKE 230,7
  EXPECT_EQ(result.data, std::string(file.begin(), file.end()));
  ASSERT_TRUE(BackToIdle());
  EXPECT_EQ(Row(16), std::string(9, ' ') + "Type 'POKE 230,7:DLOAD \"filename\"' at CoCo keyboard");

  // EXEC, as the CoCo owner types it: the prompt, then back to BASIC.
  cocosim::machine::MachineSettings settings;
  settings.typed_keys = "\r";
  settings.max_seconds = 5;
  cocosim::machine::Machine machine(settings);
  const cocosim::machine::MachineCode code =
      cocosim::machine::ParseMachineCode(result.data, machine.bus().ram_end());
  machine.Load(code);
  const cocosim::machine::RunOutcome run = machine.Run(code.exec, pty_.master(), nullptr);
  EXPECT_EQ(run.ending, cocosim::machine::Ending::kBackInBasic) << run.message;
  const std::vector<std::string> screen = cocosim::machine::ScreenRows(machine.bus().ram());
  const auto home = static_cast<unsigned>((0x7FFF - kCompanionSize) & 0xFF00);
  char shown[32];
  std::snprintf(shown, sizeof shown, "PENDRAKE AT &H%04X", home);
  EXPECT_EQ(TrimmedRow(screen[0]), shown);
  EXPECT_EQ(TrimmedRow(screen[1]), "PD>");
  EXPECT_EQ(TrimmedRow(screen[2]), "OK");
}

TEST_F(CompanionServedTest, AServedFileOfThatNameWinsAndTheScreenSaysSoOnce) {
  Write("PENDRAKE.BIN", std::string("\x00\x00\x01\x30\x00\x39\xFF\x00\x00\x30\x00", 11));
  Start();
  auto first = std::async(std::launch::async, [&] { return DloadmAt4800("PENDRAKE"); });
  // The note stands from the request until the rows are cleared; waited for
  // while the transfer runs, so a slow machine cannot miss it.
  EXPECT_TRUE(session_->WaitForTextInRow(
      14, "PENDRAKE: the served directory's own file, not the built-in one", 20s));
  EXPECT_EQ(Row(14), std::string(9, ' ') +
                         "PENDRAKE: the served directory's own file, not the built-in one");
  const cocosim::Result result = first.get();
  ASSERT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, std::string("\x00\x00\x01\x30\x00\x39\xFF\x00\x00\x30\x00", 11));
  ASSERT_TRUE(BackToIdle());
  EXPECT_EQ(Row(14), "");

  auto second = std::async(std::launch::async, [&] { return DloadmAt4800("PENDRAKE"); });
  ASSERT_TRUE(session_->WaitForText("Transfer time: ", 20s));
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(second.get().outcome, cocosim::Outcome::kLoaded);
}

// EXEC and a command typed at once, while pendrake still shows the DLOADM's
// result: the command's packet goes once and the answer comes in time.
TEST_F(CompanionCommandTest, ACommandRightAfterTheDloadmIsAnsweredAtItsFirstTry) {
  Start();
  const cocosim::Result fetched = DloadmAt4800("PENDRAKE");
  ASSERT_EQ(fetched.outcome, cocosim::Outcome::kLoaded);
  const CocoAfter after = RunFetched(fetched, "D\r\r", 10);
  EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
  EXPECT_EQ(TrimmedRow(after.screen[2]), "DLOADDIR.BAS    HELLO.BAS");
  // The packet (21 bytes), the get of block 0 and the end frame: nothing
  // sent again, nothing sent at a rate pendrake was not at.
  EXPECT_EQ(after.run.bytes_to_pc, 21 + 4 + 4);
  EXPECT_EQ(after.run.framing_errors, 0);
}

// A tokenized program of about 16 KB: L NAME puts it at BASIC's program
// start byte for byte (the links made again), its end and variables where
// CLOAD leaves them, and BASIC back at OK.
TEST_F(CompanionCommandTest, LoadsATokenizedProgramByteExactAtTheFastRate) {
  const TokenizedProgram program = TokenizeProgram(LongProgramText());
  ASSERT_TRUE(program.ok);
  Write("BIG.BAS", program.file);
  Start();
  // The transfer screen, as a DLOAD's: the bar seen part-way, then full.
  auto load = std::async(std::launch::async, [&] { return RunCompanion("L BIG\r"); });
  bool part_way = false;
  while (load.wait_for(20ms) != std::future_status::ready) {
    const std::string bar = Row(21);
    part_way = part_way || (bar.find('%') != std::string::npos && bar.find("100%") == bar.npos &&
                            bar.find(" 0%") == bar.npos);
  }
  const CocoAfter after = load.get();
  ASSERT_TRUE(session_->WaitForTextInRow(16, "Companion command completed", 5s));
  EXPECT_TRUE(part_way);
  EXPECT_EQ(Row(21), kFullBar + " 100%  0:00 left");
  EXPECT_EQ(Row(18), std::string(39, ' ') + "of  " + std::to_string(program.file.size() - 3));
  EXPECT_EQ(Row(19), "Transfer time: 0:3");
  EXPECT_EQ(Row(20), "File type: basic    File format: binary");
  EXPECT_THAT(Row(23), ::testing::MatchesRegex("Start: [0-9:]{8} +End: [0-9:]{8}"));
  EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
  const std::string image = ImageAt(program.file, 0x1E01);
  ExpectProgramAt(after, image, 0x1E01);
  EXPECT_EQ(TrimmedRow(after.screen[1]), "PD>L BIG");
  // The packet went once (its accept byte did not come before the CoCo
  // listened), then a get for block 0 and each block, and the end frame.
  EXPECT_EQ(after.run.bytes_to_pc, static_cast<long>(21 + 4 * ((image.size() + 255) / 256 + 2)));
  EXPECT_EQ(after.run.framing_errors, 0);
  EXPECT_EQ(Row(13), std::string(9, ' ') + "Companion: Sending BIG, " +
                         std::to_string(image.size()) + " bytes at 57600 baud");
}

// 16 KB of machine code in two segments goes where its segments say, and
// BASIC's EXEC address is its own, as DLOADM leaves it.
TEST_F(CompanionCommandTest, LoadsMachineCodeByItsSegmentsWithAndWithoutLatency) {
  const GameFile game = Game();
  Write("GAME.BIN", game.file);
  Start();
  // A USB adapter's 16 ms latency timer changes nothing but the time.
  for (const double latency : {0.0, 0.016}) {
    SCOPED_TRACE(latency);
    const CocoAfter after = RunCompanion("L GAME\r", 30, {}, latency);
    EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
    ExpectGameLoaded(after, game);
    ASSERT_TRUE(BackToIdle());
  }
}

// A CoCo 3 runs the block phase at 1.79 MHz and 115,200 baud and is back at
// 0.89 MHz when it returns; a CoCo with Color BASIC alone loads at 57,600,
// its program at its own start, $0601. Both byte-exact, the program with
// BASIC's pointers as CLOAD leaves them.
TEST_F(CompanionCommandTest, LoadsOnACoco3At115200AndOnColorBasicAt57600) {
  const TokenizedProgram program = TokenizeProgram(LongProgramText());
  ASSERT_TRUE(program.ok);
  Write("BIG.BAS", program.file);
  const GameFile game = Game();
  Write("GAME.BIN", game.file);
  Start();
  for (const FastMachine& c : FastMachines()) {
    SCOPED_TRACE(c.rate);
    const cocosim::machine::MachineKind& kind = c.kind;
    CocoAfter after = RunPlacedCompanion(kind, "L BIG\r");
    EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
    const std::string image = ImageAt(program.file, c.start);
    ExpectProgramAt(after, image, c.start);
    EXPECT_EQ(after.run.clock_hz, cocosim::machine::kSlowClockHz);
    EXPECT_EQ(Row(13), std::string(9, ' ') + "Companion: Sending BIG, " +
                           std::to_string(image.size()) + " bytes at " + c.rate + " baud");
    ASSERT_TRUE(BackToIdle());
    after = RunPlacedCompanion(kind, "L GAME\r");
    EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
    ExpectGameLoaded(after, game);
    EXPECT_EQ(after.run.clock_hz, cocosim::machine::kSlowClockHz);
    ASSERT_TRUE(BackToIdle());
  }
}

// Typed in as the owner types it, the bootstrap brings the companion to a
// CoCo 3 (1.79 MHz, 115,200) and to a CoCo 2 with Color BASIC alone
// (57,600): a 16 KB program loads byte-exact, EXEC calls the companion
// again, the program is saved back as it stands in memory and the files are
// listed; in a second session 16 KB of machine code loads by its segments.
TEST_F(CompanionCommandTest, ThroughTheTypedBootstrapLoadsSavesAndLists) {
  const TokenizedProgram program = TokenizeProgram(LongProgramText());
  ASSERT_TRUE(program.ok);
  Write("BIG.BAS", program.file);
  const GameFile game = Game();
  Write("GAME.BIN", game.file);
  Start();
  for (const FastMachine& c : FastMachines()) {
    SCOPED_TRACE(c.rate);
    const cocosim::machine::MachineKind& kind = c.kind;
    CocoAfter after = RunTypedBootstrap(kind, "L BIG\rEXEC\rS " + c.copy + "\rD\r\r");
    EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
    const std::string image = ImageAt(program.file, c.start);
    ExpectProgramAt(after, image, c.start);
    EXPECT_EQ(after.run.clock_hz, cocosim::machine::kSlowClockHz);
    std::string screen;
    for (const std::string& row : after.screen) screen += TrimmedRow(row) + "\n";
    EXPECT_THAT(screen, ::testing::HasSubstr("PD>L BIG\nOK\nEXEC\n")) << screen;
    EXPECT_THAT(screen, ::testing::HasSubstr("SAVED AS " + c.copy + ".BAS\nPD>D\n")) << screen;
    EXPECT_THAT(screen, ::testing::HasSubstr("BIG.BAS")) << screen;
    ASSERT_TRUE(BackToIdle());
    const std::string saved = drive_c_.Read("coco/" + c.copy + ".BAS");
    EXPECT_TRUE(saved == std::string("\xFF", 1) + static_cast<char>(image.size() >> 8) +
                             static_cast<char>(image.size() & 0xFF) + image)
        << saved.size() << " bytes saved";
    after = RunTypedBootstrap(kind, "L GAME\r");
    EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
    ExpectGameLoaded(after, game);
    EXPECT_EQ(after.run.clock_hz, cocosim::machine::kSlowClockHz);
    EXPECT_EQ(Row(13),
              std::string(9, ' ') + "Companion: Sending GAME, 16384 bytes at " + c.rate + " baud");
    ASSERT_TRUE(BackToIdle());
  }
}

// BREAK held down during a load stops it between blocks: the abort frame,
// BREAK on the screen, the prompt again (where BREAK goes back to BASIC),
// pendrake back at its own speed and the rest of the file not sent.
TEST_F(CompanionCommandTest, BreakStopsALoadBetweenBlocks) {
  const GameFile game = Game();
  Write("GAME.BIN", game.file);
  Start();
  const CocoAfter after = RunCompanion("L GAME\r\x03");
  EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
  EXPECT_EQ(TrimmedRow(after.screen[1]), "PD>L GAME");
  EXPECT_EQ(TrimmedRow(after.screen[2]), "BREAK");
  EXPECT_EQ(TrimmedRow(after.screen[3]), "PD>");
  EXPECT_LT(after.run.bytes_from_pc, 4096);
  EXPECT_FALSE(std::string(after.ram.begin() + 0x6000, after.ram.begin() + 0x7000) == game.second);
  EXPECT_TRUE(BackToIdle());
}

// Refusals leave memory as it was: a name not served (pendrake's message)
// and a segment that would reach the stack and the companion (the CoCo's).
TEST_F(CompanionCommandTest, RefusesBeforeMemoryIsTouched) {
  Write("HIGH.BIN", std::string("\x00\x10\x00\x70\x00", 5) + std::string(4096, 'x') +
                        std::string("\xFF\x00\x00\x70\x00", 5));
  Start();
  const auto mark = [](cocosim::machine::Ram& ram) {
    for (std::uint32_t at = 0x3000; at < 0x7A00; ++at) ram[at] = 0x5A;
  };
  const CocoAfter after = RunCompanion("L NOPE\rL HIGH\r\r", 30, mark);
  EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
  EXPECT_EQ(TrimmedRow(after.screen[1]), "PD>L NOPE");
  EXPECT_EQ(TrimmedRow(after.screen[2]), "NOT FOUND");
  EXPECT_EQ(TrimmedRow(after.screen[3]), "PD>L HIGH");
  EXPECT_EQ(TrimmedRow(after.screen[4]), "TOO LARGE");
  long changed = 0;
  for (std::uint32_t at = 0x3000; at < 0x7800; ++at) changed += after.ram[at] != 0x5A;
  EXPECT_EQ(changed, 0);
}

// S NAME writes the program in memory as NAME.BAS in the Disk BASIC form;
// D lists what is served; a second save keeps the first file, hidden.
TEST_F(CompanionCommandTest, SavesTheProgramInMemoryAndListsTheFiles) {
  const TokenizedProgram program = TokenizeProgram("10 PRINT \"SAVED\"\n20 GOTO 10\n");
  ASSERT_TRUE(program.ok);
  const std::string image = program.file.substr(3);
  const auto in_memory = [&](cocosim::machine::Ram& ram) {
    for (std::size_t i = 0; i < image.size(); ++i)
      ram[0x1E01 + i] = static_cast<std::uint8_t>(image[i]);
    cocosim::machine::SetWord(ram, 0x1B, static_cast<std::uint16_t>(0x1E01 + image.size()));
  };
  Start();
  CocoAfter after = RunCompanion("S KEPT\rS KEPT\r\r", 30, in_memory);
  EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
  EXPECT_EQ(TrimmedRow(after.screen[2]), "SAVED AS KEPT.BAS");
  EXPECT_EQ(TrimmedRow(after.screen[4]), "SAVED AS KEPT.BAS");
  // A save's transfer screen says which way the bytes go.
  ASSERT_TRUE(session_->WaitForTextInRow(16, "Companion command completed", 5s));
  EXPECT_EQ(Row(13), std::string(9, ' ') + "Companion: Receiving KEPT.BAS at 57600 baud");
  EXPECT_EQ(Row(18), std::string(39, ' ') + "of  " + std::to_string(image.size()));
  EXPECT_EQ(Row(20), "File type: basic    File format: binary");
  EXPECT_EQ(Row(21), kFullBar + " 100%  0:00 left");
  ASSERT_TRUE(BackToIdle());
  after = RunCompanion("D\r\r");
  EXPECT_EQ(after.run.ending, cocosim::machine::Ending::kBackInBasic) << after.run.message;
  EXPECT_EQ(TrimmedRow(after.screen[1]), "PD>D");
  EXPECT_EQ(TrimmedRow(after.screen[2]), "DLOADDIR.BAS    HELLO.BAS");
  EXPECT_EQ(TrimmedRow(after.screen[3]), "KEPT.BAS");
  EXPECT_EQ(TrimmedRow(after.screen[4]), "PD>") << "the kept folder is not listed";
  const std::string saved = drive_c_.Read("coco/KEPT.BAS");
  EXPECT_EQ(saved, std::string(1, '\xFF') + std::string(1, static_cast<char>(image.size() >> 8)) +
                       std::string(1, static_cast<char>(image.size())) + image);
  // The first save's file, kept by the second in the hidden folder.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(served() / ".pendrake-kept"))
    kept.push_back(entry.path().filename().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_THAT(kept[0], ::testing::MatchesRegex("KEPT\\.BAS\\.[0-9]{8}-[0-9]{6}"));
  EXPECT_EQ(drive_c_.Read("coco/.pendrake-kept/" + kept[0]), saved);
}

std::set<std::string> Entries(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// Saves no companion sends, through the real pty: pendrake says why on the
// CoCo and on row 17, writes nothing, keeps nothing and leaves the old file
// whole; then the line is at the DLOAD speed, as after every command.
TEST_F(CompanionServedTest, HostileSavesWriteNothingAndSayWhy) {
  const std::string old = std::string("\xFF\x00\x04\x01\x02\x00\x00", 7);
  Write("KEPT.BAS", old);
  Start();
  const std::set<std::string> before = Entries(served());
  CompanionCoco coco(pty_.master());
  for (const HostileSave& save : kHostileSaves) {
    SCOPED_TRACE(save.label);
    SpeakHostileSave(coco, save);
    EXPECT_TRUE(session_->WaitForTextInRow(17, save.screen, 5s)) << Row(17);
    if (save.reason == "bad-name") {  // no byte of the name reaches the terminal raw
      EXPECT_EQ(Row(13), std::string(9, ' ') + "Companion: Receiving ?[2JA.BAS at 57600 baud");
    }
    EXPECT_EQ(drive_c_.Read("coco/KEPT.BAS"), old);
    EXPECT_EQ(Entries(served()), before);
  }
  ASSERT_TRUE(BackToIdle());
  EXPECT_EQ(DloadmAt4800("HELLO").outcome, cocosim::Outcome::kLoaded);
}

}  // namespace
}  // namespace coco::testing
