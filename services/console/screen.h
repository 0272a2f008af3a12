// The screen model: 25 rows of 80 code page 437 bytes and a cursor.
//
// Pure code with no terminal behind it. Every console output goes through
// it, so the writing, wrapping, scrolling and print-zone rules live here
// alone; a backend only shows the model, and tests read it directly.
// Rows and columns count from 1. Control codes are stored as bytes like any
// other; they show as their glyphs, never act.
//
//   Clear()               every cell a blank, cursor to row 1, column 1
//   SetCursor(r, c)       the caller has checked 1..25 and 1..80
//   Write(text)           a text of up to 80 bytes that does not fit the
//                         rest of the row starts on the next row; a longer
//                         one wraps; a byte in column 80 ends the line
//   LineEnd()             column 1 of the next row; from row 24 or 25, rows
//                         1 to 24 scroll up and the cursor stays on row 24;
//                         row 25 never scrolls
//   NextZone()            blanks to the next zone start (1, 15, 29, 43, 57,
//                         71), or a line end when that zone would not fit
//   Put(r, c, byte)       one cell, the cursor unmoved
//   At(r, c), RowText(r)  a cell; a whole row of 80 bytes
//   scroll_count()        scrolls so far, to follow text that moved up
#pragma once

#include <array>
#include <string>

#include "services/text.h"

namespace coco {

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kScrollingRows = 24;
  static constexpr int kZoneWidth = 14;

  ScreenModel();

  void Clear();
  void SetCursor(int row, int column);
  int row() const { return row_; }
  int column() const { return column_; }

  void Write(const Text& text);
  void LineEnd();
  void NextZone();

  void Put(int row, int column, unsigned char code);
  unsigned char At(int row, int column) const;
  std::string RowText(int row) const;
  long scroll_count() const { return scroll_count_; }

 private:
  void WriteByte(unsigned char code);
  void ScrollUp();

  std::array<std::array<unsigned char, kColumns>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  long scroll_count_ = 0;
};

}  // namespace coco
