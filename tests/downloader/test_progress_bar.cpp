// The progress bar: its text as a table of cases, and its drawing on row 21
// at a bounded rate on a fake clock.
#include "downloader/progress_bar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/console/console.h"
#include "services/console/screen.h"

namespace coco {
namespace {

using namespace std::chrono_literals;

const std::string kFull(1, static_cast<char>(0xDB));
const std::string kShade(1, static_cast<char>(0xB0));

std::string Cells(long filled) {
  std::string cells;
  for (long i = 0; i < 50; ++i) cells += i < filled ? kFull : kShade;
  return cells;
}

TEST(ProgressBarTextTest, CellsPercentageAndTimeLeft) {
  struct Case {
    TransferProgress progress;
    long cells;
    int percent;
    std::string time_left;
  };
  constexpr std::int64_t kTwoMegabytes = 2 * 1024 * 1024;
  for (const Case& c : std::vector<Case>{
           {{0, 1000, 0}, 0, 0, ""},  // no rate measured yet
           {{19, 1000, 80}, 0, 1, "0:13 left"},
           {{20, 1000, 80}, 1, 2, "0:13 left"},
           {{500, 1000, 80}, 25, 50, "0:07 left"},  // 6.25 s, rounded up
           {{999, 1000, 80}, 49, 99, "0:01 left"},
           {{1000, 1000, 80}, 50, 100, "0:00 left"},
           {{1001, 1000, 80}, 50, 100, "0:00 left"},  // an ASCII end's CR
           {{0, 0, 0}, 50, 100, "0:00 left"},         // an empty file
           {{300, 40000, 27}, 0, 0, "24:31 left"},
           {{0, 3599, 1}, 0, 0, "59:59 left"},
           {{0, 3600, 1}, 0, 0, "1:00:00 left"},
           {{0, kTwoMegabytes, 27}, 0, 0, "21:34:33 left"},
           {{0, kTwoMegabytes, 0.5}, 0, 0, "99:59:59 left"},
       }) {
    const TransferProgress& p = c.progress;
    SCOPED_TRACE(std::to_string(p.bytes_sent) + " of " + std::to_string(p.total));
    EXPECT_EQ(FilledCells(p), c.cells);
    EXPECT_EQ(PercentDone(p), c.percent);
    EXPECT_EQ(TimeLeftText(p), c.time_left);
  }
}

TEST(ProgressBarTextTest, TheRowHasAFixedWidthOfCodePageBytes) {
  const std::string percent_and_time = "  0:07 left    ";
  EXPECT_EQ(ProgressBarText({500, 1000, 80}), Cells(25) + "  50%" + percent_and_time);
  EXPECT_EQ(ProgressBarText({0, 1000, 0}), Cells(0) + "   0%" + std::string(15, ' '));
  EXPECT_EQ(ProgressBarText({0, 3600, 1}), Cells(0) + "   0%  1:00:00 left ");
  EXPECT_EQ(ProgressBarText({1000, 1000, 80}).size(), 70u);
}

class ProgressBarDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessConsole();
    UseClock(&clock_);
    ClearScreen();
  }
  void TearDown() override { UseClock(nullptr); }

  static std::string Row21() { return Screen().RowText(21).substr(0, 55); }
  static std::string Bar(long cells, const std::string& percent) {
    return Cells(cells) + " " + percent;
  }

  FakeClock clock_;
};

TEST_F(ProgressBarDrawingTest, RedrawnAtMostEveryQuarterSecondAndFullAtTheEnd) {
  MoveCursor(18, 33);
  ProgressBar bar;
  bar.Start(1000);
  EXPECT_EQ(Row21(), Bar(0, "  0%"));
  clock_.Advance(100ms);
  bar.Update(128);
  EXPECT_EQ(Row21(), Bar(0, "  0%")) << "too soon after the first drawing";
  clock_.Advance(200ms);
  bar.Update(256);
  EXPECT_EQ(Row21(), Bar(12, " 25%"));
  // 256 bytes in 0.3 s: 744 to go take 0.87 s.
  EXPECT_EQ(Screen().RowText(21).substr(57, 9), "0:01 left");
  clock_.Advance(240ms);
  bar.Update(384);
  EXPECT_EQ(Row21(), Bar(12, " 25%"));
  EXPECT_EQ(bar.progress().bytes_sent, 384) << "the state follows every block";
  clock_.Advance(10ms);
  bar.Update(512);
  EXPECT_EQ(Row21(), Bar(25, " 51%"));
  clock_.Advance(1ms);
  bar.Finish();
  EXPECT_EQ(Row21(), Bar(50, "100%"));
  EXPECT_EQ(bar.progress().bytes_sent, 1000);
  EXPECT_DOUBLE_EQ(bar.progress().bytes_per_second, 512 / 0.55);
  // The other texts of the transfer screen go on where the cursor was.
  EXPECT_EQ(CursorRow(), 18);
  EXPECT_EQ(CursorColumn(), 33);
}

// Blocks that come fast and then none: the last state must not wait for a
// block that may be long in coming.
TEST_F(ProgressBarDrawingTest, AStateTooSoonToDrawIsDueOnceTheQuarterSecondIsOver) {
  ProgressBar bar;
  bar.Start(1000);
  EXPECT_EQ(bar.DrawDueAt(), std::nullopt) << "the empty bar is drawn";
  const MonoTime drawn = clock_.Now();
  clock_.Advance(100ms);
  bar.Update(500);
  EXPECT_EQ(Row21(), Bar(0, "  0%"));
  ASSERT_TRUE(bar.DrawDueAt().has_value());
  EXPECT_EQ(*bar.DrawDueAt(), drawn + 250ms);
  clock_.Advance(149ms);
  bar.DrawIfDue();
  EXPECT_EQ(Row21(), Bar(0, "  0%")) << "not yet due";
  clock_.Advance(1ms);
  bar.DrawIfDue();
  EXPECT_EQ(Row21(), Bar(25, " 50%"));
  EXPECT_EQ(bar.DrawDueAt(), std::nullopt);
  // A state drawn at once leaves nothing due.
  clock_.Advance(300ms);
  bar.Update(600);
  EXPECT_EQ(Row21(), Bar(30, " 60%"));
  EXPECT_EQ(bar.DrawDueAt(), std::nullopt);
}

}  // namespace
}  // namespace coco
