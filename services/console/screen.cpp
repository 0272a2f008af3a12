// The screen model's writing, wrapping, scrolling and print-zone rules.
#include "services/console/screen.h"

#include <algorithm>

namespace coco {
namespace {

constexpr unsigned char kBlank = ' ';

}  // namespace

ScreenModel::ScreenModel() {
  Clear();
}

void ScreenModel::Clear() {
  for (auto& cells : cells_) cells.fill(kBlank);
  row_ = 1;
  column_ = 1;
}

void ScreenModel::SetCursor(int row, int column) {
  row_ = row;
  column_ = column;
}

void ScreenModel::Write(const Text& text) {
  const auto n = static_cast<long>(text.size());
  // Only a text that could fit a row is moved to the next one; a longer
  // text simply wraps where it stands.
  if (n <= kColumns && column_ + n - 1 > kColumns) LineEnd();
  for (char c : text) WriteByte(static_cast<unsigned char>(c));
}

void ScreenModel::WriteByte(unsigned char code) {
  cells_[row_ - 1][column_ - 1] = code;
  if (column_ == kColumns) {
    LineEnd();
  } else {
    ++column_;
  }
}

void ScreenModel::LineEnd() {
  column_ = 1;
  if (row_ < kScrollingRows) {
    ++row_;
    return;
  }
  ScrollUp();
  row_ = kScrollingRows;
}

void ScreenModel::ScrollUp() {
  std::copy(cells_.begin() + 1, cells_.begin() + kScrollingRows, cells_.begin());
  cells_[kScrollingRows - 1].fill(kBlank);
  ++scroll_count_;
}

void ScreenModel::NextZone() {
  const int blanks = kZoneWidth - (column_ - 1) % kZoneWidth;
  if (column_ - 1 + blanks + kZoneWidth >= kColumns) {
    LineEnd();
    return;
  }
  for (int i = 0; i < blanks; ++i) WriteByte(kBlank);
}

void ScreenModel::Put(int row, int column, unsigned char code) {
  cells_[row - 1][column - 1] = code;
}

unsigned char ScreenModel::At(int row, int column) const {
  return cells_[row - 1][column - 1];
}

std::string ScreenModel::RowText(int row) const {
  const auto& cells = cells_[row - 1];
  return std::string(cells.begin(), cells.end());
}

}  // namespace coco
