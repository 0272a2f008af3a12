// The progress bar of a block transfer, on row 21 of the transfer screen:
// the data's bytes sent so far of its total as a bar of 50 cells (the full
// block 0xDB for what went, the light shade 0xB0 for what is still to go),
// the percentage, and the time left at the rate measured since the block
// phase began.
//
// How this works: the formatting is pure, a TransferProgress in and the
// row's bytes out (code page 437, so the screen keeps holding bytes).
// ProgressBar draws it at row 21, column 1: when the block phase starts,
// after blocks no more often than every quarter second on the monotonic
// clock, and once more when the transfer ends (full at the end-of-file
// packet, as it stands at a time-out or an abort). A state that came too
// soon to be drawn is due when the quarter second is over: the wait for the
// next block request wakes for it (DrawDueAt, DrawIfDue), so the bar never
// stands still at an old state while the CoCo is slow to ask. It puts the
// cursor back where it stood, so every other text of the transfer
// screen lands where it always did. Rows 13 to 22, cleared after each
// transfer, take the bar away with them.
//
//   TransferProgress      bytes sent, total, measured bytes a second
//   FilledCells(p)        0 to 50, rounded down: all 50 only when done
//   PercentDone(p)        0 to 100, rounded down; 100 for a total of 0
//   TimeLeftText(p)       "0:07 left", "1:02:03 left" (at most 99:59:59);
//                         "" while no rate has been measured
//   ProgressBarText(p)    the cells, a blank, the percentage in 4 columns,
//                         2 blanks, the time left; always 70 bytes
//   ProgressBar           draws one transfer's bar
#pragma once

#include <cstdint>
#include <optional>

#include "downloader/screen_places.h"
#include "services/clock.h"
#include "services/text.h"

namespace coco {

constexpr long kProgressCells = 50;
constexpr unsigned char kSentCell = 0xDB;    // full block
constexpr unsigned char kUnsentCell = 0xB0;  // light shade
constexpr ScreenPlace kProgressBarPlace{21, 1};
constexpr double kProgressRedrawSeconds = 0.25;

struct TransferProgress {
  std::int64_t bytes_sent = 0;
  std::int64_t total = 0;
  double bytes_per_second = 0;  // 0 until measured
  bool operator==(const TransferProgress&) const = default;
};

long FilledCells(const TransferProgress& progress);
int PercentDone(const TransferProgress& progress);
Text TimeLeftText(const TransferProgress& progress);
Text ProgressBarText(const TransferProgress& progress);

class ProgressBar {
 public:
  // Draws the empty bar for `total` bytes; the rate is measured from now.
  void Start(std::int64_t total);
  // Draws when a quarter second has passed since the last drawing.
  void Update(std::int64_t bytes_sent);
  // The whole total has gone: drawn at once.
  void Finish();
  // The transfer ended early: drawn at once as it stands.
  void DrawAsItStands();
  // When the state not yet drawn is due; nothing when all is drawn.
  std::optional<MonoTime> DrawDueAt() const;
  // Draws that state once it is due.
  void DrawIfDue();
  const TransferProgress& progress() const { return progress_; }

 private:
  void Draw();

  TransferProgress progress_;
  MonoTime started_{};
  MonoTime drawn_{};
  bool undrawn_ = false;
};

}  // namespace coco
