// The start-up dialogue on the headless console, over a real served
// directory (drive C: mapped to a temporary directory) and a real pty as the
// serial port.
#include "downloader/startup_dialogue.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "downloader/given_answers.h"
#include "downloader/state.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/console/screen.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/serial/line_settings.h"
#include "services/serial/serial_line.h"
#include "tests/downloader/startup_screen_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tools/cocosim/pty_pair.h"

namespace coco {
namespace {

using testing::TempDir;

// On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
// string rather than an exception.
std::string RowText(int row) {
  std::string text = Screen().RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

using testing::kDirectoryPrompt;
using testing::kDrivePrompt;

// Gives each test its own drive C:, serial device and clock. The code under test keeps its state
// per process (environment, working directory, settings, channels), so whatever a test changes
// there has to be undone in TearDown.
class StartupDialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // current_path throws on a missing directory, so coco has to exist before ServeFrom enters it.
    std::filesystem::create_directory(drive_c_.path() / "coco");
    // Taken before ServeFrom changes the working directory, as TearDown returns to it.
    old_directory_ = std::filesystem::current_path();
    ServeFrom(drive_c_.path() / "coco");
    // Both port numbers lead to the same pty, so a test may answer 1 or 2 and still open a working
    // line.
    setenv("COCO_COM1", pty_.device_path().c_str(), 1);
    setenv("COCO_COM2", pty_.device_path().c_str(), 1);
    EnableSerialLines();
    UseHeadlessConsole();
    // Beeps and the modem-line time-out pass at once.
    UseClock(&clock_);
  }
  void TearDown() override {
    CloseAllChannels();
    // clock_ is a member of the fixture, so the pointer handed out in SetUp must be withdrawn
    // before the fixture is destroyed.
    UseClock(nullptr);
    ResetErrorStateForTesting();
    ResetDownloaderStateForTesting();
    std::filesystem::current_path(old_directory_);
    // Some of these are set only by single tests. unsetenv does nothing for a name that is not
    // set, so one list serves them all, and a test that sets a new variable must add it here.
    for (const char* name :
         {"COCO_DRIVE_C", "COCO_DRIVE_A", "COCO_COM1", "COCO_COM2", "COCO_MODEM_LINES"}) {
      unsetenv(name);
    }
    ResetDrivesForTesting();
  }

  // Drive C: is the temporary directory; the program starts in `directory`.
  void ServeFrom(const std::filesystem::path& directory) {
    setenv("COCO_DRIVE_C", drive_c_.path().c_str(), 1);
    std::filesystem::current_path(directory);
    // The drives are reset after the variable changes, here and wherever a test maps another
    // drive.
    ResetDrivesForTesting();
  }

  // Runs the whole dialogue on `keys`: nothing when it returned, else the
  // program's exit status (1 for the error report as well).
  std::optional<int> Run(const std::string& keys) {
    // All the answers are queued before the dialogue starts, each ended by its own \r. A lone \r
    // is an empty answer, which takes the default.
    PushKeys(keys);
    try {
      RunStartupDialogue();
      // Kept apart from status 0, which is what quitting with Q gives: a caller can tell a
      // finished dialogue from a clean exit.
      return std::nullopt;
    } catch (const ProgramEnd& end) {
      return end.status;
    } catch (const FatalError&) {
      return 1;
    }
  }

  // Screen rows count from 1 and the vector from 0, so row 12 is element 11.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= kScreenRows; ++row) rows.push_back(RowText(row));
    return rows;
  }

  TempDir drive_c_;
  // The dialogue opens the device path; the test keeps the master end and can read from it how the
  // port was set.
  cocosim::PtyPair pty_;
  FakeClock clock_;
  std::filesystem::path old_directory_;
};

// The four answers are drive c, then the defaults for directory, port and speed.
TEST_F(StartupDialogueTest, TypicalStartLeavesTheTableScreenAndAnOpenLine) {
  drive_c_.Write("coco/GAME.BAS", "10 PRINT\r");
  EXPECT_EQ(Run("c\r\r\r\r"), std::nullopt);
  const std::vector<std::string> expected = testing::TypicalStartScreen();
  EXPECT_EQ(Rows(), expected);

  const StartupSettings& settings = Settings();
  EXPECT_EQ(settings.served_drive, "C:");
  EXPECT_EQ(settings.served_directory, "C:\\COCO");
  EXPECT_EQ(settings.port_number, "1");
  EXPECT_EQ(settings.speed, "1200");
  EXPECT_EQ(settings.estimated_throughput, 80);
  EXPECT_TRUE(ChannelIsOpen(kSerialChannel));
  // Asks for the current directory itself, so the change of directory is checked apart from the
  // text stored in the settings.
  EXPECT_EQ(CurrentDirectoryText({}), "C:\\COCO");
  // The listing names dloaddir.bas itself, although GAME.BAS was the only file there before the
  // run.
  EXPECT_EQ(drive_c_.Read("coco/dloaddir.bas"),
            "1 CLS\r\n 11  ? \"DLOADDIR.BAS\",\r\n 12  ? \"GAME.BAS\",\r\n 13  ?\r\n");
}

// A run killed while it wrote dloaddir.bas left its new file; this run
// removes it before it writes its own.
TEST_F(StartupDialogueTest, AStaleNewProgramFileIsRemovedAtStart) {
  drive_c_.Write("coco/GAME.BAS", "10 PRINT\r");
  const std::string stale = "coco/.dloaddir.bas.new-" + std::to_string(testing::DeadPid()) + "-1";
  // The text stops in the middle of a line, as an interrupted write would leave it.
  drive_c_.Write(stale, "1 CLS\r\n 11  ? \"GAM");
  EXPECT_EQ(Run("c\r\r\r\r"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(drive_c_.path() / stale));
  // The clean-up must take the stale file only, not the program this run has just written.
  EXPECT_TRUE(std::filesystem::exists(drive_c_.path() / "coco/dloaddir.bas"));
}

// The keys in order: two empty answers for drive and directory; 5 and x, both refused as ports; "
// 2 ", accepted once trimmed; 300, refused because the speed question wants a choice and not a
// rate; then 3, which selects 300 baud.
TEST_F(StartupDialogueTest, RefusedAnswersAreAskedAgainInPlaceAndThreeIsSlow) {
  drive_c_.Write("coco/GAME.BAS", "x");
  EXPECT_EQ(Run("\r\r5\rx\r 2 \r300\r3\r"), std::nullopt);
  EXPECT_EQ(Settings().port_number, "2");
  EXPECT_EQ(Settings().speed, "300");
  EXPECT_EQ(Settings().estimated_throughput, 27);
  // Row 11 held the port question and row 12 the speed question. By the end the first is wiped and
  // the confirmation stands in place of the second.
  EXPECT_EQ(RowText(11), "");
  EXPECT_EQ(RowText(12), "Using com port 2 at 300 baud");
  for (int row : {13, 14, 15, 17}) EXPECT_EQ(RowText(row), "") << "row " << row;
  EXPECT_EQ(RowText(16), std::string(9, ' ') + "Type 'DLOAD \"filename\",0' at CoCo keyboard");
  EXPECT_EQ(RowText(18), std::string(4, ' ') +
                             "DLOAD \"DLOADDIR\" and RUN it for a list of the files in C:\\COCO");
}

TEST_F(StartupDialogueTest, PortAnswers) {
  struct Case {
    std::string keys;
    std::string port;
  };
  // Acceptance is wider than the single digits 1 to 4: 12 and x3 come through unchanged, while 5,
  // x and 0 are asked again. Settings are not reset between cases, so the sixth also shows that an
  // empty answer means port 1 and does not keep the x3 before it.
  for (const Case& c : std::vector<Case>{{"\r", "1"},
                                         {"2\r", "2"},
                                         {"  4  \r", "4"},
                                         {"12\r", "12"},
                                         {"x3\r", "x3"},
                                         {"5\rx\r\r", "1"},
                                         {"0\r3\r", "3"}}) {
    ClearScreen();
    MoveCursor(11, 1);
    PushKeys(c.keys);
    AskSerialPort();
    EXPECT_EQ(Settings().port_number, c.port) << c.keys;
    // The question starts on row 11 and one accepted answer ends on row 12. Had a refusal moved
    // the question down, the cases with several answers would finish lower.
    EXPECT_EQ(CursorRow(), 12) << "asked again at the same place: " << c.keys;
  }
}

TEST_F(StartupDialogueTest, SpeedAnswers) {
  struct Case {
    std::string keys;
    std::string speed;
    int throughput;
  };
  // The answer is a choice, not a rate: 1200, 2400 and 5 are all refused in the seventh case
  // before 4 gives 4800. The throughput is not a fixed share of the speed: from 300 to 4800 the
  // speed grows 16 times, but 27 to 313 is less than 12 times.
  for (const Case& c : std::vector<Case>{{"\r", "1200", 80},
                                         {"1\r", "1200", 80},
                                         {" 3 \r", "300", 27},
                                         {"2\r", "2400", 171},
                                         {"4 \r", "4800", 313},
                                         {"300\r3\r", "300", 27},
                                         {"1200\r2400\r5\r4\r", "4800", 313},
                                         {"9600\r\r", "1200", 80}}) {
    ClearScreen();
    MoveCursor(12, 1);
    PushKeys(c.keys);
    AskLineSpeed();
    EXPECT_EQ(Settings().speed, c.speed) << c.keys;
    EXPECT_EQ(Settings().estimated_throughput, c.throughput) << c.keys;
    EXPECT_EQ(CursorRow(), 13) << c.keys;
  }
}

// Each speed from its answer to the open line: the confirmation, the two
// instruction lines (the POKE at 2400 and 4800, never ",1" there) and the
// rate and stop bits the port runs at, read back from the pty.
TEST_F(StartupDialogueTest, EverySpeedConfirmsInstructsAndSetsThePort) {
  struct Case {
    std::string answer;
    std::string confirmation;
    std::string typing;     // row 16 from column 10
    std::string catalogue;  // row 18 from column 5
    // The rate set on the port can differ from the one shown to the user: 1200 baud runs at 1150
    // and 2400 at 2370, while 4800 stays as it is.
    long port_rate;
    int stop_bits;
  };
  const std::string list = " and RUN it for a list of the files in C:\\COCO";
  const Case cases[] = {
      {"3", "Using com port 1 at 300 baud", "Type 'DLOAD \"filename\",0' at CoCo keyboard",
       "DLOAD \"DLOADDIR\"" + list, 310, 1},
      {"", "Using com port 1 at 1200 baud", "Type 'DLOAD \"filename\"' at CoCo keyboard",
       "DLOAD \"DLOADDIR\"" + list, 1150, 1},
      {"2", "Using com port 1 at 2400 baud",
       "Type 'POKE 230,19:DLOAD \"filename\"' at CoCo keyboard",
       "POKE 230,19:DLOAD \"DLOADDIR\"" + list, 2370, 2},
      {"4", "Using com port 1 at 4800 baud",
       "Type 'POKE 230,7:DLOAD \"filename\"' at CoCo keyboard",
       "POKE 230,7:DLOAD \"DLOADDIR\"" + list, 4800, 2},
  };
  drive_c_.Write("coco/GAME.BAS", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    ClearScreen();
    // Three empty answers settle drive, directory and port, so the case's answer reaches the speed
    // question.
    ASSERT_EQ(Run("\r\r\r" + c.answer + "\r"), std::nullopt);
    EXPECT_EQ(RowText(11), "");
    EXPECT_EQ(RowText(12), c.confirmation);
    EXPECT_EQ(RowText(16), std::string(9, ' ') + c.typing);
    EXPECT_EQ(RowText(18), std::string(4, ' ') + c.catalogue);
    for (int row : {13, 14, 15, 17, 19}) EXPECT_EQ(RowText(row), "") << "row " << row;
    EXPECT_EQ(LineRate(kSerialChannel), c.port_rate);
    // Read from the master end, so it shows what the device was really given and not what the
    // program asked for.
    EXPECT_EQ(GrantedStopBits(pty_.master()), c.stop_bits);
    // The next round opens the same channel on the same pty again.
    CloseAllChannels();
  }
}

TEST_F(StartupDialogueTest, QuitsOnlyOnABareQ) {
  drive_c_.Write("coco/GAME.BAS", "x");
  // Case and leading blanks do not matter; a blank after the q does, as the last part of this test
  // shows.
  for (const char* keys : {"q\r", "Q\r", "  q\r"}) {
    ClearScreen();
    // Status 0 means the program ended by itself; a dialogue that went on would have returned
    // nothing.
    EXPECT_EQ(Run(keys), 0) << keys;
    EXPECT_EQ(RowText(9), "") << "nothing printed after " << keys;
  }
  ClearScreen();
  // Blanks after the q: the trimmed answer selects drive Q:, which is none.
  EXPECT_EQ(Run("q \r"), 1);
  EXPECT_EQ(RowText(8), std::string(kDrivePrompt) + "q") << "the drive failed before its echo";
  EXPECT_EQ(RowText(9), "Error  5  encountered at line  0  address  1020");
  EXPECT_FALSE(std::filesystem::exists(drive_c_.path() / "coco" / "dloaddir.bas"));
}

TEST_F(StartupDialogueTest, ADriveAnswerWithAPathSelectsTheDriveOnly) {
  TempDir drive_a;
  drive_a.Write("DISK.BAS", "x");
  // The two files sit in different directories, so the name found in the listing tells which one
  // was served: DISK.BAS means the root, and \games was dropped from the answer.
  drive_a.Write("games/OTHER.BAS", "x");
  setenv("COCO_DRIVE_A", drive_a.path().c_str(), 1);
  ResetDrivesForTesting();
  EXPECT_EQ(Run("a:\\games\r\r\r\r"), std::nullopt);
  EXPECT_EQ(Screen().RowText(8).substr(73, 2), "A:");
  EXPECT_EQ(Settings().served_drive, "A:");
  EXPECT_EQ(Settings().served_directory, "A:\\");
  EXPECT_EQ(RowText(9), std::string(kDirectoryPrompt) + "\\");
  EXPECT_NE(drive_a.Read("dloaddir.bas").find("DISK.BAS"), std::string::npos);
}

TEST_F(StartupDialogueTest, ARelativeDirectoryIsUpperCasedAndServed) {
  drive_c_.Write("coco/games/GAME.BAS", "x");
  EXPECT_EQ(Run("\r games \r\r\r"), std::nullopt);
  // The upper-cased answer replaces the typed one whole.
  EXPECT_EQ(RowText(9), std::string(kDirectoryPrompt) + "GAMES");
  EXPECT_EQ(RowText(10), "Building directory of files in C:GAMES");
  // Without a backslash after the colon the path is relative to the drive's current directory. The
  // setting keeps that short form, while the current directory comes out in full as C:\COCO\GAMES.
  // The directory on disk is lower-case, so the upper-cased answer must still find it.
  EXPECT_EQ(Settings().served_directory, "C:GAMES");
  EXPECT_EQ(CurrentDirectoryText({}), "C:\\COCO\\GAMES");
  EXPECT_NE(drive_c_.Read("coco/games/dloaddir.bas").find("GAME.BAS"), std::string::npos);
}

TEST_F(StartupDialogueTest, TheRootShowsAsABackslash) {
  drive_c_.Write("ROOT.BAS", "x");
  // Starts again from the top of the drive. ROOT.BAS is needed there because the root otherwise
  // holds only the coco folder, and a directory without files ends the program.
  ServeFrom(drive_c_.path());
  EXPECT_EQ(Run("\r\r\r\r"), std::nullopt);
  EXPECT_EQ(RowText(9), std::string(kDirectoryPrompt) + "\\");
  EXPECT_EQ(Settings().served_directory, "C:\\");
}

TEST_F(StartupDialogueTest, AMissingDirectoryEndsWithErrorSeventySix) {
  drive_c_.Write("coco/GAME.BAS", "x");
  EXPECT_EQ(Run("\r\\nothere\r"), 1);
  EXPECT_EQ(RowText(9), std::string(kDirectoryPrompt) + "\\NOTHERE");
  // The address tells the failing step: 1050 for the directory, against 1020 for the drive.
  EXPECT_EQ(RowText(10), "Error  76  encountered at line  0  address  1050");
}

TEST_F(StartupDialogueTest, ADirectoryWithoutFilesEndsTheProgram) {
  // A subfolder does not count as a file, so the directory is still taken as empty.
  std::filesystem::create_directory(drive_c_.path() / "coco" / "only-a-folder");
  // Two answers are enough, since the program ends before it asks for a port.
  EXPECT_EQ(Run("\r\r"), 1);
  EXPECT_EQ(RowText(10), "");
  EXPECT_EQ(RowText(11), "No files found in current directory");
  EXPECT_EQ(RowText(12), "");
  EXPECT_FALSE(std::filesystem::exists(drive_c_.path() / "coco" / "dloaddir.bas"));
}

TEST_F(StartupDialogueTest, AMissingPortEndsWithTheComPortLines) {
  drive_c_.Write("coco/GAME.BAS", "x");
  // Replaces the path from SetUp, where the lines were already enabled, so this works only as long
  // as the path is looked up later than that.
  setenv("COCO_COM1", (drive_c_.path() / "no-such-device").c_str(), 1);
  EXPECT_EQ(Run("\r\r\r\r"), 1);
  // The confirmation is printed before the line is opened, so it stands above the error even when
  // the open fails.
  EXPECT_EQ(RowText(12), "Using com port 1 at 1200 baud");
  EXPECT_EQ(RowText(13), "Your computer does not have a com port 1.");
  EXPECT_EQ(RowText(14), "Re-start program and use a valid com port number.");
  EXPECT_EQ(RowText(15), "Program terminated");
  EXPECT_FALSE(ChannelIsOpen(kSerialChannel));
}

// Modem lines held low through the seam: the open times out, Return opens
// again with the same text, Q ends.
TEST_F(StartupDialogueTest, TimeoutAtTheOpenIsRetriedUntilQ) {
  drive_c_.Write("coco/GAME.BAS", "x");
  setenv("COCO_MODEM_LINES", ("file:" + (drive_c_.path() / "no-lines").string()).c_str(), 1);
  // Four empty answers lead to the first open, the fifth Return opens again and times out again,
  // and q then ends with status 1, unlike the 0 of a q at the drive question.
  EXPECT_EQ(Run("\r\r\r\r\rq\r"), 1);
  EXPECT_EQ(RowText(13), "Timeout error opening com port 1.");
  EXPECT_EQ(RowText(15), "Check connections and press return or enter Q to quit.");
  // The second report goes below the first: three rows further down, with the typed q after the
  // question.
  EXPECT_EQ(RowText(16), "Timeout error opening com port 1.");
  EXPECT_EQ(RowText(18), "Check connections and press return or enter Q to quit. q");
  EXPECT_EQ(RowText(19), "Program terminated");
  EXPECT_FALSE(ChannelIsOpen(kSerialChannel));
}

// Every text of the start-up screens that holds a path, with a served
// directory and a port device of about 200 characters, typed or given: each
// stays on its row, both ends of its path showing around "...", and no row
// holds a piece of one that ran on.
TEST_F(StartupDialogueTest, LongPathsAreShortenedInTheMiddleAndStayOnTheirRows) {
  std::string relative = "coco";
  std::string typed;
  for (char letter : {'a', 'b', 'c', 'd', 'e'}) {
    // Each step adds a separator and 40 characters, so five add 205. The closing 9 marks the true
    // end of a name: a text cut off within the run of letters could not end in EEEE9.
    relative += "/" + std::string(39, letter) + "9";
    typed += "\\" + std::string(39, letter) + "9";
  }
  std::filesystem::create_directories(drive_c_.path() / relative);
  drive_c_.Write(relative + "/GAME.BAS", "x");
  const std::string base = drive_c_.path().string() + "/";
  // Pads the path to exactly 200 characters. The subtraction is unsigned, so the temporary
  // directory's path has to be shorter than that.
  const std::string device = base + std::string(200 - base.size(), 'p');
  // The long name is only a link to the pty, so the port still opens.
  std::filesystem::create_symlink(pty_.device_path(), device);
  // A given port is not asked for, which is why the keys below hold three answers: drive,
  // directory and speed.
  GivenAnswers().port = device;
  ASSERT_EQ(Run("\r\\coco" + typed + "\r\r"), std::nullopt);
  ASSERT_TRUE(ChannelIsOpen(kSerialChannel));
  ASSERT_GT(TextLength(Settings().served_directory), 200);

  struct Shortened {
    int row;
    std::string start;
    std::string end;
  };
  const std::string directory_end = "EEEE9";
  // The port's path on row 12 has text after it, so its expected end includes " at 1200 baud"; on
  // the other rows the path comes last.
  for (const Shortened& c : std::vector<Shortened>{
           {9, std::string(kDirectoryPrompt) + "\\", directory_end},
           {10, "Building directory of files in C:\\COCO\\AAA", directory_end},
           {12, "Using com port " + base.substr(0, 10), "ppppp at 1200 baud"},
           {18, "    DLOAD \"DLOADDIR\" and RUN it for a list of the files in C:\\", directory_end},
       }) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    const std::string text = RowText(c.row);
    // 79 is one less than a full row of 80 columns.
    EXPECT_LE(text.size(), 79u) << text;
    EXPECT_TRUE(text.starts_with(c.start)) << text;
    EXPECT_TRUE(text.ends_with(c.end)) << text;
    EXPECT_NE(text.find("..."), std::string::npos) << text;
  }
  EXPECT_EQ(RowText(16), "         Type 'DLOAD \"filename\"' at CoCo keyboard");
  // The rows not checked above. A path that ran on past its row would leave its remainder on one
  // of these.
  for (int row : {11, 13, 14, 15, 17, 19, 20, 21, 22, 23, 24, 25}) {
    // Root's note stands alone on its row.
    const bool note = row == testing::kRootNoteRow && ::geteuid() == 0;
    // The note is expected only when the tests run as root, so the check holds for either kind of
    // user.
    EXPECT_EQ(RowText(row), note ? testing::kRootNote : "") << "row " << row;
  }
}

}  // namespace
}  // namespace coco
