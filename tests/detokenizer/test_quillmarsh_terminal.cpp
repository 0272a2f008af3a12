// quillmarsh as a user runs it: in a real 80x25 terminal, and with its
// output going to files instead of a terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/basic/program_bytes.h"
#include "tests/support/served_images.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace coco {
namespace {

using coco::testing::ProgramFile;
using coco::testing::ShellQuote;
using coco::testing::TempDir;
using coco::testing::TmuxSession;

std::string Quillmarsh() {
  const char* path = std::getenv("QUILLMARSH");
  return path ? path : "quillmarsh";
}

// The command for a terminal session: quillmarsh, then its exit status
// written to the file "status". The status comes from that file, not from
// tmux: tmux 3.3 now and then never reaps the pane's process (seen under
// AddressSanitizer, where programs end slowly), leaving the pane without one.
std::string InTerminal(const std::string& arguments) {
  return "/bin/sh -c " +
         ShellQuote(ShellQuote(Quillmarsh()) + " " + arguments + "; echo $? >status");
}

std::optional<int> WaitForStatus(const TempDir& directory) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string status = std::filesystem::exists(directory.path() / "status")
                                   ? directory.Read("status")
                                   : std::string();
    if (!status.empty() && status.back() == '\n') return std::stoi(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::string TrimmedRow(const TmuxSession& session, int row) {
  std::string text = session.Row(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The screen rows from the one that holds `first` on. The last screen stays
// in the terminal after the program ends, but the terminal's own line below
// it may have scrolled it up, so rows are found by their text.
std::vector<std::string> RowsFrom(const TmuxSession& session, const std::string& first, int count) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) {
    if (rows.empty() && TrimmedRow(session, row) != first) continue;
    rows.push_back(TrimmedRow(session, row));
    if (static_cast<int>(rows.size()) == count) break;
  }
  return rows;
}

const std::string kProgram = ProgramFile({{10, "\x87 \"HI\""}, {20, "\x81\xA5 10"}});

TEST(QuillmarshTerminal, ListsOnTheScreenAndInTheFile) {
  TempDir directory;
  directory.Write("PROG.BAS", kProgram);
  TmuxSession session(InTerminal("prog.bas"), directory.path());
  ASSERT_EQ(WaitForStatus(directory), 0);
  const std::string status = "Translating 'prog.bas' to ASCII.  Output will be in 'prog.trn'";
  EXPECT_EQ(RowsFrom(session, status, 5),
            (std::vector<std::string>{status, "Approximate source file size is 21 bytes.",
                                      " 10  PRINT  \"HI\"", " 20  GO TO  10", ""}));
  EXPECT_EQ(directory.Read("prog.trn"), " 10  PRINT  \"HI\"\r\n 20  GO TO  10\r\n");
}

TEST(QuillmarshTerminal, AsksForTheName) {
  TempDir directory;
  directory.Write("PROG.bas", kProgram);
  TmuxSession session(InTerminal("--coco"), directory.path());
  ASSERT_TRUE(session.WaitForText("File to translate: ?"));
  EXPECT_EQ(TrimmedRow(session, 1), std::string(19, ' ') + "Quillmarsh");
  session.Type("PROG");
  session.Press("Enter");
  ASSERT_EQ(WaitForStatus(directory), 0);
  EXPECT_EQ(RowsFrom(session, "10 PRINT \"HI\"", 2),
            (std::vector<std::string>{"10 PRINT \"HI\"", "20 GOTO 10"}));
  EXPECT_EQ(directory.Read("PROG.trn"), "10 PRINT \"HI\"\r20 GOTO 10\r");
}

// A terminal that cannot place the cursor gets plain lines, as a file does:
// the prompt, the listing, nothing drawn at screen places.
TEST(QuillmarshTerminal, ADumbTerminalGetsPlainLines) {
  TempDir directory;
  directory.Write("PROG.bas", kProgram);
  TmuxSession session(InTerminal(""), directory.path(), {{"TERM", "dumb"}});
  ASSERT_TRUE(session.WaitForText("File to translate: ?"));
  EXPECT_EQ(TrimmedRow(session, 1), "File to translate: ?");
  session.Type("PROG");
  session.Press("Enter");
  ASSERT_EQ(WaitForStatus(directory), 0);
  EXPECT_EQ(RowsFrom(session, "File to translate: ? PROG", 3),
            (std::vector<std::string>{"File to translate: ? PROG", " 10  PRINT  \"HI\"",
                                      " 20  GO TO  10"}));
  EXPECT_EQ(directory.Read("PROG.trn"), " 10  PRINT  \"HI\"\r\n 20  GO TO  10\r\n");
}

// été.bas typed on a UTF-8 terminal reaches the program as code page 437
// bytes; it finds the file that the command line finds by the same name.
TEST(QuillmarshTerminal, ANameTypedInUtf8FindsItsFile) {
  TempDir directory;
  directory.Write("\xC3\xA9t\xC3\xA9.bas", kProgram);
  TmuxSession session(InTerminal(""), directory.path());
  ASSERT_TRUE(session.WaitForText("File to translate: ?"));
  session.Type("\xC3\xA9t\xC3\xA9.bas");
  session.Press("Enter");
  ASSERT_EQ(WaitForStatus(directory), 0);
  EXPECT_TRUE(session.WaitForText("Translating '\xC3\xA9t\xC3\xA9.bas' to ASCII."));
  EXPECT_EQ(directory.Read("\xC3\xA9t\xC3\xA9.trn"), " 10  PRINT  \"HI\"\r\n 20  GO TO  10\r\n");
}

// Output to files, not a terminal: the shell runs it, with no tmux between.
int RunPlain(const TempDir& directory, const std::string& tail) {
  const std::string command = "cd " + ShellQuote(directory.path().string()) + " && " +
                              ShellQuote(Quillmarsh()) + " " + tail + " <" +
                              "/dev/null >lines 2>messages";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QuillmarshPlain, ListingLinesToStandardOutputMessagesToStandardError) {
  TempDir directory;
  directory.Write("PROG.bas", kProgram);
  EXPECT_EQ(RunPlain(directory, "PROG OUT.TXT"), 0);
  EXPECT_EQ(directory.Read("lines"), " 10  PRINT  \"HI\"\n 20  GO TO  10\n");
  EXPECT_EQ(directory.Read("messages"), "");
  EXPECT_EQ(directory.Read("OUT.TXT"), " 10  PRINT  \"HI\"\r\n 20  GO TO  10\r\n");

  EXPECT_EQ(RunPlain(directory, "GONE"), 1);
  EXPECT_EQ(directory.Read("lines"), "");
  EXPECT_EQ(directory.Read("messages"), "Can't find GONE.bas\n");
}

// Output that cannot be written ends the run with the error and the host's
// reason, and the older listing file stays; a reader that stops early is
// no error.
TEST(QuillmarshPlain, OutputThatCannotBeWritten) {
  struct Case {
    const char* what;
    std::string command;  // run in the directory
    int status;
    std::vector<std::string> messages;
    const char* listing;
  };
  const std::string q = ShellQuote(Quillmarsh());
  const std::string kNewListing = " 10  PRINT  \"HI\"\r\n 20  GO TO  10\r\n";
  const std::vector<Case> cases = {
      {"listing to a full device",
       q + " PROG OUT.TXT </dev/null >/dev/full 2>messages",
       1,
       {"Error 61  at pgm-ctr: 3150 \n",
        "quillmarsh: cannot write standard output: No space left on device\n"},
       "the old listing"},
      {"messages to a full device",
       q + " GONE </dev/null >lines 2>/dev/full",
       1,
       {},
       "the old listing"},
      {"help to a full device",
       q + " --help >/dev/full 2>messages",
       1,
       {"quillmarsh: cannot write standard output: No space left on device\n"},
       "the old listing"},
      {"a reader that stops at once",
       "{ " + q +
           " PROG OUT.TXT </dev/null 2>messages; echo $? >status; } | true; exit $(cat status)",
       0,
       {},
       kNewListing.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir directory;
    directory.Write("PROG.bas", kProgram);
    directory.Write("OUT.TXT", "the old listing");
    const std::string command = "cd " + ShellQuote(directory.path().string()) + " && " + c.command;
    const int status = std::system(("/bin/sh -c " + ShellQuote(command)).c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
    std::string expected;
    for (const std::string& line : c.messages) expected += line;
    if (std::filesystem::exists(directory.path() / "messages")) {
      EXPECT_EQ(directory.Read("messages"), expected);
    }
    EXPECT_EQ(directory.Read("OUT.TXT"), c.listing);
  }
}

// A program inside a disk or cassette image lists as the same program in a
// host file does; a listing file that would go into the image is refused as
// written to a write-protected disk, and the image stays as it was.
TEST(QuillmarshImages, ListsProgramsInsideImagesAndNeverWritesIntoOne) {
  TempDir directory;
  directory.Write("HOST.BAS", coco::testing::ImageProgramFile());
  directory.Write("GAMES.DSK", coco::testing::GamesDisk());
  directory.Write("TAPES.CAS", coco::testing::GamesTape());
  ASSERT_EQ(RunPlain(directory, "HOST.BAS host.txt"), 0);
  const std::string listing = directory.Read("host.txt");
  const std::string drive_a =
      "COCO_DRIVE_A=" + ShellQuote((directory.path() / "GAMES.DSK").string());
  struct Row {
    std::string tail;
    std::string output;  // "" when the run fails
  };
  const Row rows[] = {
      {drive_a + " " + ShellQuote(Quillmarsh()) + " A:GAME.BAS game.txt", "game.txt"},
      {ShellQuote(Quillmarsh()) + " GAMES.DSK/game.bas disk.txt", "disk.txt"},
      {ShellQuote(Quillmarsh()) + " TAPES.CAS/GAME tape.txt", "tape.txt"},
      {drive_a + " " + ShellQuote(Quillmarsh()) + " A:GAME.BAS", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    const std::string command = "cd " + ShellQuote(directory.path().string()) + " && " + row.tail +
                                " </dev/null >lines 2>messages";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (row.output.empty()) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(directory.Read("messages").find("Error 70 "), std::string::npos)
          << directory.Read("messages");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << directory.Read("messages");
      EXPECT_EQ(directory.Read(row.output), listing);
    }
  }
  EXPECT_EQ(directory.Read("GAMES.DSK"), coco::testing::GamesDisk());
  EXPECT_EQ(directory.Read("TAPES.CAS"), coco::testing::GamesTape());
}

}  // namespace
}  // namespace coco
