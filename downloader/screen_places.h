// Places on the downloader's screen and the moves its steps share: go to a
// place, print a line there, remember where the cursor stands; and texts
// made to stay on their row.
//
// A text that does not fit the rest of its row would wrap and leave its
// pieces on the rows below, among other texts. So every line the downloader
// prints ends by column 79 (a byte in column 80 ends the line by itself): a
// text is cut where its row ends, and a path (a device, a directory, an
// image) loses its middle to "..." so that both of its ends still show.
//
//   CursorPlace()            the cursor's row and column now
//   MoveTo(place)            the cursor to that place
//   PrintLineAt(place, t)    t at that place, cut to the row, then a line end
//   PrintFittedLine(t)       t at the cursor, cut to the row, then a line end
//   RoomFrom(column)         bytes from column to column 79 (0 past it)
//   CutToRow(t, column)      t cut to the room from column
//   ShortenedPath(p, width)  p, or its two ends around "..." in width bytes
//                            (cut when width is below 5)
//   WithPath(a, p, b, column)  a, p and b, p shortened to fit from column
#pragma once

#include "services/text.h"

namespace coco {

struct ScreenPlace {
  int row = 0;
  int column = 0;
};

constexpr int kLastTextColumn = 79;

ScreenPlace CursorPlace();
void MoveTo(ScreenPlace place);
void PrintLineAt(ScreenPlace place, const Text& text);
void PrintFittedLine(const Text& text);

long RoomFrom(int column);
Text CutToRow(const Text& text, int column);
Text ShortenedPath(const Text& path, long width);
Text WithPath(const Text& before, const Text& path, const Text& after, int column);

}  // namespace coco
