// The screen model's writing, wrapping, scrolling and print-zone rules.
#include "services/console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace coco {
namespace {

// Rows 1 to 25 start as "A", "B", ... "Y" in column 1, so scrolling shows.
ScreenModel MarkedScreen() {
  ScreenModel screen;
  // Row 24 gets "X" and row 25 gets "Y". After one scroll of rows 1 to 24, row 1 reads "B" and row
  // 23 reads "X", while row 25 must still read "Y".
  for (int row = 1; row <= 25; ++row) screen.Put(row, 1, static_cast<unsigned char>('A' + row - 1));
  return screen;
}

// Rows and columns count from 1. Only as many columns as the text is long are compared, so a blank
// at the end of an expected text also proves that the write stopped there.
struct Cell {
  int row;
  int column;
  std::string text;  // expected from (row, column) on
};

// The cursor is put at (row, column) before the action runs, and the end fields are where it must
// stand afterwards. A case with no cells checks the cursor alone.
struct WriteCase {
  const char* name;
  int row;
  int column;
  std::function<void(ScreenModel&)> action;
  int end_row;
  int end_column;
  std::vector<Cell> cells;
};

// A text of up to 80 bytes that does not fit in the rest of its row moves down whole: from column
// 70 only 11 columns are left, so 20 bytes start in row 2 and end with the cursor on column 21. A
// longer text starts where the cursor is: 90 bytes from column 50 put 31 on row 1 and 59 on row 2,
// cursor on column 60.
TEST(ScreenModel, WritesWrapsScrollsAndKeepsRow25) {
  const std::string twenty(20, 'x');
  // The change of letter after 80 bytes shows where the row broke and that no byte was lost there.
  const std::string ninety = std::string(80, 'a') + std::string(10, 'b');
  // Some actions hold references to the two texts above, so the cases must not outlive them.
  const std::vector<WriteCase> cases = {
      {"a text that does not fit moves to the next row",
       1,
       70,
       [&](ScreenModel& s) { s.Write(twenty); },
       2,
       21,
       {{1, 70, std::string(11, ' ')}, {2, 1, twenty}}},
      {"a text that ends in column 80 leaves the cursor on the next row",
       1,
       61,
       [&](ScreenModel& s) { s.Write(twenty); },
       2,
       1,
       {{1, 60, " " + twenty}, {2, 2, std::string(79, ' ')}}},
      {"a text of 90 wraps from column 1",
       1,
       1,
       [&](ScreenModel& s) { s.Write(ninety); },
       2,
       11,
       {{1, 1, std::string(80, 'a')}, {2, 1, "bbbbbbbbbb "}}},
      {"a text longer than 80 is never moved",
       1,
       50,
       [&](ScreenModel& s) { s.Write(ninety); },
       2,
       60,
       {{1, 49, " " + std::string(31, 'a')}, {2, 1, std::string(49, 'a') + "bbbbbbbbbb "}}},
      {"80 bytes away from column 1 take the next row whole",
       1,
       2,
       [](ScreenModel& s) { s.Write(std::string(80, 'z')); },
       3,
       1,
       {{1, 2, std::string(79, ' ')}, {2, 1, std::string(80, 'z')}}},
      {"control codes are stored, not acted on",
       3,
       5,
       [](ScreenModel& s) { s.Write(std::string("\r\n\a\0\x1b", 5)); },
       3,
       10,
       {{3, 5, std::string("\r\n\a\0\x1b", 5)}}},
      {"a line end from row 23 moves down",
       23,
       40,
       [](ScreenModel& s) { s.LineEnd(); },
       24,
       1,
       {{1, 1, "A"}, {24, 1, "X"}}},
      {"a line end on row 24 scrolls rows 1 to 24 only",
       24,
       40,
       [](ScreenModel& s) { s.LineEnd(); },
       24,
       1,
       {{1, 1, "B"}, {23, 1, "X"}, {24, 1, std::string(80, ' ')}, {25, 1, "Y"}}},
      {"a line end on row 25 scrolls rows 1 to 24 and returns to row 24",
       25,
       40,
       [](ScreenModel& s) { s.LineEnd(); },
       24,
       1,
       {{1, 1, "B"}, {24, 1, " "}, {25, 1, "Y"}}},
      {"column 80 of row 25 keeps its byte; rows 1 to 24 scroll",
       25,
       80,
       [](ScreenModel& s) { s.Write("#"); },
       24,
       1,
       {{1, 1, "B"}, {25, 1, "Y"}, {25, 80, "#"}}},
      {"a long text at row 24 scrolls once per row it fills",
       24,
       1,
       [](ScreenModel& s) { s.Write(std::string(160, 'q')); },
       24,
       1,
       {{1, 1, "C"},
        {22, 1, std::string(80, 'q')},
        {23, 1, std::string(80, 'q')},
        {24, 1, std::string(80, ' ')},
        {25, 1, "Y"}}},
      {"zones: column 1 to 15", 5, 1, [](ScreenModel& s) { s.NextZone(); }, 5, 15, {}},
      {"zones: column 14 to 15", 5, 14, [](ScreenModel& s) { s.NextZone(); }, 5, 15, {}},
      {"zones: column 56 to 57", 5, 56, [](ScreenModel& s) { s.NextZone(); }, 5, 57, {}},
      {"zones: column 43 to 57, writing blanks",
       5,
       43,
       [](ScreenModel& s) {
         // Zones start 14 columns apart, so 43 + 14 = 57. The stars fill that zone first, as
         // blanks on an untouched row would prove nothing.
         s.Write(std::string(14, '*'));
         // The stars left the cursor on column 57, from where the zone step would be a line end.
         s.SetCursor(5, 43);
         s.NextZone();
       },
       5,
       57,
       {{5, 43, std::string(14, ' ')}}},
      {"zones: from column 57 the next zone would not fit: a line end",
       5,
       57,
       [](ScreenModel& s) { s.NextZone(); },
       6,
       1,
       {}},
      {"zones: from column 60 a line end", 5, 60, [](ScreenModel& s) { s.NextZone(); }, 6, 1, {}},
      {"zones: a line end on row 24 scrolls",
       24,
       71,
       [](ScreenModel& s) { s.NextZone(); },
       24,
       1,
       {{1, 1, "B"}}},
  };
  for (const auto& c : cases) {
    // Each case gets its own marked screen, since a scroll in one would shift the letters the next
    // one expects.
    ScreenModel screen = MarkedScreen();
    screen.SetCursor(c.row, c.column);
    c.action(screen);
    EXPECT_EQ(screen.row(), c.end_row) << c.name;
    EXPECT_EQ(screen.column(), c.end_column) << c.name;
    for (const auto& cell : c.cells) {
      // The row text counts from 0, hence the column less 1.
      EXPECT_EQ(screen.RowText(cell.row).substr(cell.column - 1, cell.text.size()), cell.text)
          << c.name << ", row " << cell.row;
    }
  }
}

TEST(ScreenModel, ClearBlanksEveryRowAndHomesTheCursor) {
  ScreenModel screen = MarkedScreen();
  // The far corner is the start, so that both the row and the column have to change.
  screen.SetCursor(25, 80);
  screen.Clear();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.RowText(row), std::string(80, ' '));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
}

// A line end from row 23 only moves down to row 24 and counts nothing. The next one scrolls from
// row 24, and the last scrolls from row 25, which makes 2.
TEST(ScreenModel, CountsScrolls) {
  ScreenModel screen;
  screen.SetCursor(23, 1);
  screen.LineEnd();
  EXPECT_EQ(screen.scroll_count(), 0);
  screen.LineEnd();
  screen.SetCursor(25, 1);
  screen.LineEnd();
  EXPECT_EQ(screen.scroll_count(), 2);
}

}  // namespace
}  // namespace coco
