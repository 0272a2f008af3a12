// The console and keyboard: a 25 x 80 text screen with a cursor, and keys.
//
// All output goes through a screen model (see screen.h), which holds the 25
// rows of 80 code page 437 bytes and the cursor and applies every writing,
// wrapping, scrolling and print-zone rule. A backend shows the model: the
// ncursesw terminal (terminal.h) for the programs, or a headless backend with
// scripted keys for tests. Waiting for a key never spins: it sleeps in poll().
// Every output operation also ends the program when Ctrl-C or another
// terminating signal has arrived (wait.h), so a busy program stops at once.
//
//   ClearScreen()                     blanks, cursor to row 1, column 1
//   MoveCursor(row, column)           either may be omitted; error 5 outside
//                                     1..25 / 1..80, nothing moves
//   CursorRow(), CursorColumn()
//   PrintText(t)                      a text of up to 80 bytes that does not
//                                     fit the row starts on the next row
//   PrintNumber(v, digits)            number text form and one blank
//   PrintNextZone()                   zones of 14 columns
//   PrintLineEnd()                    rows 1 to 24 scroll; row 25 never does
//   KeyWaiting(), ReadKey()           never wait; a key is 1 byte, or 0 and a
//                                     scan code (Alt-E is 0, 18)
//   ReadAnswerLine(prompt, q, end)    one edited line of up to 255 bytes,
//                                     echoed at the cursor: Enter ends it,
//                                     Backspace and left arrow erase one,
//                                     Esc erases all, other extended keys
//                                     are ignored, keys past 255 too
//   GiveAnswerLine(prompt, line, q, end)  an answer given without the
//                                     keyboard: shown exactly as if its
//                                     bytes had been typed (up to 255)
//   NextAnswerField()                 the next field of that line
//   Beep()                            the bell; returns after 8 ticks
//   CommandTail()                     the arguments, leading blanks removed
//   WaitForKey(deadline)              sleeps until a key is waiting or the
//                                     deadline passes; true for a key. With
//                                     no deadline and no key that can still
//                                     come (a script or a pipe that ran
//                                     out), the program ends instead
//   KeyboardDescriptor()              readable when keys may be waiting (for
//                                     combined waits; call KeyWaiting after)
#pragma once

#include <optional>

#include "services/clock.h"
#include "services/text.h"

namespace coco {

class ScreenModel;

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kAltEScanCode = 18;

void ClearScreen();
void MoveCursor(std::optional<long> row, std::optional<long> column);
int CursorRow();
int CursorColumn();
void PrintText(const Text& text);
void PrintNumber(double value, int digits = kSinglePrecision);
void PrintNextZone();
void PrintLineEnd();

bool KeyWaiting();
Text ReadKey();
void ReadAnswerLine(const Text& prompt, bool question_mark, bool line_end);
void GiveAnswerLine(const Text& prompt, const Text& line, bool question_mark, bool line_end);
Text NextAnswerField();
void Beep();
Text CommandTail();

bool WaitForKey(std::optional<MonoTime> deadline);
int KeyboardDescriptor();

// The screen as it stands, for tests and for the final picture on exit.
const ScreenModel& Screen();

// Set by the program entry from its arguments.
void SetCommandTail(const Text& tail);

}  // namespace coco

namespace coco {

// A console without a terminal, for tests (and for programs whose output is
// not a terminal): a blank screen, the cursor at row 1, column 1, no keys.
void UseHeadlessConsole();
// Scripted keys for the headless console: each byte one key, in order.
void PushKeys(const Text& keys);
// An extended key: read as 0 followed by `scan_code` (18 for Alt-E).
void PushExtendedKey(int scan_code);

// The exit status when a program waits for a key that can never come: its
// keys were a script or a pipe, and they have run out. (A last line without
// its line end still counts as a line.)
constexpr int kEndOfInputStatus = 1;

// For the program frame (program.h). The console starts headless.
// The user's terminal (terminal.h) shows the screen and gives the keys.
void UseTerminalConsole();
// No screen control; keys are the bytes of standard input.
void UseStandardInputConsole();
// Back to headless; a terminal is given back with the last screen in view.
void CloseConsole();

}  // namespace coco
