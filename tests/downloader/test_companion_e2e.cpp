// The companion served by pendrake: DLOADM "PENDRAKE" at 4800 (after POKE
// 230,7) with no such file brings the built-in program, which cocosim's 6809
// machine then runs on the same wire; a served file of that name wins, and
// the screen says so.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "companion/companion_code.h"
#include "tests/support/pendrake_test.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/program_options.h"

namespace coco::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kSpeed4800[] = "4";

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

std::string TrimmedRow(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

TEST_F(CompanionServedTest, BuiltInProgramArrivesByDloadmAndRunsOnTheSameWire) {
  Start();
  auto transfer = std::async(std::launch::async, [&] { return DloadmAt4800("PENDRAKE"); });
  const cocosim::Result result = transfer.get();
  ASSERT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.file_type, 0x02);
  EXPECT_EQ(result.file_format, 0x00);
  const std::vector<std::uint8_t> file = CompanionFile();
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
  const cocosim::Result result = first.get();
  ASSERT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, std::string("\x00\x00\x01\x30\x00\x39\xFF\x00\x00\x30\x00", 11));
  // The note stands through the 2-second pause after the transfer.
  EXPECT_EQ(Row(14), std::string(9, ' ') +
                         "PENDRAKE: the served directory's own file, not the built-in one");
  ASSERT_TRUE(BackToIdle());
  EXPECT_EQ(Row(14), "");

  auto second = std::async(std::launch::async, [&] { return DloadmAt4800("PENDRAKE"); });
  ASSERT_TRUE(session_->WaitForText("Transfer time: ", 20s));
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(second.get().outcome, cocosim::Outcome::kLoaded);
}

}  // namespace
}  // namespace coco::testing
