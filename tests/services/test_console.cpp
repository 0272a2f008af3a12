// The console without a terminal: cursor errors, numbers, keys, the answer
// line editor and its fields, the bell's pause, the keyboard descriptor.
#include "services/console/console.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "services/clock.h"
#include "services/console/screen.h"
#include "services/errors.h"

namespace coco {
namespace {

using std::nullopt;

// Every test starts on a headless console. TearDown takes the clock away again because a FakeClock
// is a local of the test body: once the body has ended, no later test may reach it through
// UseClock.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHeadlessConsole(); }
  void TearDown() override { UseClock(nullptr); }

  // The first field of the answer that `keys` type.
  static Text AnswerTo(const Text& keys) {
    // The keys are queued first because nothing can type once ReadAnswerLine runs. They must hold
    // a "\r": an answer that runs out of keys throws ProgramEnd instead of returning.
    PushKeys(keys);
    ReadAnswerLine("", false, true);
    return NextAnswerField();
  }
};

std::string Cells(int row, int column, std::size_t count) {
  // Rows and columns count from 1 but the text from 0, so column 79 with count 2 takes offsets 78
  // and 79.
  return Screen().RowText(row).substr(column - 1, count);
}

bool Readable(int fd) {
  pollfd polled{fd, POLLIN, 0};
  // A timeout of 0 makes poll report the present state without waiting. Not ready (0) and failure
  // (-1) both read as false.
  return poll(&polled, 1, 0) == 1;
}

TEST_F(ConsoleTest, MoveCursorChecksBothCoordinatesBeforeMoving) {
  struct Case {
    std::optional<long> row, column;
  };
  // The case {5, 81} matters most: a move that stored the row before it checked the column would
  // leave the cursor on row 5. The nullopt cases show that one bad coordinate is enough when the
  // other is left out.
  for (const Case& c : std::vector<Case>{{26, 1},
                                         {0, 1},
                                         {-1, 1},
                                         {1, 81},
                                         {1, 0},
                                         {26, nullopt},
                                         {nullopt, 81},
                                         {5, 81},
                                         {0, 5}}) {
    // Set anew for each case, so finding 10,20 afterwards proves that the failed call moved
    // neither coordinate.
    MoveCursor(10, 20);
    try {
      MoveCursor(c.row, c.column);
      ADD_FAILURE() << "no error for " << c.row.value_or(-99) << "," << c.column.value_or(-99);
    } catch (const HostError& error) {
      EXPECT_EQ(error.number(), kIllegalArgument);
    }
    EXPECT_EQ(CursorRow(), 10);
    EXPECT_EQ(CursorColumn(), 20);
  }
  // Row 25 and column 80 are the last ones accepted. A missing coordinate keeps its value, here
  // the column 20 left by the loop.
  MoveCursor(25, nullopt);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 20);
  MoveCursor(nullopt, 80);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 80);
}

TEST_F(ConsoleTest, PrintNumberAddsOneBlank) {
  PrintNumber(3);
  PrintNumber(-3);
  PrintNumber(24);
  // The numbers take 3 + 3 + 4 cells: " 3 ", "-3 " and " 24 ". A sign or a blank comes before the
  // digits and one blank after, so the cursor stops in column 11.
  EXPECT_EQ(Cells(1, 1, 12), " 3 -3  24   ");
  EXPECT_EQ(CursorColumn(), 11);
}

TEST_F(ConsoleTest, ReadKeyNeverWaitsAndGivesExtendedKeysAsTwoBytes) {
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ReadKey(), "");
  PushExtendedKey(kAltEScanCode);
  PushKeys("x");
  EXPECT_TRUE(KeyWaiting());
  // The length is given because a text built from the bare literal would end at its leading zero
  // byte. One ReadKey takes both bytes of the extended key.
  EXPECT_EQ(ReadKey(), std::string("\0\x12", 2));
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKey(), "x");
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ReadKey(), "");
}

TEST_F(ConsoleTest, AnswerFieldRules) {
  struct Case {
    Text keys;
    Text field;
  };
  // Blanks, tabs and line feeds before a field are skipped, but blanks after a bare one are kept.
  // A backspace on an empty line does nothing, and Escape drops all that was typed. That literal
  // is split because "\x1bD" would read as a single hex escape.
  for (const Case& c : std::vector<Case>{
           {"  C:\\COCO  \r", "C:\\COCO  "},
           {"1,2\r", "1"},
           {"\"A,B\"\r", "A,B"},
           {"\r", ""},
           {"\"AB\r", "AB"},
           {"\t\n X\r", "X"},
           {"  \"Q\"  ,R\r", "Q"},
           {",X\r", ""},
           {"AB\bC\r", "AC"},
           {"\b\bA\r", "A"},
           {"ABC\x1b"
            "D\r",
            "D"},
       }) {
    EXPECT_EQ(AnswerTo(c.keys), c.field) << c.keys;
  }
}

TEST_F(ConsoleTest, FieldsFollowOneAnother) {
  // The closing quote ends the field, so D starts the next one without a comma. Reading past the
  // last field gives empty texts, not an error.
  PushKeys("A, B ,\"C\" D\r");
  ReadAnswerLine("", false, false);
  EXPECT_EQ(NextAnswerField(), "A");
  EXPECT_EQ(NextAnswerField(), "B ");
  EXPECT_EQ(NextAnswerField(), "C");
  EXPECT_EQ(NextAnswerField(), "D");
  EXPECT_EQ(NextAnswerField(), "");
  EXPECT_EQ(NextAnswerField(), "");
}

TEST_F(ConsoleTest, AnswerKeepsTheFirst255Characters) {
  // The Enter comes after 45 ignored keys and must still end the line.
  PushKeys(std::string(300, 'k') + "\r");
  ReadAnswerLine("", false, false);
  EXPECT_EQ(NextAnswerField(), std::string(255, 'k'));
  // The ignored keys are not echoed either: 255 = 3 rows and 15 columns.
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 16);
}

TEST_F(ConsoleTest, AnswerEchoesAndErasesAtTheCursor) {
  PrintText("Name");
  PushKeys("AB");
  PushExtendedKey(75);  // left arrow
  PushExtendedKey(72);  // up arrow: no character
  PushKeys("C\r");
  // The second argument adds "? " after the prompt. Left arrow erases B and up arrow adds nothing,
  // so "Name", ": ", "? " and "AC" fill ten cells.
  ReadAnswerLine(": ", true, false);
  EXPECT_EQ(NextAnswerField(), "AC");
  EXPECT_EQ(Cells(1, 1, 12), "Name: ? AC  ");
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 11);

  PushKeys("xy\r");
  // The third argument decides where Enter leaves the cursor: false kept it behind the first
  // answer, true takes it to the start of the next row.
  ReadAnswerLine("", false, true);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, ErasingFollowsTheEchoAcrossRowsAndScrolls) {
  // X and Y end row 24; Y in column 80 scrolls, Z goes to row 24.
  MoveCursor(24, 79);
  // After the scroll X and Y stand in row 23, so the three erasures must go back from row 24 to
  // column 79 of row 23. W is written there and the cursor ends in column 80.
  PushKeys("XYZ\b\b\bW\r");
  ReadAnswerLine("", false, false);
  EXPECT_EQ(NextAnswerField(), "W");
  EXPECT_EQ(Cells(23, 79, 2), "W ");
  EXPECT_EQ(Cells(24, 1, 1), " ");
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 80);

  // On row 25 the echo scrolls rows 1 to 24 but row 25 stays put.
  MoveCursor(25, 80);
  // Escape takes back both echoed characters and returns the cursor to where the answer began.
  PushKeys("PQ\x1b\r");
  ReadAnswerLine("", false, false);
  EXPECT_EQ(NextAnswerField(), "");
  EXPECT_EQ(Cells(25, 80, 1), " ");
  EXPECT_EQ(Cells(24, 1, 1), " ");
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 80);
}

TEST_F(ConsoleTest, WaitingForAKeyThatCannotComeEndsTheProgram) {
  FakeClock clock;
  UseClock(&clock);
  const MonoTime start = Now();
  // With the fake clock the wait costs no real time: the clock itself is moved to the deadline.
  EXPECT_FALSE(WaitForKey(start + std::chrono::seconds(10)));
  EXPECT_EQ(Now(), start + std::chrono::seconds(10));
  try {
    ReadAnswerLine("", false, true);
    ADD_FAILURE() << "the answer returned without keys";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kEndOfInputStatus);
  }
}

TEST_F(ConsoleTest, KeyboardDescriptorIsReadableWhileKeysWait) {
  const int fd = KeyboardDescriptor();
  EXPECT_FALSE(Readable(fd));
  PushKeys("ab");
  EXPECT_TRUE(Readable(fd));
  // Without a deadline this returns only because keys wait, and it takes none of them: both are
  // still there for the two ReadKey calls.
  EXPECT_TRUE(WaitForKey(nullopt));
  ReadKey();
  EXPECT_TRUE(Readable(fd));
  ReadKey();
  EXPECT_FALSE(Readable(fd));
}

TEST_F(ConsoleTest, BeepReturnsAfterEightTicks) {
  FakeClock clock;
  UseClock(&clock);
  const MonoTime start = Now();
  Beep();
  const double waited = std::chrono::duration<double>(Now() - start).count();
  // EXPECT_NEAR alone would accept exactly seven ticks. With the next check the pause must be
  // above seven and at most nine.
  EXPECT_NEAR(waited, 8 * kTickSeconds, kTickSeconds);
  EXPECT_GT(waited, 7 * kTickSeconds);
}

TEST_F(ConsoleTest, CommandTailDropsLeadingBlanksOnly) {
  SetCommandTail("  PROG.BAS  OUT.TXT ");
  EXPECT_EQ(CommandTail(), "PROG.BAS  OUT.TXT ");
  SetCommandTail("   ");
  EXPECT_EQ(CommandTail(), "");
}

}  // namespace
}  // namespace coco
