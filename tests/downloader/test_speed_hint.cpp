// The speed hint on the headless console: shown when the count of framing
// errors grows, at row 21, without moving the cursor.
#include "downloader/speed_hint.h"

#include <gtest/gtest.h>

#include <string>

#include "downloader/state.h"
#include "services/console/console.h"
#include "services/console/screen.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

std::string Row(int row) {
  return testing::Trimmed(Screen().RowText(row));
}

TEST(SpeedHintTest, ShownWhenTheCountGrowsAndLeavesTheCursorAlone) {
  UseHeadlessConsole();
  ResetDownloaderStateForTesting();
  Settings().speed = "4800";
  ClearScreen();
  MoveCursor(17, 1);
  const std::string hint = "         The CoCo seems to use another speed than 4800 baud";

  SpeedHint speed_hint;
  speed_hint.Update(0);
  EXPECT_EQ(Row(21), "") << "no errors, no hint";
  speed_hint.Update(3);
  EXPECT_EQ(Row(21), hint);
  EXPECT_EQ(CursorRow(), 17);
  EXPECT_EQ(CursorColumn(), 1);

  // Cleared with the transfer rows, it stays away until more errors come.
  MoveCursor(21, 1);
  PrintText(std::string(79, ' '));
  MoveCursor(17, 1);
  speed_hint.Update(3);
  EXPECT_EQ(Row(21), "");
  speed_hint.Update(4);
  EXPECT_EQ(Row(21), hint);
  ResetDownloaderStateForTesting();
}

}  // namespace
}  // namespace coco
