// The user's terminal, through ncursesw: it shows the screen model and
// gives the keys typed on it.
//
// The model's rows 1 to 25 are drawn at the top left of the terminal, every
// byte as its code page 437 glyph in the normal colours. Keys are read as
// Unicode characters without waiting and decoded by the keyboard module;
// Ctrl-C keeps its signal. Only the program's thread may use a Terminal.
//
// The glyphs go out in the terminal's character set, which the locale
// names; in the C and POSIX locales, which name ASCII alone, the terminal
// gets UTF-8. A glyph the character set lacks is drawn as "?". The last
// screen is printed by the same rule, so it shows what the live screen
// showed.
//
//   TerminalProblem()      why this terminal cannot be used (no terminal
//                          at all, see TerminalTypeProblem, or smaller
//                          than 80 x 25), or nothing
//   TerminalTypeProblem()  why its type cannot show the screen (TERM not
//                          set or unknown, or no cursor addressing, as
//                          TERM=dumb), or nothing
//   Terminal()             takes over the terminal; error 68 when ncurses
//                          cannot use it
//   Show(screen)           draws the rows that changed, places the cursor
//   Resized()              after a size change: the whole screen again, or,
//                          in a window smaller than 80 x 25, a notice that
//                          says so until the window grows back
//   Bell()                 the terminal bell
//   ~Terminal()            gives the terminal back as it was, then prints
//                          the last screen again so it stays in view
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "services/console/keyboard.h"
#include "services/console/screen.h"

namespace coco {

std::optional<std::string> TerminalProblem();
std::optional<std::string> TerminalTypeProblem();

class Terminal : public KeyInput {
 public:
  Terminal();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Show(const ScreenModel& screen);
  void Resized();
  void Bell();

  int descriptor() const override;
  InputUnits units() const override { return InputUnits::kUnicode; }
  bool ReadAvailable(std::u32string& units) override;

 private:
  void DrawRow(int row);
  void Redraw();
  void ShowSizeNotice(int width, int height);
  void PrintLastScreen() const;

  std::array<std::string, ScreenModel::kRows> shown_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace coco
