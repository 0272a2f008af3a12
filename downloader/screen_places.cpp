// The shared screen moves of the downloader.
#include "downloader/screen_places.h"

#include "services/console/console.h"

namespace coco {

ScreenPlace CursorPlace() {
  return {CursorRow(), CursorColumn()};
}

void MoveTo(ScreenPlace place) {
  MoveCursor(place.row, place.column);
}

void PrintLineAt(ScreenPlace place, const Text& text) {
  MoveTo(place);
  PrintText(text);
  PrintLineEnd();
}

}  // namespace coco
