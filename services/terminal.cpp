// The ncursesw terminal: drawing the screen model, reading keys, and giving
// the terminal back with the last screen in view.
#include "services/terminal.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "services/cp437.h"
#include "services/errors.h"

namespace coco {

struct Terminal::Session {
  SCREEN* screen = nullptr;
  // With an alternate screen, the shell's screen comes back on the way out
  // and the program's last screen must be printed again to stay in view.
  bool alternate_screen = false;
};

namespace {

const std::string kBlankRow(ScreenModel::kColumns, ' ');

bool HasAlternateScreen() {
  char* leave = tigetstr(const_cast<char*>("rmcup"));
  return leave != nullptr && leave != reinterpret_cast<char*>(-1) && *leave != '\0';
}

bool InputHungUp() {
  pollfd polled{STDIN_FILENO, POLLIN, 0};
  return poll(&polled, 1, 0) > 0 && (polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A row as the terminal shows it, trailing blanks dropped.
std::string RowInUtf8(const std::string& row) {
  std::string line;
  std::size_t kept = 0;
  for (char c : row) {
    char32_t glyph = Cp437Glyph(static_cast<unsigned char>(c));
    line += Utf8Of(glyph);
    if (glyph != U' ') kept = line.size();
  }
  line.resize(kept);
  return line;
}

}  // namespace

std::optional<std::string> TerminalSizeProblem() {
  winsize size{};
  if (!isatty(STDIN_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return "needs a terminal: standard input and standard output must be one";
  }
  if (size.ws_col < ScreenModel::kColumns || size.ws_row < ScreenModel::kRows) {
    return "the terminal is " + std::to_string(size.ws_col) + " columns by " +
           std::to_string(size.ws_row) + " rows; it needs at least " +
           std::to_string(ScreenModel::kColumns) + " columns by " +
           std::to_string(ScreenModel::kRows) + " rows";
  }
  return std::nullopt;
}

Terminal::Terminal() : session_(std::make_unique<Session>()) {
  shown_.fill(kBlankRow);
  // Only the character type: number texts must never take a local decimal
  // point.
  std::setlocale(LC_CTYPE, "");
  session_->screen = newterm(nullptr, stdout, stdin);
  if (session_->screen == nullptr) {
    const char* type = std::getenv("TERM");
    Fail(kDeviceUnavailable,
         std::string("cannot use the terminal of type ") + (type ? type : "(none)"));
  }
  set_term(session_->screen);
  session_->alternate_screen = HasAlternateScreen();
  // cbreak, not raw: Ctrl-C must still end the program.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Escape sequences are the keyboard module's to decode.
  keypad(stdscr, FALSE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, TRUE);
  clear();
  refresh();
}

Terminal::~Terminal() {
  endwin();
  // While the terminal description is still loaded: it moves the cursor.
  if (session_->alternate_screen) PrintLastScreen();
  delscreen(session_->screen);
}

void Terminal::Show(const ScreenModel& screen) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    std::string text = screen.RowText(row);
    if (text == shown_[row - 1]) continue;
    shown_[row - 1] = std::move(text);
    DrawRow(row);
  }
  cursor_row_ = screen.row();
  cursor_column_ = screen.column();
  move(cursor_row_ - 1, cursor_column_ - 1);
  refresh();
}

void Terminal::DrawRow(int row) {
  cchar_t cells[ScreenModel::kColumns];
  const std::string& text = shown_[row - 1];
  for (int column = 0; column < ScreenModel::kColumns; ++column) {
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437Glyph(static_cast<unsigned char>(text[column]))),
                        L'\0'};
    setcchar(&cells[column], glyph, A_NORMAL, 0, nullptr);
  }
  // Writes the whole row without moving the cursor, so the last cell of
  // row 25 never makes the window scroll.
  mvadd_wchnstr(row - 1, 0, cells, ScreenModel::kColumns);
}

void Terminal::Redraw() {
  clearok(curscr, TRUE);
  for (int row = 1; row <= ScreenModel::kRows; ++row) DrawRow(row);
  move(cursor_row_ - 1, cursor_column_ - 1);
  refresh();
}

void Terminal::Bell() {
  beep();
}

int Terminal::descriptor() const {
  return STDIN_FILENO;
}

bool Terminal::ReadAvailable(std::u32string& units) {
  bool read_any = false;
  wint_t unit;
  for (int result; (result = get_wch(&unit)) != ERR;) {
    read_any = true;
    if (result == KEY_CODE_YES) {
      if (unit == KEY_RESIZE) Redraw();
      continue;
    }
    units.push_back(static_cast<char32_t>(unit));
  }
  return read_any || !InputHungUp();
}

void Terminal::PrintLastScreen() const {
  // All 25 rows, then the cursor back to where the next output belongs:
  // the row of the program's cursor, or the one after it when that row
  // holds text before the cursor, as the PC's prompt would come.
  std::string text;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    if (row > 1) text += "\r\n";
    text += RowInUtf8(shown_[row - 1]);
  }
  const int next_row = cursor_column_ == 1 ? cursor_row_ : cursor_row_ + 1;
  const int rows_up = ScreenModel::kRows - next_row;
  const char* up = rows_up > 0 ? tigetstr(const_cast<char*>("cuu")) : nullptr;
  if (up != nullptr && up != reinterpret_cast<char*>(-1)) {
    text += "\r";
    text += tiparm(up, rows_up);
  } else if (rows_up < 0) {
    text += "\r\n";
  } else {
    text += "\r";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace coco
