// Start-up answers given on the command line, on the headless console over a
// real served directory and a real pty: each given answer skips its
// question, and the screen is the one the same answers typed would leave.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "downloader/given_answers.h"
#include "downloader/startup_dialogue.h"
#include "downloader/state.h"
#include "services/clock.h"
#include "services/command_line.h"
#include "services/console/console.h"
#include "services/console/screen.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/serial/serial_line.h"
#include "tests/downloader/startup_screen_table.h"
#include "tests/support/temp_dir.h"
#include "tools/cocosim/pty_pair.h"

namespace coco {
namespace {

using testing::TempDir;

struct Outcome {
  std::optional<int> status;  // nothing when the dialogue returned
  std::vector<std::string> rows;
  StartupSettings settings;
  bool keys_left = false;
  bool line_open = false;
};

class GivenAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_directory_ = std::filesystem::current_path();
    std::filesystem::create_directory(drive_c_.path() / "coco");
    std::filesystem::create_directory(drive_c_.path() / "games");
    drive_c_.Write("coco/GAME.BAS", "10 PRINT\r");
    drive_c_.Write("games/PONG.BIN", "x");
    drive_c_.Write("README", "x");
    // A device path with a colon and a port digit, so it can be typed too.
    device_link_ = drive_c_.path() / "tty:coco1";
    std::filesystem::create_symlink(pty_.device_path(), device_link_);
    for (const char* name : {"COCO_COM1", "COCO_COM2", "COCO_COM3", "COCO_COM4"}) {
      setenv(name, pty_.device_path().c_str(), 1);
    }
    setenv("COCO_DRIVE_C", drive_c_.path().c_str(), 1);
    // Drive A: holds GAMES below its root, and a file at the root.
    std::filesystem::create_directory(drive_a_.path() / "games");
    drive_a_.Write("games/TENNIS.BIN", "x");
    drive_a_.Write("HELLO.BAS", "10 PRINT\r");
    setenv("COCO_DRIVE_A", drive_a_.path().c_str(), 1);
    EnableSerialLines();
    UseClock(&clock_);
  }
  void TearDown() override {
    Reset();
    UseClock(nullptr);
    for (const char* name :
         {"COCO_DRIVE_A", "COCO_DRIVE_C", "COCO_COM1", "COCO_COM2", "COCO_COM3", "COCO_COM4"}) {
      unsetenv(name);
    }
    ResetDrivesForTesting();
  }

  void Reset() {
    CloseAllChannels();
    ResetErrorStateForTesting();
    ResetDownloaderStateForTesting();
    GiveAnswers({}, false);
    std::filesystem::current_path(old_directory_);
  }

  // The whole dialogue, started in C:\ with `given` answers and `keys`.
  Outcome Run(const PendrakeArguments& given, bool unattended, const std::string& keys) {
    Reset();
    std::filesystem::current_path(drive_c_.path());
    ResetDrivesForTesting();
    UseHeadlessConsole();
    GiveAnswers(given, unattended);
    PushKeys(keys);
    Outcome outcome;
    try {
      RunStartupDialogue();
    } catch (const ProgramEnd& end) {
      outcome.status = end.status;
    } catch (const FatalError&) {
      outcome.status = 1;
    }
    for (int row = 1; row <= kScreenRows; ++row) outcome.rows.push_back(Screen().RowText(row));
    outcome.settings = Settings();
    outcome.keys_left = KeyWaiting();
    outcome.line_open = ChannelIsOpen(kSerialChannel);
    return outcome;
  }

  TempDir drive_c_;
  TempDir drive_a_;
  cocosim::PtyPair pty_;
  FakeClock clock_;
  std::filesystem::path old_directory_;
  std::filesystem::path device_link_;
};

void ExpectSameStart(const Outcome& given, const Outcome& typed) {
  EXPECT_EQ(given.status, typed.status);
  EXPECT_EQ(given.rows, typed.rows);
  EXPECT_EQ(given.settings.served_drive, typed.settings.served_drive);
  EXPECT_EQ(given.settings.served_directory, typed.settings.served_directory);
  EXPECT_EQ(given.settings.port_number, typed.settings.port_number);
  EXPECT_EQ(given.settings.speed, typed.settings.speed);
  EXPECT_EQ(given.settings.estimated_throughput, typed.settings.estimated_throughput);
  EXPECT_EQ(given.line_open, typed.line_open);
  EXPECT_FALSE(given.keys_left) << "a given answer was asked after all";
}

TEST_F(GivenAnswersTest, GivenAnswersAreNotAskedAndLeaveTheTypedScreen) {
  struct Case {
    std::string what;
    PendrakeArguments given;
    bool unattended;
    std::string keys;        // for the questions left open
    std::string typed_keys;  // every answer typed
    bool serves;             // the line opens
  };
  const std::string link = device_link_.string();
  const std::vector<Case> cases = {
      {"port and speed", {false, "2", "3", {}}, false, "\r\r", "\r\r2\r3\r", true},
      {"a relative directory", {false, {}, {}, "games"}, false, "\r\r", "\rgames\r\r\r", true},
      {"everything", {false, "4", "1", "\\coco"}, false, "", "\r\\coco\r4\r1\r", true},
      {"4800 baud", {false, "1", "4", "\\coco"}, false, "", "\r\\coco\r1\r4\r", true},
      {"a directory in mixed case", {false, {}, "3", "Coco"}, false, "\r", "\rCoco\r\r3\r", true},
      {"a device path", {false, link, {}, "coco"}, false, "\r", "\rcoco\r" + link + "\r\r", true},
      {"the unattended defaults", {}, true, "", "\r\r\r\r", true},
      {"a missing directory", {false, {}, {}, "nothere"}, false, "", "\rnothere\r", false},
      // A drive in the directory answers the drive question too.
      {"a drive", {false, "1", "1", "A:"}, false, "", "A\r\r1\r1\r", true},
      {"a drive's root", {false, "1", "1", "a:/"}, false, "", "a\r/\r1\r1\r", true},
      {"a path on a drive", {false, {}, {}, "A:\\games"}, true, "", "A\r\\games\r\r\r", true},
      {"C: is its current directory", {false, {}, {}, "c:"}, true, "", "c\r\r\r\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome typed = Run({}, false, c.typed_keys);
    const Outcome given = Run(c.given, c.unattended, c.keys);
    ExpectSameStart(given, typed);
    EXPECT_EQ(given.line_open, c.serves);
  }
}

// The typical start, with its table, from the arguments alone.
TEST_F(GivenAnswersTest, AllGivenGivesTheTypicalStartScreen) {
  const Outcome outcome = Run({false, "1", "1", "\\coco"}, false, "");
  EXPECT_EQ(outcome.status, std::nullopt);
  std::vector<std::string> rows;
  for (const std::string& row : outcome.rows)
    rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  const std::vector<std::string> expected = testing::TypicalStartScreen();
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(outcome.line_open);
}

// A given directory is a host path: of two that differ only in letter case,
// the one written as given is served, not the first one that matches the
// upper-cased answer.
TEST_F(GivenAnswersTest, AGivenDirectoryKeepsItsLetterCase) {
  std::filesystem::create_directory(drive_c_.path() / "Games");
  drive_c_.Write("Games/OTHER.BAS", "x");
  const Outcome outcome = Run({false, "1", "1", "games"}, false, "");
  EXPECT_EQ(outcome.status, std::nullopt);
  EXPECT_EQ(outcome.settings.served_directory, "C:GAMES");
  EXPECT_TRUE(std::filesystem::exists(drive_c_.path() / "games" / "dloaddir.bas"));
  EXPECT_FALSE(std::filesystem::exists(drive_c_.path() / "Games" / "dloaddir.bas"));
}

}  // namespace
}  // namespace coco
