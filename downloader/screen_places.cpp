// The shared screen moves of the downloader, and texts fitted to their row.
#include "downloader/screen_places.h"

#include <algorithm>

#include "services/console/console.h"

namespace coco {
namespace {

constexpr char kElision[] = "...";
constexpr long kElisionLength = 3;
// Fewer bytes than this leave no room for two ends around the elision.
constexpr long kShortestShortened = kElisionLength + 2;

}  // namespace

ScreenPlace CursorPlace() {
  return {CursorRow(), CursorColumn()};
}

void MoveTo(ScreenPlace place) {
  MoveCursor(place.row, place.column);
}

void PrintLineAt(ScreenPlace place, const Text& text) {
  MoveTo(place);
  PrintFittedLine(text);
}

void PrintFittedLine(const Text& text) {
  PrintText(CutToRow(text, CursorColumn()));
  PrintLineEnd();
}

long RoomFrom(int column) {
  return std::max(0, kLastTextColumn - column + 1);
}

Text CutToRow(const Text& text, int column) {
  const long room = RoomFrom(column);
  return TextLength(text) <= room ? text : LeftPart(text, room);
}

Text ShortenedPath(const Text& path, long width) {
  const long length = TextLength(path);
  if (length <= width) return path;
  if (width < kShortestShortened) return LeftPart(path, std::max(0L, width));
  // The end names the file or the device itself: it keeps the odd byte.
  const long kept = width - kElisionLength;
  const long head = kept / 2;
  return Concatenate(Concatenate(LeftPart(path, head), kElision), RightPart(path, kept - head));
}

Text WithPath(const Text& before, const Text& path, const Text& after, int column) {
  const long path_room = RoomFrom(column) - TextLength(before) - TextLength(after);
  const Text shortened = ShortenedPath(path, std::max(path_room, kShortestShortened));
  return CutToRow(Concatenate(Concatenate(before, shortened), after), column);
}

}  // namespace coco
