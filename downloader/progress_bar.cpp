// The progress bar: its text, and its drawing at a bounded rate.
#include "downloader/progress_bar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "services/console/console.h"

namespace coco {
namespace {

constexpr long kPercentWidth = 4;
// Fits the longest text, "99:59:59 left": 8 characters for the time and 5 for " left".
constexpr long kTimeLeftWidth = 13;
constexpr char kLeft[] = " left";
constexpr long kLongestTimeLeft = 99 * 3600 + 59 * 60 + 59;
constexpr long kSecondsPerHour = 3600;
constexpr long kSecondsPerMinute = 60;

// Bytes sent, never past the total (an ASCII end can add a CR).
std::int64_t SentWithinTotal(const TransferProgress& progress) {
  // The total must not be negative here, for std::clamp needs its upper bound at or above the
  // lower one; callers test the total or Done first.
  return std::clamp<std::int64_t>(progress.bytes_sent, 0, progress.total);
}

bool Done(const TransferProgress& progress) {
  // A total of 0 counts as done before a byte is sent, so an empty file shows "0:00 left".
  return progress.bytes_sent >= progress.total;
}

// `text` with `fill` before it up to `width`.
Text RightAligned(const Text& text, long width, char fill = ' ') {
  const long length = TextLength(text);
  if (length >= width) return text;
  return Concatenate(Text(static_cast<std::size_t>(width - length), fill), text);
}

Text LeftAligned(const Text& text, long width) {
  const long length = TextLength(text);
  return length >= width ? text : Concatenate(text, Spaces(width - length));
}

Text TwoDigits(long value) {
  return RightAligned(std::to_string(value), 2, '0');
}

// "m:ss" under an hour, "h:mm:ss" from an hour on.
Text DurationText(long seconds) {
  const long hours = seconds / kSecondsPerHour;
  // For 3723 seconds: 1 hour, the remaining 123 seconds give 2 minutes, and 3723 % 60 gives 3, so
  // "1:02:03".
  const long minutes = seconds % kSecondsPerHour / kSecondsPerMinute;
  const Text rest = Concatenate(":", TwoDigits(seconds % kSecondsPerMinute));
  if (hours == 0) return Concatenate(std::to_string(minutes), rest);
  return Concatenate(Concatenate(std::to_string(hours), ":"),
                     Concatenate(TwoDigits(minutes), rest));
}

double SecondsBetween(MonoTime from, MonoTime to) {
  return std::chrono::duration<double>(to - from).count();
}

// The same quarter second in the clock's own ticks, so that it can be added to a MonoTime.
constexpr MonoClock::duration kRedrawInterval = std::chrono::duration_cast<MonoClock::duration>(
    std::chrono::duration<double>(kProgressRedrawSeconds));

}  // namespace

long FilledCells(const TransferProgress& progress) {
  if (progress.total <= 0) return kProgressCells;
  // Multiplied before dividing, since the division is in whole numbers: 99 of 100 bytes give 4950
  // / 100 = 49 cells, where dividing first would give 0.
  return static_cast<long>(SentWithinTotal(progress) * kProgressCells / progress.total);
}

int PercentDone(const TransferProgress& progress) {
  if (progress.total <= 0) return 100;
  return static_cast<int>(SentWithinTotal(progress) * 100 / progress.total);
}

Text TimeLeftText(const TransferProgress& progress) {
  if (Done(progress)) return Concatenate(DurationText(0), kLeft);
  if (progress.bytes_per_second <= 0) return {};
  const double left = static_cast<double>(progress.total - SentWithinTotal(progress));
  // Rounded up, so that "0:00" does not show while bytes are left: 1000 bytes at 300 a second take
  // 3.33 seconds and show as "0:04 left".
  const double seconds = std::ceil(left / progress.bytes_per_second);
  // Compared as a double before the cast, because a very low rate can give more seconds than a
  // long holds.
  const long shown = seconds > kLongestTimeLeft ? kLongestTimeLeft : static_cast<long>(seconds);
  return Concatenate(DurationText(shown), kLeft);
}

Text ProgressBarText(const TransferProgress& progress) {
  const long filled = FilledCells(progress);
  // The two runs of cells add up to 50 and the later fields are padded, so each drawing covers the
  // one before without clearing the row.
  Text text(static_cast<std::size_t>(filled), static_cast<char>(kSentCell));
  text.append(static_cast<std::size_t>(kProgressCells - filled), static_cast<char>(kUnsentCell));
  text = Concatenate(text, " ");
  text =
      Concatenate(text, RightAligned(std::to_string(PercentDone(progress)) + "%", kPercentWidth));
  text = Concatenate(text, "  ");
  return Concatenate(text, LeftAligned(TimeLeftText(progress), kTimeLeftWidth));
}

void ProgressBar::Start(std::int64_t total) {
  progress_ = TransferProgress{0, total, 0};
  started_ = Now();
  drawn_ = started_;
  Draw();
}

void ProgressBar::Update(std::int64_t bytes_sent) {
  const MonoTime now = Now();
  progress_.bytes_sent = bytes_sent;
  const double elapsed = SecondsBetween(started_, now);
  // The average since Start, not the speed of the last block. If the clock has not moved yet, the
  // earlier rate stays and nothing is divided by 0.
  if (elapsed > 0) progress_.bytes_per_second = static_cast<double>(bytes_sent) / elapsed;
  if (SecondsBetween(drawn_, now) < kProgressRedrawSeconds) {
    // The new state is already in progress_, so DrawIfDue later draws the newest one, however many
    // updates were held back.
    undrawn_ = true;
    return;
  }
  drawn_ = now;
  Draw();
}

std::optional<MonoTime> ProgressBar::DrawDueAt() const {
  if (!undrawn_) return std::nullopt;
  return drawn_ + kRedrawInterval;
}

void ProgressBar::DrawIfDue() {
  const std::optional<MonoTime> due = DrawDueAt();
  if (!due || Now() < *due) return;
  drawn_ = Now();
  Draw();
}

void ProgressBar::Finish() {
  // A count already past the total is kept; it is the text functions that limit it.
  progress_.bytes_sent = std::max(progress_.bytes_sent, progress_.total);
  DrawAsItStands();
}

void ProgressBar::DrawAsItStands() {
  drawn_ = Now();
  Draw();
}

void ProgressBar::Draw() {
  // Cleared here, so that whichever way a drawing comes about, DrawDueAt has nothing more to wake
  // for. The callers set drawn_ themselves.
  undrawn_ = false;
  const ScreenPlace cursor = CursorPlace();
  MoveTo(kProgressBarPlace);
  PrintText(ProgressBarText(progress_));
  MoveTo(cursor);
}

}  // namespace coco
