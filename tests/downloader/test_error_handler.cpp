// The downloader's error handler: its messages word for word, the retry of
// the failed step and the end of the program, on the headless console.
#include "downloader/error_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/console/console.h"
#include "services/console/screen.h"
#include "services/errors.h"

namespace coco {
namespace {

// Row `row` of the screen without its trailing blanks.
std::string RowText(int row) {
  std::string text = Screen().RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorStateForTesting();
    ResetDownloaderStateForTesting();
    UseHeadlessConsole();
    FreshHandler();
    Settings().port_number = "2";
    Settings().served_drive = "A:";
  }
  void TearDown() override {
    ResetErrorStateForTesting();
    ResetDownloaderStateForTesting();
  }

  // An ended program leaves its handler marked as running; each case of a
  // table starts as a new program would.
  void FreshHandler() {
    ResetErrorStateForTesting();
    InstallErrorHandler(HandleRuntimeError);
    ClearScreen();
  }

  // Runs a step at `location` that fails with `number` (and `detail`) the
  // first `failures` times; the number of attempts, or the program's end.
  struct Outcome {
    int attempts = 0;
    bool ended = false;
    int status = -1;
  };
  Outcome RunFailingStep(int number, int failures, long location = 1234,
                         const std::string& detail = {}) {
    Outcome outcome;
    try {
      Step(location, [&] {
        if (++outcome.attempts <= failures) Fail(number, detail);
      });
    } catch (const ProgramEnd& end) {
      outcome.ended = true;
      outcome.status = end.status;
    }
    return outcome;
  }
};

TEST_F(ErrorHandlerTest, GenericLineCarriesNumberLineMarkAndLocation) {
  struct Case {
    int number;
    int line_mark;
    long location;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {9, 0, location::kStoreCatalogueEntry,
            "Error  9  encountered at line  0  address  1230"},
           {76, 207, 2105, "Error  76  encountered at line  207  address  2105"},
           {5, 0, location::kSelectServedDrive, "Error  5  encountered at line  0  address  1020"},
       }) {
    FreshHandler();
    SetLineMark(c.line_mark);
    const Outcome outcome = RunFailingStep(c.number, 1, c.location);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.attempts, 1);
    EXPECT_EQ(RowText(1), c.line);
    EXPECT_EQ(Screen().RowText(1).substr(c.line.size(), 1), " ") << "the final blank";
    EXPECT_EQ(CursorRow(), 2) << "one line end";
    EXPECT_EQ(RowText(2), "");
  }
}

TEST_F(ErrorHandlerTest, TimeoutRetriesOnReturnAndQuitsOnQ) {
  PushKeys("\r");
  PushKeys("q\r");
  const Outcome outcome = RunFailingStep(kDeviceTimeout, 5);
  EXPECT_EQ(outcome.attempts, 2) << "Return performed the step again";
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  std::vector<std::string> rows;
  for (int row = 1; row <= 6; ++row) rows.push_back(RowText(row));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Timeout error opening com port 2.",
                      "No CTS/DSR wires in the cable? Start pendrake with COCO_MODEM_LINES=ignore.",
                      "Check connections and press return or enter Q to quit.",
                      "Timeout error opening com port 2.",
                      "No CTS/DSR wires in the cable? Start pendrake with COCO_MODEM_LINES=ignore.",
                      "Check connections and press return or enter Q to quit. q",
                  }));
  EXPECT_EQ(RowText(7), "Program terminated");
}

// The quit test sees the answer field: leading blanks skipped, trailing kept.
TEST_F(ErrorHandlerTest, TimeoutAnswersThatQuitAndThatRetry) {
  struct Case {
    std::string keys;
    bool quits;
  };
  for (const Case& c : std::vector<Case>{{"Q\r", true},
                                         {"q\r", true},
                                         {"  q\r", true},
                                         {"q,x\r", true},
                                         {"q \r", false},
                                         {"\r", false},
                                         {"quit\r", false}}) {
    FreshHandler();
    PushKeys(c.keys);
    const Outcome outcome = RunFailingStep(kDeviceTimeout, 1);
    EXPECT_EQ(outcome.ended, c.quits) << "[" << c.keys << "]";
    EXPECT_EQ(outcome.attempts, c.quits ? 1 : 2) << "[" << c.keys << "]";
  }
}

// A port given as a long device path: the lines that name it keep both of
// its ends and stay on their rows, so the retry goes on below them.
TEST_F(ErrorHandlerTest, LinesNamingALongDevicePathStayOnTheirRows) {
  const std::string device = "/dev/serial/by-id/" + std::string(170, 'u') + "-port0";
  struct Case {
    int number;
    std::string start;
  };
  for (const Case& c :
       std::vector<Case>{{kDeviceTimeout, "Timeout error opening com port "},
                         {kDeviceUnavailable, "Your computer does not have a com port "}}) {
    FreshHandler();
    Settings().port_number = device;
    PushKeys("q\r");
    RunFailingStep(c.number, 1);
    const std::string line = RowText(1);
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_TRUE(line.starts_with(c.start + "/dev/serial/")) << line;
    EXPECT_TRUE(line.ends_with("uuuu-port0.")) << line;
    EXPECT_NE(line.find("..."), std::string::npos) << line;
    EXPECT_EQ(RowText(2).substr(0, 3), c.number == kDeviceTimeout ? "No " : "Re-") << "row 2";
  }
}

TEST_F(ErrorHandlerTest, MissingPortEndsWithThreeLines) {
  Settings().port_number.clear();  // before the port was asked
  const Outcome outcome = RunFailingStep(kDeviceUnavailable, 1);
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(RowText(1), "Your computer does not have a com port .");
  EXPECT_EQ(RowText(2), "Re-start program and use a valid com port number.");
  EXPECT_EQ(RowText(3), "Program terminated");
  EXPECT_EQ(CursorRow(), 4);
}

TEST_F(ErrorHandlerTest, DriveNotReadyRetriesWhateverTheAnswer) {
  PushKeys("\r");
  PushKeys("Q\r");
  const Outcome outcome = RunFailingStep(kDiskNotReady, 2);
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(outcome.attempts, 3);
  EXPECT_EQ(RowText(1), "Disk A: is not ready.");
  EXPECT_EQ(RowText(2), "Check drive A: and press return when ready.");
  EXPECT_EQ(RowText(3), "Disk A: is not ready.");
  EXPECT_EQ(RowText(4), "Check drive A: and press return when ready.Q");
  EXPECT_EQ(ErrorNumber(), 0) << "the retry cleared the error";
}

TEST_F(ErrorHandlerTest, UnreadableDiskEndsWithoutProgramTerminated) {
  const Outcome outcome = RunFailingStep(kDiskMediaError, 1);
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(RowText(1), "The disk in drive A: is unreadable.");
  EXPECT_EQ(RowText(2), "Check the disk in drive A: and re-start program.");
  EXPECT_EQ(RowText(3), "");
  EXPECT_EQ(CursorRow(), 3);
}

TEST_F(ErrorHandlerTest, TheHandlerPrintsAtTheCursor) {
  MoveCursor(13, 1);
  PrintText("Using com port 2 at 1200 baud");
  PrintLineEnd();
  RunFailingStep(kDiskMediaError, 1);
  EXPECT_EQ(RowText(13), "Using com port 2 at 1200 baud");
  EXPECT_EQ(RowText(14), "The disk in drive A: is unreadable.");
}

// Where the host, not the CoCo, is in the way, one more line follows.
TEST_F(ErrorHandlerTest, HostHintsAfterTheGenericLine) {
  struct Case {
    int number;
    long location;
    std::string detail;
    std::string hint;
    std::string port = "2";
  };
  for (const Case& c : std::vector<Case>{
           {kPathAccessError, location::kOpenSerialLine,
            "cannot open /dev/ttyUSB0: Permission denied",
            "No access to /dev/ttyUSB0: the user must be allowed to use it (on Debian, the dialout "
            "group)."},
           {kAlreadyOpen, location::kOpenSerialLine, "/dev/ttyS1 is in use by another program",
            "Another program holds com port 2 (/dev/ttyS1); end it and re-start program."},
           {kAlreadyOpen, location::kOpenSerialLine, "",
            "Another program holds com port 2; end it and re-start program."},
           {kPathAccessError, location::kOpenSerialLine, "/dev/tty is the program's own terminal",
            "Com port 2 is /dev/tty, the terminal pendrake runs in.|Set COCO_COM2 to the CoCo's "
            "serial device and re-start program."},
           // A device given with --port: --port is what to change.
           {kPathAccessError, location::kOpenSerialLine, "/dev/tty is the program's own terminal",
            "Com port /dev/tty is the terminal pendrake runs in.|Give --port the CoCo's serial "
            "device and re-start program.",
            "/dev/tty"},
           {kBadFileName, location::kOpenSerialLine,
            "COCO_LINE_RATE=fast: use \"nominal\" or 50 to 4000000 bits per second",
            "Bad setting COCO_LINE_RATE=fast: use \"nominal\" or 50 to 4000000 bits per second."},
           {kBadFileName, location::kOpenSerialLine,
            "COCO_MODEM_LINES=ignored: use \"ignore\" or leave it unset",
            "Bad setting COCO_MODEM_LINES=ignored: use \"ignore\" or leave it unset."},
           // The device text is the program's own: nothing for the user to
           // set.
           {kBadFileName, location::kOpenSerialLine, "device text: parity X", ""},
           // A file that may not be written is no matter of serial access.
           {kPathAccessError, location::kOpenDloaddirProgram,
            "cannot open /srv/coco/dloaddir.bas: Permission denied",
            "Cannot write dloaddir.bas in A:\\COCO: Permission denied."},
           {kPathAccessError, location::kOpenDloaddirProgram,
            "cannot open /srv/coco/dloaddir.bas: it is a named pipe, not a file",
            "Cannot write dloaddir.bas in A:\\COCO: it is a named pipe, not a file."},
           {kDiskFull, location::kWriteNameLine,
            "cannot write /srv/coco/dloaddir.bas: No space left on device",
            "Cannot write dloaddir.bas in A:\\COCO: No space left on device."},
           {kAlreadyOpen, location::kOpenDloaddirProgram, "", ""},
           {kPathAccessError, location::kOpenServedFile,
            "cannot open /srv/coco/GAME.BAS: it is a named pipe, not a file", ""},
       }) {
    FreshHandler();
    Settings().served_directory = "A:\\COCO";
    Settings().port_number = c.port;
    RunFailingStep(c.number, 1, c.location, c.detail);
    // A hint longer than a row runs on into the next; "|" stands between
    // two lines of their own.
    const std::string hint = RowText(3).empty()       ? RowText(2)
                             : RowText(2).size() < 80 ? RowText(2) + "|" + RowText(3)
                                                      : Screen().RowText(2) + RowText(3);
    EXPECT_EQ(hint, c.hint) << c.detail;
  }
}

}  // namespace
}  // namespace coco
