// The CoCo's 32x16 text screen at 0x0400.
#include "tools/cocosim/machine/text_screen.h"

#include <algorithm>

namespace cocosim::machine {
namespace {

// One past the last cell: 0x0400 + 32 * 16 = 0x0600.
constexpr std::uint16_t kScreenEnd = kScreenStart + kScreenColumns * kScreenRows;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kSemigraphics = 0x80;
constexpr std::uint8_t kLitElements = 0x0F;

// The pointer lies in RAM, high byte first, where the running program can change it. Clamping to
// 0x0400-0x05FF keeps ScreenPut's writes inside the screen: a pointer of 0 reads as 0x0400.
std::uint16_t Cursor(const Ram& ram) {
  const auto at = static_cast<std::uint16_t>(ram[kCursorPointer] << 8 | ram[kCursorPointer + 1]);
  return std::clamp<std::uint16_t>(at, kScreenStart, kScreenEnd - 1);
}

void SetCursor(Ram& ram, std::uint16_t at) {
  ram[kCursorPointer] = static_cast<std::uint8_t>(at >> 8);
  ram[kCursorPointer + 1] = static_cast<std::uint8_t>(at);
}

// Codes below 0x20 must be filtered out first, as ScreenPut does; here they would come out as
// letters. 'a' (0x61) becomes 0x01, '0' (0x30) becomes 0x70.
std::uint8_t VdgCode(std::uint8_t ascii) {
  if (ascii >= kSemigraphics) return ascii;
  if (ascii >= 0x60) return ascii & 0x1F;  // lower case: inverse upper case
  if (ascii >= 0x40) return ascii;
  return static_cast<std::uint8_t>(ascii + 0x40);  // 0x20-0x3F
}

// Past the end: every row moves up one, the last row is blanked.
std::uint16_t Scrolled(Ram& ram, std::uint16_t at) {
  // ScreenPut moves at most to kScreenEnd itself, never beyond, so a single row of scrolling is
  // enough.
  if (at < kScreenEnd) return at;
  std::copy(ram.begin() + kScreenStart + kScreenColumns, ram.begin() + kScreenEnd,
            ram.begin() + kScreenStart);
  std::fill(ram.begin() + kScreenEnd - kScreenColumns, ram.begin() + kScreenEnd, kVdgBlank);
  return kScreenEnd - kScreenColumns;
}

// The reverse of VdgCode for display: 0x61 gives '!', 0x01 gives 'a', 0x1B gives '['. For
// semigraphics only the low four bits decide between '#' and blank.
char Readable(std::uint8_t cell) {
  if (cell >= kSemigraphics) return (cell & kLitElements) ? '#' : ' ';
  if (cell >= 0x60) return static_cast<char>(cell - 0x40);  // blank to '?'
  if (cell >= 0x40) return static_cast<char>(cell);         // '@' to '_'
  if (cell >= 0x20) return static_cast<char>(cell);         // inverse blank to '?'
  if (cell >= 0x01 && cell <= 0x1A) return static_cast<char>('a' + cell - 1);
  return static_cast<char>(cell + 0x40);  // inverse @ [ \ ] ^ _
}

}  // namespace

void ScreenPut(Ram& ram, std::uint8_t ascii) {
  std::uint16_t at = Cursor(ram);
  if (ascii == kCarriageReturn) {
    // The body runs before the test, so a return in column 0 blanks that whole row: from 0x0420 it
    // stops at 0x0440.
    do {
      ram[at++] = kVdgBlank;
    } while ((at - kScreenStart) % kScreenColumns != 0);
  } else if (ascii == kBackspace) {
    if (at > kScreenStart) ram[--at] = kVdgBlank;
  } else if (ascii >= 0x20) {
    ram[at++] = VdgCode(ascii);
  }
  // Reached for ignored control codes too, so a pointer that was outside the screen is stored back
  // clamped.
  SetCursor(ram, Scrolled(ram, at));
}

void ScreenClear(Ram& ram) {
  std::fill(ram.begin() + kScreenStart, ram.begin() + kScreenEnd, kVdgBlank);
  SetCursor(ram, kScreenStart);
}

std::vector<std::string> ScreenRows(const Ram& ram) {
  std::vector<std::string> rows;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string text;
    for (int column = 0; column < kScreenColumns; ++column) {
      text.push_back(Readable(ram[kScreenStart + row * kScreenColumns + column]));
    }
    rows.push_back(text);
  }
  return rows;
}

}  // namespace cocosim::machine
