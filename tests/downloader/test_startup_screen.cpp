// pendrake's start as a person sees it: the real program in a real 80x25
// terminal (tmux), a temporary directory as drive C:, a pty as COM1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/downloader/startup_screen_table.h"
#include "tests/support/pendrake_test.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"
#include "tools/cocosim/pty_pair.h"

namespace coco {
namespace {

using testing::Trimmed;

using testing::TempDir;
using testing::TmuxSession;

using testing::kDirectoryPrompt;
using testing::kDrivePrompt;

class StartupScreenTest : public testing::PendrakeTest {
 protected:
  void SetUp() override {
    PendrakeTest::SetUp();
    Write("GAME.BAS", "10 PRINT \"HI\"\r");
    Write("README", "about");
  }

  // pendrake started in C:\COCO with COM1 on the pty, plus `extra` settings
  // and `arguments`.
  std::unique_ptr<TmuxSession> Start(const std::map<std::string, std::string>& extra = {},
                                     const std::vector<std::string>& arguments = {}) {
    return Launch(arguments, extra);
  }

  // Types each answer and Enter, waiting for the next prompt in between.
  void Answer(TmuxSession& session, const std::vector<std::string>& answers) {
    for (const std::string& answer : answers) {
      if (!answer.empty()) session.Type(answer);
      session.Press("Enter");
    }
  }

  std::vector<std::string> TrimmedScreen(const TmuxSession& session) {
    std::vector<std::string> rows;
    for (const std::string& row : session.Screen()) rows.push_back(Trimmed(row));
    rows.resize(25);
    return rows;
  }

  // The last screen of an ended program. tmux writes its "Pane is dead" line
  // below it, which can scroll it up; the title row (row 2) puts it back.
  std::vector<std::string> ScreenAfterExit(const TmuxSession& session) {
    std::vector<std::string> rows = TrimmedScreen(session);
    if (rows.back().starts_with("Pane is dead")) rows.back().clear();
    for (std::size_t i = 0; i < 2 && rows[1].find("Pendrake") == std::string::npos; ++i) {
      rows.insert(rows.begin(), std::string());
      rows.pop_back();
    }
    return rows;
  }
};

TEST_F(StartupScreenTest, TypicalStartMatchesTheScreenTableCellForCell) {
  auto session = Start();
  Answer(*session, {"c", "", "", ""});
  ASSERT_TRUE(session->WaitForText("at CoCo keyboard"));
  const std::vector<std::string> expected = testing::TypicalStartScreen();
  EXPECT_EQ(TrimmedScreen(*session), expected);
  EXPECT_EQ(drive_c_.Read("coco/dloaddir.bas"),
            "1 CLS\r\n 11  ? \"DLOADDIR.BAS\",\r\n 12  ? \"GAME.BAS\",\r\n"
            " 13  ? \"README\",\r\n 14  ?\r\n");
}

// Answers on the command line are not asked: the screen is the one the same
// answers typed leave, cell for cell; what is not given is asked as ever.
TEST_F(StartupScreenTest, ArgumentsAnswerTheirQuestions) {
  auto session = Start({}, {"--port", "1", "--speed", "1200", "\\coco"});
  ASSERT_TRUE(session->WaitForText("at CoCo keyboard"));
  const std::vector<std::string> expected = testing::TypicalStartScreen();
  EXPECT_EQ(TrimmedScreen(*session), expected);

  session.reset();  // it holds the port
  session = Start({}, {"--speed", "300"});
  Answer(*session, {"", ""});
  ASSERT_TRUE(session->WaitForText("Serial port to use (1*/2/3/4):"));
  EXPECT_EQ(Trimmed(session->Row(12)), "") << "the speed is not asked";
  Answer(*session, {""});
  ASSERT_TRUE(session->WaitForText("at CoCo keyboard"));
  EXPECT_EQ(Trimmed(session->Row(12)), "Using com port 1 at 300 baud");

  session.reset();
  session = Start({}, {"--port", pty_.device_path(), "."});
  ASSERT_TRUE(session->WaitForText("baud (3/1*):"));
  Answer(*session, {""});
  ASSERT_TRUE(session->WaitForText("at CoCo keyboard"));
  std::vector<std::string> rows = TrimmedScreen(*session);
  EXPECT_EQ(rows[8], std::string(kDirectoryPrompt) + ".");
  EXPECT_EQ(rows[11], "Using com port " + pty_.device_path() + " at 1200 baud");
  EXPECT_EQ(rows[17],
            std::string(4, ' ') + "DLOAD \"DLOADDIR\" and RUN it for a list of the files in C:.");
}

TEST_F(StartupScreenTest, QAtTheDrivePromptQuitsWithStatusZero) {
  auto session = Start();
  Answer(*session, {"Q"});
  EXPECT_EQ(session->WaitForExit(), 0);
  const std::vector<std::string> rows = ScreenAfterExit(*session);
  EXPECT_EQ(rows[7], std::string(kDrivePrompt) + "Q");
  EXPECT_EQ(rows[8], "") << "nothing printed on the way out";
  EXPECT_FALSE(std::filesystem::exists(drive_c_.path() / "coco" / "dloaddir.bas"));
}

TEST_F(StartupScreenTest, RefusedPortAndSpeedThenThreeHundredBaud) {
  auto session = Start();
  Answer(*session, {"", "", "7", "1", "300", "3"});
  ASSERT_TRUE(session->WaitForText("at CoCo keyboard"));
  const std::vector<std::string> rows = TrimmedScreen(*session);
  EXPECT_EQ(rows[10], "");
  EXPECT_EQ(rows[11], "Using com port 1 at 300 baud");
  EXPECT_EQ(rows[12], "");
  EXPECT_EQ(rows[15], std::string(9, ' ') + "Type 'DLOAD \"filename\",0' at CoCo keyboard");
  EXPECT_EQ(rows[17], std::string(4, ' ') +
                          "DLOAD \"DLOADDIR\" and RUN it for a list of the files in C:\\COCO");
}

// The program written at the first start is catalogued, so the CoCo can
// DLOAD it at once, as the instruction line asks.
TEST_F(StartupScreenTest, TheFirstStartServesTheDloaddirProgram) {
  const char* cocosim = std::getenv("COCOSIM");
  ASSERT_NE(cocosim, nullptr) << "COCOSIM names the CoCo simulator";
  TempDir coco_side;
  const std::string link = (coco_side.path() / "com1").string();
  TmuxSession coco(testing::ShellQuote(cocosim) + " --wait 1 --pty " + testing::ShellQuote(link) +
                       " --out " + testing::ShellQuote(coco_side.path().string()) +
                       " DLOADDIR > report.txt",
                   coco_side.path().string());
  for (int i = 0; i < 250 && !std::filesystem::exists(link); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(link)) << "cocosim published no pty";
  auto session = Start({{"COCO_COM1", link}});
  Answer(*session, {"", "", "", ""});
  ASSERT_TRUE(session->WaitForText("at CoCo keyboard"));
  // cocosim reports a transfer once the file it received is written.
  std::string report;
  for (int i = 0; i < 1500 && report.find("outcome=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    report = coco_side.Read("report.txt");
  }
  EXPECT_NE(report.find("name=DLOADDIR outcome=loaded"), std::string::npos) << report;
  // An ASCII file whose last block ends in LF gets the CR the CoCo needs.
  EXPECT_EQ(coco_side.Read("DLOADDIR"), drive_c_.Read("coco/dloaddir.bas") + "\r");
}

// The handshake lines come up while the time-out question waits: Return
// opens the line again with the same settings and the start goes on.
TEST_F(StartupScreenTest, ReturnAfterATimeoutOpensTheLineAgain) {
  const std::filesystem::path lines = drive_c_.path() / "lines";
  auto session = Start({{"COCO_MODEM_LINES", "file:" + lines.string()}});
  Answer(*session, {"", "", "", "3"});
  ASSERT_TRUE(session->WaitForText("enter Q to quit.", std::chrono::seconds(20)));
  drive_c_.Write("lines", "CTS DSR");
  session->Press("Enter");
  ASSERT_TRUE(session->WaitForText("at CoCo keyboard"));
  const std::vector<std::string> rows = TrimmedScreen(*session);
  EXPECT_EQ(rows[11], "Using com port 1 at 300 baud");
  EXPECT_EQ(rows[12], "Timeout error opening com port 1.");
  EXPECT_EQ(rows[15], std::string(9, ' ') + "Type 'DLOAD \"filename\",0' at CoCo keyboard");
  EXPECT_EQ(session->WaitForExit(std::chrono::milliseconds(300)), std::nullopt)
      << "pendrake serves after the retried open";
}

// Starts that end in the error handler: the last lines and the exit status.
TEST_F(StartupScreenTest, FailedStartsEndWithTheirMessages) {
  struct Case {
    std::string what;
    std::vector<std::string> answers;
    std::map<std::string, std::string> environment;
    std::vector<std::string> last_rows;  // from row 13 (after "Using com port")
    int first_row;
  };
  const std::string no_lines = "file:" + (drive_c_.path() / "no-lines").string();
  const std::vector<Case> cases = {
      {"error 76", {"", "\\nothere"}, {}, {"Error  76  encountered at line  0  address  1050"}, 10},
      {"error 68",
       {"", "", "", ""},
       {{"COCO_COM1", (drive_c_.path() / "no-such-device").string()}},
       {"Your computer does not have a com port 1.",
        "Re-start program and use a valid com port number.", "Program terminated"},
       13},
      {"error 24, Return, then q",
       {"", "", "", "", "", "q"},
       {{"COCO_MODEM_LINES", no_lines}},
       {"Timeout error opening com port 1.",
        "No CTS/DSR wires in the cable? Start pendrake with COCO_MODEM_LINES=ignore.",
        "Check connections and press return or enter Q to quit.",
        "Timeout error opening com port 1.",
        "No CTS/DSR wires in the cable? Start pendrake with COCO_MODEM_LINES=ignore.",
        "Check connections and press return or enter Q to quit. q", "Program terminated"},
       13},
      // Its own terminal as the line would take every key, Ctrl-C too.
      {"the controlling terminal",
       {"", "", "", ""},
       {{"COCO_COM1", "/dev/tty"}},
       {"Error  75  encountered at line  0  address  1130",
        "Com port 1 is /dev/tty, the terminal pendrake runs in.",
        "Set COCO_COM1 to the CoCo's serial device and re-start program."},
       13},
      {"standard input's terminal by another name",
       {"", "", "", ""},
       {{"COCO_COM1", "/dev/stdin"}},
       {"Error  75  encountered at line  0  address  1130",
        "Com port 1 is /dev/stdin, the terminal pendrake runs in.",
        "Set COCO_COM1 to the CoCo's serial device and re-start program."},
       13},
      {"a bad COCO_LINE_RATE",
       {"", "", "", ""},
       {{"COCO_LINE_RATE", "fast"}},
       {"Error  64  encountered at line  0  address  1130",
        "Bad setting COCO_LINE_RATE=fast: use \"nominal\" or 50 to 4000000 bits per second."},
       13},
      {"a bad COCO_MODEM_LINES",
       {"", "", "", ""},
       {{"COCO_MODEM_LINES", "off"}},
       {"Error  64  encountered at line  0  address  1130",
        "Bad setting COCO_MODEM_LINES=off: use \"ignore\" or leave it unset."},
       13},
  };
  for (const Case& c : cases) {
    auto session = Start(c.environment);
    Answer(*session, c.answers);
    EXPECT_EQ(session->WaitForExit(std::chrono::seconds(20)), 1) << c.what;
    const std::vector<std::string> rows = ScreenAfterExit(*session);
    for (std::size_t i = 0; i < c.last_rows.size(); ++i) {
      EXPECT_EQ(rows[c.first_row - 1 + i], c.last_rows[i]) << c.what << ", row " << c.first_row + i;
    }
  }
}

}  // namespace
}  // namespace coco
