// Keys taken during the downloader's waits, and the end on Alt-E.
#include "downloader/keys.h"

#include "downloader/locations.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"

namespace coco {
namespace {

constexpr int kNormalEnd = 0;
// Alt-E comes from ReadKey as two bytes, a zero and then the scan code.
constexpr char kAltE[] = {'\0', static_cast<char>(kAltEScanCode)};
constexpr int kTimeRow = 23;
constexpr long kTimeRowBlanks = 60;
constexpr char kTerminated[] = "Terminated";
constexpr long kTerminatedRowBlanks = 69;

}  // namespace

void TakeWaitingKeys(AltEMoment moment) {
  while (KeyWaiting()) {
    // The size is given because the leading zero byte would end a C string at once. EndOnAltE does
    // not return, so keys waiting behind Alt-E stay unread.
    if (ReadKey() == Text(kAltE, sizeof kAltE)) EndOnAltE(moment);
  }
}

void EndOnAltE(AltEMoment moment) {
  const int row = CursorRow();
  const int column = CursorColumn();
  MoveCursor(kTimeRow, 1);
  PrintText(Spaces(kTimeRowBlanks));
  MoveCursor(row, column);
  Step(location::kCloseAllChannels, [] { CloseAllChannels(); });
  PrintLineEnd();
  PrintText(kTerminated);
  // The 10 letters and 69 blanks fill 79 columns, as wide as a cleared transfer row.
  if (moment == AltEMoment::kServing) PrintText(Spaces(kTerminatedRowBlanks));
  PrintLineEnd();
  EndProgram(kNormalEnd);
}

}  // namespace coco
