// The console on a real terminal (tmux at 80x25): glyphs, keys, the error
// report, and the last screen left in view after the program ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"

namespace coco {
namespace {

using testing::Trimmed;

using testing::TempDir;
using testing::TmuxSession;

// Only the program path is quoted. The arguments reach the shell as they are, so a caller must
// quote what the shell should not split.
std::string ProbeCommand(const std::string& arguments = "") {
  // The variable may be unset, and a std::string must not be built from a null pointer, so the
  // current directory stands in.
  const char* programs = std::getenv("COCO_TEST_PROGRAMS");
  return testing::ShellQuote(std::string(programs ? programs : ".") + "/console_probe") + " " +
         arguments;
}

std::string RowOf(const TmuxSession& session, int row) {
  return Trimmed(session.Row(row));
}

// The screen for a failure message.
std::string Dump(const TmuxSession& session) {
  // The bar before each row keeps leading blanks visible in the message.
  std::string dump;
  for (const std::string& row : session.Screen()) dump += "|" + Trimmed(row) + "\n";
  return dump;
}

constexpr char kGlyphRow[] = "☺░╔═╗éα⌂";

// These rows must read the same while the probe waits for input and after it has ended, so the
// tests call this on both sides of the exit.
void ExpectProbeScreen(const TmuxSession& session) {
  EXPECT_EQ(RowOf(session, 2), "    Console probe");
  EXPECT_EQ(RowOf(session, 4), kGlyphRow);
  EXPECT_EQ(RowOf(session, 25), "row 25 stays");
}

// Each step waits for the text that the one before it brings up, so no key is sent before the
// probe has got that far.
TEST(Terminal, DrawsGlyphsReadsKeysAndLeavesTheLastScreen) {
  TempDir directory;
  TmuxSession session(ProbeCommand(), directory.path());
  ASSERT_TRUE(session.WaitForText("Answer? "));
  ExpectProbeScreen(session);
  // The pair is row, then column: "Answer? " takes columns 1 to 8 of row 6, which leaves the
  // cursor on 9.
  EXPECT_EQ(session.Cursor(), std::make_pair(6, 9));

  // The backspace takes back the "x", so the field holds "hio" and not "hixo".
  session.Type("hix");
  session.Press("BSpace");
  session.Type("o");
  session.Press("Enter");
  ASSERT_TRUE(session.WaitForText("Field: [hio]"));
  // A terminal sends Alt as an Escape before the key. Waiting for "Key 27" keeps this Escape from
  // being read together with the next key.
  session.Press("Escape");
  ASSERT_TRUE(session.WaitForText("Key 27"));
  // A key without a character reports 0 and then its scan code, 75 for the left arrow.
  session.Press("Left");
  ASSERT_TRUE(session.WaitForText("Key 0  75"));
  session.Press("M-e");
  ASSERT_EQ(session.WaitForExit(), 0) << Dump(session);

  ExpectProbeScreen(session);
  EXPECT_EQ(RowOf(session, 6), "Answer? hio");
  EXPECT_EQ(RowOf(session, 10), "Key 0  18");
  EXPECT_EQ(RowOf(session, 11), "Bye");
}

TEST(Terminal, MetaAltEAndTheErrorReportStayAfterTheEnd) {
  TempDir directory;
  TmuxSession session(ProbeCommand("fail"), directory.path());
  ASSERT_TRUE(session.WaitForText("Answer? "));
  session.Press("Enter");
  // An 8-bit meta terminal adds 0x80 to the letter: "e" is 0x65, which gives 0xE5, sent here as
  // its two UTF-8 bytes.
  session.SendBytes("\xc3\xa5");  // U+00E5, Alt-E from an 8-bit meta terminal
  ASSERT_EQ(session.WaitForExit(), 1) << Dump(session);
  ExpectProbeScreen(session);
  // This is the only key after the answer, so its report is on row 8, not on row 10 as in the test
  // above.
  EXPECT_EQ(RowOf(session, 8), "Key 0  18");
  EXPECT_EQ(RowOf(session, 10), "Error 53  at pgm-ctr: 4321");
}

TEST(Terminal, CtrlCEndsTheProgramAndRestoresTheTerminal) {
  TempDir directory;
  TmuxSession session(ProbeCommand(), directory.path());
  ASSERT_TRUE(session.WaitForText("Answer? "));
  session.Press("C-c");
  // A program ended by a signal conventionally has status 128 plus the signal number, and the
  // interrupt signal is 2.
  ASSERT_EQ(session.WaitForExit(), 128 + 2) << Dump(session);
  ExpectProbeScreen(session);
}

// Terminals that cannot show the screen get one line and status 1 before
// anything is drawn.
TEST(Terminal, UnusableTerminalsGetAMessageFirst) {
  struct Case {
    std::map<std::string, std::string> environment;
    int columns;
    int rows;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{},
            60,
            20,
            "console_probe: the terminal is 60 columns by 20 rows; it needs at least 80 columns "
            "by 25 rows"},
           {{{"TERM", "dumb"}},
            80,
            25,
            "console_probe: needs a terminal that can place the cursor: TERM=dumb cannot"},
           {{{"TERM", "no-such-terminal"}},
            80,
            25,
            "console_probe: needs a terminal of a known type: TERM=no-such-terminal has no "
            "description here"},
       }) {
    TempDir directory;
    TmuxSession session(ProbeCommand(), directory.path(), c.environment, c.columns, c.rows);
    ASSERT_EQ(session.WaitForExit(), 1) << c.message;
    std::string screen;
    // The terminal breaks a long message at its width, so the rows are joined with nothing between
    // them: at 60 columns the first message breaks inside "needs". A break at a blank would lose
    // that blank to the trimming.
    for (const std::string& row : session.Screen()) screen += Trimmed(row);
    EXPECT_EQ(screen, c.message);
  }
}

// The live screen and the last screen show the same glyphs in every locale;
// those that name ASCII alone get UTF-8.
TEST(Terminal, LocalesWithoutACharacterSetShowEveryGlyph) {
  // LC_ALL overrules LC_CTYPE, which overrules LANG. The cases about LANG therefore empty the
  // other two.
  for (const std::map<std::string, std::string>& locale :
       std::vector<std::map<std::string, std::string>>{
           {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}},
           {{"LC_ALL", "C"}},
           {{"LANG", "POSIX"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}},
       }) {
    // The map is sorted by name and LANG comes before LC_ALL, so the first entry is the one that
    // has a value.
    const std::string what = locale.begin()->first + "=" + locale.begin()->second;
    TempDir directory;
    TmuxSession session(ProbeCommand(), directory.path(), locale);
    ASSERT_TRUE(session.WaitForText("Answer? ")) << what;
    EXPECT_EQ(RowOf(session, 4), kGlyphRow) << what << ": the live screen";
    // An empty answer is enough here, and Alt-E then ends the probe.
    session.Press("Enter");
    session.Press("M-e");
    ASSERT_EQ(session.WaitForExit(), 0) << what << "\n" << Dump(session);
    EXPECT_EQ(RowOf(session, 4), kGlyphRow) << what << ": the last screen";
  }
}

}  // namespace
}  // namespace coco
