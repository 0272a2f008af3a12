// Places on the downloader's screen and the moves its steps share: go to a
// place, print a line there, remember where the cursor stands.
//
//   CursorPlace()            the cursor's row and column now
//   MoveTo(place)            the cursor to that place
//   PrintLineAt(place, t)    t at that place, then a line end
#pragma once

#include "services/text.h"

namespace coco {

struct ScreenPlace {
  int row = 0;
  int column = 0;
};

ScreenPlace CursorPlace();
void MoveTo(ScreenPlace place);
void PrintLineAt(ScreenPlace place, const Text& text);

}  // namespace coco
