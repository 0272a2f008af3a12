// The user's terminal, through ncursesw: it shows the screen model and
// gives the keys typed on it.
//
// The model's rows 1 to 25 are drawn at the top left of the terminal, every
// byte as its code page 437 glyph in the normal colours. Keys are read as
// Unicode characters without waiting and decoded by the keyboard module;
// Ctrl-C keeps its signal. Only the program's thread may use a Terminal.
//
//   TerminalSizeProblem()  why this terminal cannot be used (smaller than
//                          80 x 25, or no terminal at all), or nothing
//   Terminal()             takes over the terminal; error 68 when ncurses
//                          cannot use it
//   Show(screen)           draws the rows that changed, places the cursor
//   Bell()                 the terminal bell
//   ~Terminal()            gives the terminal back as it was, then prints
//                          the last screen again so it stays in view
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "services/keyboard.h"
#include "services/screen.h"

namespace coco {

std::optional<std::string> TerminalSizeProblem();

class Terminal : public KeyInput {
 public:
  Terminal();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Show(const ScreenModel& screen);
  void Bell();

  int descriptor() const override;
  InputUnits units() const override { return InputUnits::kUnicode; }
  bool ReadAvailable(std::u32string& units) override;

 private:
  void DrawRow(int row);
  void Redraw();
  void PrintLastScreen() const;

  std::array<std::string, ScreenModel::kRows> shown_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace coco
