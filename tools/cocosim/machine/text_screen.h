// The CoCo's 32x16 text screen at 0x0400, as Color BASIC's screen driver
// writes it and as a person reads it.
//
// How this works: the screen is 512 bytes of RAM in VDG codes, one byte per
// cell; the cursor is the cell address kept at CURPOS (0x88). Writing a
// character does what BASIC's driver does for device 0: upper-case letters
// and @[\]^_ go in as 0x40-0x5F, blank to '?' as 0x60-0x7F, lower case as
// 0x00-0x1F (BASIC shows it inverse), 0x80-0xFF as given (semigraphics);
// carriage return blanks the rest of the row and moves to the next, a
// backspace steps back and blanks the cell; other control codes do nothing.
// Past the last cell the screen scrolls up one row.
//
//   ScreenPut(ram, ascii)   one character at the cursor
//   ScreenClear(ram)        all blanks (0x60), cursor home
//   ScreenRows(ram)         16 strings of 32 characters: normal and inverse
//                           letters as upper and lower case, other cells as
//                           their ASCII character, semigraphics as '#', or
//                           blank when no element is lit
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cocosim::machine {

using Ram = std::array<std::uint8_t, 65536>;

inline constexpr std::uint16_t kScreenStart = 0x0400;
inline constexpr int kScreenColumns = 32;
inline constexpr int kScreenRows = 16;
inline constexpr std::uint16_t kCursorPointer = 0x88;  // CURPOS
inline constexpr std::uint8_t kVdgBlank = 0x60;

void ScreenPut(Ram& ram, std::uint8_t ascii);
void ScreenClear(Ram& ram);
std::vector<std::string> ScreenRows(const Ram& ram);

}  // namespace cocosim::machine
