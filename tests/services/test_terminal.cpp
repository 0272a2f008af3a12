// The console on a real terminal (tmux at 80x25): glyphs, keys, the error
// report, and the last screen left in view after the program ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"

namespace coco {
namespace {

using testing::Trimmed;

using testing::TempDir;
using testing::TmuxSession;

std::string ProbeCommand(const std::string& arguments = "") {
  const char* programs = std::getenv("COCO_TEST_PROGRAMS");
  return testing::ShellQuote(std::string(programs ? programs : ".") + "/console_probe") + " " +
         arguments;
}

std::string RowOf(const TmuxSession& session, int row) {
  return Trimmed(session.Row(row));
}

// The screen for a failure message.
std::string Dump(const TmuxSession& session) {
  std::string dump;
  for (const std::string& row : session.Screen()) dump += "|" + Trimmed(row) + "\n";
  return dump;
}

constexpr char kGlyphRow[] = "☺░╔═╗éα⌂";

void ExpectProbeScreen(const TmuxSession& session) {
  EXPECT_EQ(RowOf(session, 2), "    Console probe");
  EXPECT_EQ(RowOf(session, 4), kGlyphRow);
  EXPECT_EQ(RowOf(session, 25), "row 25 stays");
}

TEST(Terminal, DrawsGlyphsReadsKeysAndLeavesTheLastScreen) {
  TempDir directory;
  TmuxSession session(ProbeCommand(), directory.path());
  ASSERT_TRUE(session.WaitForText("Answer? "));
  ExpectProbeScreen(session);
  EXPECT_EQ(session.Cursor(), std::make_pair(6, 9));

  session.Type("hix");
  session.Press("BSpace");
  session.Type("o");
  session.Press("Enter");
  ASSERT_TRUE(session.WaitForText("Field: [hio]"));
  session.Press("Escape");
  ASSERT_TRUE(session.WaitForText("Key 27"));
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
  session.SendBytes("\xc3\xa5");  // U+00E5, Alt-E from an 8-bit meta terminal
  ASSERT_EQ(session.WaitForExit(), 1) << Dump(session);
  ExpectProbeScreen(session);
  EXPECT_EQ(RowOf(session, 8), "Key 0  18");
  EXPECT_EQ(RowOf(session, 10), "Error 53  at pgm-ctr: 4321");
}

TEST(Terminal, CtrlCEndsTheProgramAndRestoresTheTerminal) {
  TempDir directory;
  TmuxSession session(ProbeCommand(), directory.path());
  ASSERT_TRUE(session.WaitForText("Answer? "));
  session.Press("C-c");
  ASSERT_EQ(session.WaitForExit(), 128 + 2) << Dump(session);
  ExpectProbeScreen(session);
}

TEST(Terminal, ATooSmallTerminalGetsAMessageFirst) {
  TempDir directory;
  TmuxSession session(ProbeCommand(), directory.path(), {}, 60, 20);
  ASSERT_EQ(session.WaitForExit(), 1);
  std::string screen;
  for (const std::string& row : session.Screen()) screen += row;
  EXPECT_NE(screen.find("console_probe: the terminal is 60 columns by 20 rows; it needs at least "
                        "80 columns by 25 rows"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Console probe"), std::string::npos);
}

}  // namespace
}  // namespace coco
