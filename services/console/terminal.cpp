// The ncursesw terminal: drawing the screen model, reading keys, and giving
// the terminal back with the last screen in view.
#include "services/console/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <string_view>
#include <vector>

#include "services/cp437.h"
#include "services/errors.h"

namespace coco {

struct Terminal::Session {
  SCREEN* screen = nullptr;
  // The character drawn for each screen byte, on the live screen and in
  // the last screen alike.
  std::array<wchar_t, 256> glyphs{};
  // With an alternate screen, the shell's screen comes back on the way out
  // and the program's last screen must be printed again to stay in view.
  bool alternate_screen = false;
  // The window is smaller than the screen: it shows a notice instead.
  bool too_small = false;
};

namespace {

const std::string kBlankRow(ScreenModel::kColumns, ' ');

// The codesets that hold ASCII alone: those of the C and POSIX locales.
constexpr std::array<std::string_view, 2> kAsciiCodesets{"ANSI_X3.4-1968", "US-ASCII"};
constexpr std::array<const char*, 3> kUtf8Locales{"C.UTF-8", "C.utf8", "en_US.UTF-8"};
constexpr wchar_t kNoGlyph = L'?';

// The terminal's character set is the locale's. The C and POSIX locales
// (or a locale that is not installed) name ASCII alone, which would leave
// most of the screen's glyphs out; terminals of today take UTF-8, so there
// the terminal gets UTF-8. Only the character type: number texts must never
// take a local decimal point.
void ChooseTerminalCharacterSet() {
  std::setlocale(LC_CTYPE, "");
  const std::string_view codeset = nl_langinfo(CODESET);
  for (std::string_view ascii : kAsciiCodesets) {
    if (codeset != ascii) continue;
    for (const char* utf8 : kUtf8Locales) {
      if (std::setlocale(LC_CTYPE, utf8) != nullptr) return;
    }
  }
}

// The bytes of `glyph` in the terminal's character set; empty when it has
// none for it.
std::string Encoded(wchar_t glyph) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t length = std::wcrtomb(bytes, glyph, &state);
  if (length == static_cast<std::size_t>(-1)) return {};
  return std::string(bytes, length);
}

// Each byte's code page 437 glyph, or "?" where the character set has none.
std::array<wchar_t, 256> GlyphsInCharacterSet() {
  std::array<wchar_t, 256> glyphs{};
  for (int code = 0; code < 256; ++code) {
    const auto glyph = static_cast<wchar_t>(Cp437Glyph(static_cast<unsigned char>(code)));
    glyphs[code] = Encoded(glyph).empty() ? kNoGlyph : glyph;
  }
  return glyphs;
}

// A string capability of the loaded terminal description.
bool HasCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<char*>(-1) && *value != '\0';
}

bool HasAlternateScreen() {
  return HasCapability("rmcup");
}

bool InputHungUp() {
  pollfd polled{STDIN_FILENO, POLLIN, 0};
  return poll(&polled, 1, 0) > 0 && (polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The notice shown in a window smaller than the screen, in lines of at
// most `width` characters (a longer word is cut at the window's edge).
std::vector<std::string> SizeNotice(int width, int height) {
  const std::string text = "The window is " + std::to_string(width) + " columns by " +
                           std::to_string(height) + " rows; the screen needs " +
                           std::to_string(ScreenModel::kColumns) + " by " +
                           std::to_string(ScreenModel::kRows) +
                           ". Make the window larger: the program goes on meanwhile.";
  std::vector<std::string> notice(1);
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    const std::size_t with_word = notice.back().size() + 1 + word.size();
    if (!notice.back().empty() && with_word > static_cast<std::size_t>(width)) {
      notice.emplace_back();
    }
    if (!notice.back().empty()) notice.back() += ' ';
    notice.back() += word;
  }
  return notice;
}

// A row in the bytes the terminal shows it from, trailing blanks dropped.
std::string RowForTerminal(const std::string& row, const std::array<wchar_t, 256>& glyphs) {
  std::string line;
  std::size_t kept = 0;
  for (char c : row) {
    const wchar_t glyph = glyphs[static_cast<unsigned char>(c)];
    line += Encoded(glyph);
    if (glyph != L' ') kept = line.size();
  }
  line.resize(kept);
  return line;
}

}  // namespace

std::optional<std::string> TerminalTypeProblem() {
  const char* type = std::getenv("TERM");
  const std::string setting = std::string("TERM=") + (type ? type : "");
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    if (type == nullptr || *type == '\0')
      return "needs a terminal of a known type: TERM is not set";
    return "needs a terminal of a known type: " + setting + " has no description here";
  }
  const bool places_cursor = HasCapability("cup");
  del_curterm(cur_term);
  if (!places_cursor) return "needs a terminal that can place the cursor: " + setting + " cannot";
  return std::nullopt;
}

std::optional<std::string> TerminalProblem() {
  winsize size{};
  if (!isatty(STDIN_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return "needs a terminal: standard input and standard output must be one";
  }
  if (auto problem = TerminalTypeProblem()) return problem;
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
  ChooseTerminalCharacterSet();
  session_->glyphs = GlyphsInCharacterSet();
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
    if (!session_->too_small) DrawRow(row);
  }
  cursor_row_ = screen.row();
  cursor_column_ = screen.column();
  if (session_->too_small) return;
  move(cursor_row_ - 1, cursor_column_ - 1);
  refresh();
}

void Terminal::Resized() {
  winsize size{};
  // A terminal that cannot tell its size keeps the one it had.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return;
  if (resize_term(size.ws_row, size.ws_col) == ERR) Fail(kOutOfMemory, "cannot resize the screen");
  session_->too_small = size.ws_col < ScreenModel::kColumns || size.ws_row < ScreenModel::kRows;
  if (session_->too_small) {
    ShowSizeNotice(size.ws_col, size.ws_row);
  } else {
    Redraw();
  }
}

void Terminal::ShowSizeNotice(int width, int height) {
  erase();
  const std::vector<std::string> notice = SizeNotice(width, height);
  for (int row = 0; row < height && row < static_cast<int>(notice.size()); ++row) {
    mvaddnstr(row, 0, notice[row].c_str(), width);
  }
  refresh();
}

void Terminal::DrawRow(int row) {
  cchar_t cells[ScreenModel::kColumns];
  const std::string& text = shown_[row - 1];
  for (int column = 0; column < ScreenModel::kColumns; ++column) {
    wchar_t glyph[2] = {session_->glyphs[static_cast<unsigned char>(text[column])], L'\0'};
    setcchar(&cells[column], glyph, A_NORMAL, 0, nullptr);
  }
  // Writes the whole row without moving the cursor, so the last cell of
  // row 25 never makes the window scroll.
  mvadd_wchnstr(row - 1, 0, cells, ScreenModel::kColumns);
}

void Terminal::Redraw() {
  erase();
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
      // Only where ncurses' own size-change handler is in place.
      if (unit == KEY_RESIZE) Resized();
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
    text += RowForTerminal(shown_[row - 1], session_->glyphs);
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
