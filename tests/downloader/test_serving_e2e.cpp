// Whole DLOADs as a person sees them: the real pendrake in a real 80x25
// terminal (tmux), real files in a temporary served directory, and the
// CoCo played by cocosim's Dload, with the ROM's timing, on a pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basic/list_form.h"
#include "tests/basic/program_bytes.h"
#include "tests/downloader/startup_screen_table.h"
#include "tests/support/byte_fault.h"
#include "tests/support/pendrake_test.h"
#include "tests/support/test_helpers.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

using testing::Trimmed;

using testing::ByteFault;
using testing::BytePattern;

using namespace std::chrono_literals;

using testing::kSucceeded;

// The progress bar's cells as the terminal shows them (UTF-8).
const std::string kFullCell = "\u2588";
// Both cells take three bytes in UTF-8, which is why ReadBar() steps through a row three bytes at
// a time.
const std::string kShadeCell = "\u2591";

std::string Repeated(const std::string& cell, int count) {
  std::string cells;
  for (int i = 0; i < count; ++i) cells += cell;
  return cells;
}

// One reading of the bar on the screen. The other fields are all worked out from `text` by
// ReadBar(), so comparing `text` is enough to tell whether two readings differ.
struct BarShown {
  std::string text;
  int cells = 0;  // full ones of the 50
  int percent = 0;
  std::string time_left;
  bool operator==(const BarShown& other) const { return text == other.text; }
};

// Row 21 read as a progress bar: 50 cells, then the percentage and the time
// left; nothing when the row holds no bar.
std::optional<BarShown> ReadBar(const std::string& row) {
  BarShown bar{row, 0, 0, {}};
  std::size_t at = 0;
  int shades = 0;
  // `at` cannot run past the end of the row: it moves on after a match of three whole bytes, and
  // at the very end substr() gives an empty string, which matches neither cell and ends the
  // search. A full bar leaves `at` at 150.
  for (; bar.cells + shades < 50; at += 3) {
    const std::string cell = row.substr(at, 3);
    // A full cell after a shaded one falls through to the nullopt branch, so a bar with a gap in
    // it is not taken for a bar.
    if (cell == kFullCell && shades == 0) {
      ++bar.cells;
    } else if (cell == kShadeCell) {
      ++shades;
    } else {
      return std::nullopt;
    }
  }
  const std::string rest = row.substr(at);
  const std::size_t percent_sign = rest.find('%');
  if (percent_sign == std::string::npos) return std::nullopt;
  // std::stoi skips the blanks that pad the number, so "  50" gives 50.
  bar.percent = std::stoi(rest.substr(0, percent_sign));
  bar.time_left = Trimmed(rest.substr(percent_sign + 1));
  return bar;
}

class ServingEndToEndTest : public testing::PendrakeTest {
 protected:
  void SetUp() override {
    PendrakeTest::SetUp();
    // LINUX.BAS and DOS.BAS hold the same two lines and differ in their line ends, LF against CR
    // LF, so that the two conversions can be told apart.
    Write("LINUX.BAS", "10 PRINT \"A\"\n20 PRINT \"B\"\n");
    Write("DOS.BAS", "10 PRINT \"A\"\r\n20 PRINT \"B\"\r\n");
    // At 128 bytes a block this makes blocks 0 and 1 full and block 2 with 44 bytes; block 3 is
    // then the end-of-file packet. The faults and aborts below count on these numbers.
    Write("GAME.BIN", BytePattern(300));
    Write("BIG.BIN", BytePattern(40000));
    Write("LONG.BIN", BytePattern(1200));
    Write("EMPTY.BAS", "");
    Write("PROG.BAS", program_);
    // Serving starts with the files already in place; a test that wants a file to appear later
    // writes it itself.
    StartServing();
  }

  // The vector counts from 0 and the screen from 1: row 13 is element 12. Leading blanks stay, as
  // the expected rows include them.
  std::vector<std::string> TrimmedScreen() {
    std::vector<std::string> rows;
    for (const std::string& row : session_->Screen()) rows.push_back(Trimmed(row));
    return rows;
  }

  // Waits until rows 1 to `count` of the screen are `rows`; the screen then.
  std::vector<std::string> AwaitRows(const std::vector<std::string>& rows, std::size_t count,
                                     std::chrono::milliseconds timeout = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> screen = TrimmedScreen();
    while (!std::equal(rows.begin(), rows.begin() + count, screen.begin(), screen.end()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      screen = TrimmedScreen();
    }
    // The last screen read is returned after a timeout too, so the caller has to compare it; a
    // mismatch then shows the rows as they really stood.
    return screen;
  }

  // Initialized with the fixture, hence before SetUp() writes it to PROG.BAS. The expected listing
  // is made from the same bytes.
  const std::string program_ = testing::ProgramFile({{10, "\x87\"HI\""}, {20, "\x81\x80"}});
};

TEST_F(ServingEndToEndTest, TextBinaryAndTokenizedFilesArriveAsTheCocoIsOwed) {
  struct Case {
    std::string name;
    int type;
    int format;
    std::string data;
  };
  const std::optional<std::string> list_text = ListTextOfProgram(program_);
  // The table below dereferences the listing, so the test must stop here if there is none.
  ASSERT_TRUE(list_text.has_value());
  for (const Case& c : std::vector<Case>{
           {"LINUX", 0x00, 0xFF, "10 PRINT \"A\"\r20 PRINT \"B\"\r"},
           // The data ends in LF, not CR: a CR goes after it.
           {"DOS", 0x00, 0xFF, "10 PRINT \"A\"\r\n20 PRINT \"B\"\r\n\r"},
           {"GAME", 0x02, 0x00, BytePattern(300)},
           {"BIG", 0x02, 0x00, BytePattern(40000)},
           {"EMPTY", 0x00, 0xFF, ""},
           {"PROG", 0x00, 0xFF, *list_text},
       }) {
    SCOPED_TRACE(c.name);
    const cocosim::Result result = Dload(c.name);
    EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
    EXPECT_EQ(result.file_type, c.type);
    EXPECT_EQ(result.file_format, c.format);
    EXPECT_EQ(result.data, c.data);
    EXPECT_EQ(result.repeats, 0);
    EXPECT_TRUE(session_->WaitForText(kSucceeded));
    // Without this wait, the success line of one file could still be on the screen and satisfy the
    // check for the next one.
    ASSERT_TRUE(BackToIdle());
  }
  EXPECT_EQ(Row(16), "         Type 'DLOAD \"filename\",1' at CoCo keyboard");
}

TEST_F(ServingEndToEndTest, TransferScreenOfAMachineLanguageFile) {
  const cocosim::Result result = Dload("GAME");
  ASSERT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  // The result stands for 2 seconds before the rows are cleared.
  ASSERT_TRUE(session_->WaitForText(kSucceeded, 2s));
  const std::vector<std::string> rows = session_->Screen();
  EXPECT_EQ(Trimmed(rows[12]), "         CoCo requested GAME.  Sending GAME.BIN");
  EXPECT_EQ(Trimmed(rows[15]), "         Send successfully completed");
  // The request byte is shown in hexadecimal, 0x97 being the block request, while the byte counts
  // are decimal.
  EXPECT_EQ(Trimmed(rows[17]), "file req = 97      bytes = 300         of  300");
  EXPECT_EQ(Trimmed(rows[18]), "Transfer time: 0:4");
  EXPECT_EQ(Trimmed(rows[19]), "File type: ml    File format: binary");
  EXPECT_EQ(rows[22].substr(0, 7), "Start: ");
  // "End: " fills offsets 28 to 32 and the time starts at 33, so the colon after its two hour
  // digits is at 35.
  EXPECT_EQ(rows[22].substr(28, 5), "End: ");
  EXPECT_EQ(rows[22][35], ':');
  EXPECT_EQ(Trimmed(rows[20]), Repeated(kFullCell, 50) + " 100%  0:00 left");
  ASSERT_TRUE(BackToIdle());
  // Row 16 takes the instruction line again and row 23, outside the loop, keeps the times.
  for (int row = 13; row <= 22; ++row) {
    if (row != 16) {
      EXPECT_EQ(Row(row), "") << row;
    }
  }
}

TEST_F(ServingEndToEndTest, TheProgressBarFillsAsAPacedTransferRuns) {
  Write("BAR.BIN", BytePattern(4096));  // 32 blocks
  cocosim::Options paced;
  // The 4096 data bytes are 32,768 bits, some 3.4 seconds at this speed, which leaves room for
  // several redraws a quarter of a second apart.
  paced.bits_per_second = 9600;
  // The launch policy matters: a deferred call would not start until get(), and wait_for() below
  // would never report it ready.
  auto transfer = std::async(std::launch::async, [&] { return Dload("BAR", paced); });
  // Row 21 read over and over while the CoCo paces its requests.
  std::vector<BarShown> seen;
  // The wait is also the polling interval. A reading is kept when it differs from the one before,
  // and rows without a bar are passed over.
  while (transfer.wait_for(20ms) != std::future_status::ready) {
    const std::optional<BarShown> bar = ReadBar(session_->Row(21));
    if (bar && (seen.empty() || !(seen.back() == *bar))) seen.push_back(*bar);
  }
  EXPECT_EQ(transfer.get().outcome, cocosim::Outcome::kLoaded);
  ASSERT_TRUE(session_->WaitForText(kSucceeded, 2s));
  // Polling stops with the transfer and may miss the final drawing, so the full bar is read
  // separately while the result still stands.
  const std::optional<BarShown> last = ReadBar(session_->Row(21));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->cells, 50);
  EXPECT_EQ(last->percent, 100);
  int between = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const BarShown& bar = seen[i];
    SCOPED_TRACE(bar.text);
    // Both values are rounded down, so they agree at every step: 640 of 4096 bytes is 15.6 %,
    // shown as 15, and 7.8 cells, shown as 7.
    EXPECT_EQ(bar.cells, bar.percent / 2);
    if (i > 0) {
      EXPECT_GE(bar.percent, seen[i - 1].percent);
    }
    // The ends are left out because the time may be blank at 0 %, before a rate is measured.
    if (bar.percent > 0 && bar.percent < 100) {
      ++between;
      EXPECT_NE(bar.time_left.find(" left"), std::string::npos);
    }
  }
  EXPECT_GE(between, 3) << "the bar moved on during the transfer";
  ASSERT_TRUE(BackToIdle());
  EXPECT_EQ(Row(21), "");
}

TEST_F(ServingEndToEndTest, FilesSavedWhileServingAreLoadedAndListed) {
  const cocosim::Result before = Dload("DLOADDIR");
  ASSERT_EQ(before.outcome, cocosim::Outcome::kLoaded);
  // Shows that the name is absent at first, so that finding it at the end proves the directory was
  // read anew.
  EXPECT_EQ(before.data.find("NEW.BAS"), std::string::npos);
  ASSERT_TRUE(BackToIdle());
  Write("NEW.BAS", "10 PRINT \"NEW\"\n");
  const cocosim::Result loaded = Dload("NEW");
  EXPECT_EQ(loaded.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(loaded.data, "10 PRINT \"NEW\"\r");
  ASSERT_TRUE(BackToIdle());
  const cocosim::Result after = Dload("DLOADDIR");
  ASSERT_EQ(after.outcome, cocosim::Outcome::kLoaded);
  EXPECT_NE(after.data.find("? \"NEW.BAS\","), std::string::npos);
}

TEST_F(ServingEndToEndTest, AServedDirectoryGoneWhileServingIsNotFoundAndServingGoesOn) {
  // Both paths are on the same temporary drive, so the rename takes the whole directory away in
  // one step and can bring it back with its files intact.
  const std::filesystem::path served = drive_c_.path() / "coco";
  const std::filesystem::path away = drive_c_.path() / "away";
  std::filesystem::rename(served, away);
  for (const std::string name : {"NEW", "GAME", "DLOADDIR"}) {
    SCOPED_TRACE(name);
    const cocosim::Result result = Dload(name);
    EXPECT_EQ(result.outcome, cocosim::Outcome::kNotFound);
    // No repeats means that the refusal came as an answer and the CoCo did not have to wait and
    // ask again.
    EXPECT_EQ(result.repeats, 0);
    EXPECT_TRUE(session_->WaitForText("File " + name + " not found"));
    ASSERT_TRUE(BackToIdle());
  }
  EXPECT_FALSE(session_->WaitForExit(100ms).has_value()) << "pendrake still serves";
  std::filesystem::rename(away, served);
  EXPECT_EQ(Dload("GAME").outcome, cocosim::Outcome::kLoaded);
}

TEST_F(ServingEndToEndTest, DamagedAndLostBytesAreRecoveredByTheCocosRetries) {
  using cocosim::Direction;
  using cocosim::FaultKind;
  // One fault in one DLOAD of GAME. `naks` is 1 where pendrake finds the bad checksum in what the
  // CoCo sent and refuses it, and 0 where the CoCo finds the damage in what it received and asks
  // again by itself. Either way a single repeat must be enough.
  struct Case {
    const char* what;
    cocosim::Fault fault;
    long naks;
  };
  for (const Case& c : std::vector<Case>{
           {"bad name checksum",
            ByteFault(FaultKind::kCorrupt, Direction::kSent, cocosim::SentNameByte(8)), 1},
           {"bad block-number checksum",
            ByteFault(FaultKind::kCorrupt, Direction::kSent, cocosim::SentBlockNumberByte(1, 2)),
            1},
           {"damaged block: the same 131 bytes again",
            ByteFault(FaultKind::kCorrupt, Direction::kReceived, cocosim::ReceivedBlockByte(1, 60)),
            0},
           {"damaged end-of-file packet",
            ByteFault(FaultKind::kCorrupt, Direction::kReceived, cocosim::ReceivedBlockByte(3, 7)),
            0},
           {"damaged file reply",
            ByteFault(FaultKind::kCorrupt, Direction::kReceived, cocosim::ReceivedFileReplyByte(2)),
            0},
           {"damaged echo",
            ByteFault(FaultKind::kCorrupt, Direction::kReceived, cocosim::ReceivedBlockEcho(2)), 0},
       }) {
    SCOPED_TRACE(c.what);
    cocosim::Options options;
    options.faults.push_back(c.fault);
    const cocosim::Result result = Dload("GAME", options);
    EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
    EXPECT_EQ(result.data, BytePattern(300));
    EXPECT_EQ(result.repeats, 1);
    EXPECT_EQ(result.naks, c.naks);
    ASSERT_TRUE(BackToIdle());
  }
}

TEST_F(ServingEndToEndTest, RequestsThatServeNothingAreShownAndAnsweredAtOnce) {
  cocosim::Result result = Dload("game");  // names are compared byte for byte
  EXPECT_EQ(result.outcome, cocosim::Outcome::kNotFound);
  EXPECT_EQ(result.repeats, 0);
  EXPECT_TRUE(session_->WaitForText("File game not found"));
  ASSERT_TRUE(BackToIdle());

  cocosim::Options abort_name;
  abort_name.abort_in_name = 3;
  result = Dload("GAME", abort_name);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kAborted);
  EXPECT_TRUE(session_->WaitForText("Aborted by receiver"));

  cocosim::Options abort_block;
  // Block 0 has gone through by then, so this abort falls in the block phase, unlike the one in
  // the name above.
  abort_block.abort_at_block = 1;
  result = Dload("GAME", abort_block);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kAborted);
  EXPECT_TRUE(session_->WaitForText("I/O Error"));
  // BC stands where a completed transfer shows 97: the byte that came in place of a block request.
  EXPECT_TRUE(session_->WaitForText("file req = BC"));
  ASSERT_TRUE(BackToIdle());
  // An aborted transfer must leave nothing behind that spoils the next one.
  EXPECT_EQ(Dload("GAME").outcome, cocosim::Outcome::kLoaded);
}

TEST_F(ServingEndToEndTest, AltEDuringATransferEndsItAndTheProgramAtOnce) {
  cocosim::Options paced;
  // At this speed the 40,000 bytes need more than four minutes, so the key is sure to fall inside
  // the transfer.
  paced.bits_per_second = cocosim::kCocoRate1200;
  // Once pendrake has gone, the CoCo gives up after one short wait.
  paced.byte_timeout = 2s;
  paced.tries = 1;
  auto transfer = std::async(std::launch::async, [&] { return Dload("BIG", paced); });
  // The blank after the number keeps a later count such as 2560 from matching. 256 bytes are two
  // blocks.
  ASSERT_TRUE(session_->WaitForText("bytes = 256 ", 20s));
  session_->Press("M-e");
  EXPECT_EQ(session_->WaitForExit(), 0);
  const cocosim::Result result = transfer.get();
  // How the CoCo's side ends depends on where in a block the key struck, so the test rules out
  // success and names no other outcome.
  EXPECT_NE(result.outcome, cocosim::Outcome::kLoaded);
  // A block or two after the key, of the file's 40,000 bytes.
  EXPECT_GE(result.data.size(), 256u);
  EXPECT_LT(result.data.size(), 40000u / 4);
  EXPECT_TRUE(session_->WaitForText("Terminated", 1s));
  // Checked without waiting, which is sound because "Terminated" has been awaited first and
  // pendrake has already ended.
  EXPECT_FALSE(session_->WaitForText(kSucceeded, 0s));
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(Row(13), "         CoCo requested BIG.  Sending BIG.BIN");
}

TEST_F(ServingEndToEndTest, AltEWhileIdleEndsWithStatusZero) {
  session_->Press("M-e");
  EXPECT_EQ(session_->WaitForExit(), 0);
  EXPECT_TRUE(session_->WaitForText("Terminated", 1s));
}

// The window shrinks below 80x25 and grows back, idle and during a paced
// transfer: while small the window says so and serving goes on; grown back,
// the whole screen is drawn again at once.
TEST_F(ServingEndToEndTest, AWindowTooSmallIsSaidSoAndRedrawnWhenItGrowsBack) {
  const std::vector<std::string> start = testing::TypicalStartScreen();
  constexpr char kTooSmall[] = "The window is 60 columns by 20 rows";
  session_->Resize(60, 20);
  ASSERT_TRUE(session_->WaitForText(kTooSmall, 2s));
  session_->Resize(80, 25);
  EXPECT_EQ(AwaitRows(start, start.size()), start) << "idle";

  cocosim::Options paced;
  paced.bits_per_second = cocosim::kCocoRate1200;
  // 1200 bytes at this speed take at least 8 seconds, time enough to shrink the window and grow it
  // back during the transfer.
  auto transfer = std::async(std::launch::async, [&] { return Dload("LONG", paced); });
  ASSERT_TRUE(session_->WaitForText("CoCo requested LONG", 5s));
  session_->Resize(60, 20);
  ASSERT_TRUE(session_->WaitForText(kTooSmall, 2s));
  session_->Resize(80, 25);
  // Rows 1 to 12 stay as at start-up and row 13 names the file. The rows below change with the
  // blocks, so they are left out of the comparison.
  std::vector<std::string> during(start.begin(), start.begin() + 12);
  during.push_back("         CoCo requested LONG.  Sending LONG.BIN");
  std::vector<std::string> screen = AwaitRows(during, during.size());
  screen.resize(during.size());
  EXPECT_EQ(screen, during);
  // Had the transfer already ended, the check above would say nothing about a redraw in the middle
  // of one.
  EXPECT_EQ(transfer.wait_for(0s), std::future_status::timeout)
      << "the transfer ended before the screen was whole again";
  const cocosim::Result result = transfer.get();
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, BytePattern(1200));
  ASSERT_TRUE(BackToIdle());
  // Idle after a transfer: the instructions of the last file type, the
  // DLOADDIR line cleared, the times of the transfer on row 23.
  std::vector<std::string> idle = start;
  idle[15] = "         Type 'DLOAD \"filename\",1' at CoCo keyboard";
  idle[17].clear();
  idle[testing::kRootNoteRow - 1].clear();  // the note to root goes with the transfer rows
  const std::vector<std::string> after = TrimmedScreen();
  ASSERT_EQ(after.size(), idle.size());
  // The times differ from run to run: the start of the row is checked here, then the row is copied
  // into the expected screen so that the rest can be compared whole.
  EXPECT_TRUE(after[22].starts_with("Start: ")) << after[22];
  idle[22] = after[22];
  EXPECT_EQ(after, idle);
}

// Real time: a minute of silence in the block phase.
TEST_F(ServingEndToEndTest, SilenceForAMinuteEndsTheTransferAndServingGoesOn) {
  cocosim::Options silent;
  silent.silent_at_block = 1;
  // The clock starts before the DLOAD, so `waited` also holds the time for the name and block 0.
  // The lower limit shows that pendrake did not give up early; the 75 seconds of the wait below
  // leave a margin over the minute.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Dload("GAME", silent).outcome, cocosim::Outcome::kSilent);
  ASSERT_TRUE(session_->WaitForText("Timed out waiting for response", 75s));
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(waited, 59);
  ASSERT_TRUE(BackToIdle());
  EXPECT_EQ(Dload("GAME").outcome, cocosim::Outcome::kLoaded);
}

}  // namespace
}  // namespace coco
