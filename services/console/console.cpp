// The console operations: output through the screen model, keys through
// the key queue, the answer line editor and its fields, and the choice of
// backend (the terminal, standard input, or a script for tests).
#include "services/console/console.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "services/console/keyboard.h"
#include "services/console/screen.h"
#include "services/console/terminal.h"
#include "services/errors.h"
#include "services/wait.h"

namespace coco {
namespace {

constexpr std::size_t kMaxAnswerLength = 255;
constexpr int kBeepTicks = 8;
constexpr char kQuote = '"';
constexpr char kComma = ',';

struct ConsoleState {
  ScreenModel screen;
  KeyQueue keys;
  Terminal* terminal = nullptr;  // owned by `keys` as its input; null when headless
  Text answer;
  std::size_t answer_position = 0;
  Text command_tail;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// Shows the model after every change, so the terminal is always current
// when the program turns to the serial line; and a Ctrl-C that arrived
// while the program was busy ends it here rather than at its next wait.
void Present() {
  ConsoleState& state = State();
  if (state.terminal) state.terminal->Show(state.screen);
  ThrowIfSignalled();
}

bool IsFieldSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Where an echoed answer character stands, followed through later scrolls.
struct EchoPlace {
  int row;
  int column;
  long scrolls;
};

// The character's place now, or row 0 when it has scrolled off the top.
EchoPlace PlaceNow(const EchoPlace& place, const ScreenModel& screen) {
  EchoPlace now = place;
  if (place.row <= ScreenModel::kScrollingRows) {
    now.row -= static_cast<int>(screen.scroll_count() - place.scrolls);
    if (now.row < 1) now.row = 0;
  }
  return now;
}

void EraseLastCharacter(Text& line, std::vector<EchoPlace>& places) {
  if (line.empty()) return;
  ScreenModel& screen = State().screen;
  EchoPlace place = PlaceNow(places.back(), screen);
  if (place.row != 0) {
    screen.Put(place.row, place.column, ' ');
    screen.SetCursor(place.row, place.column);
  }
  line.pop_back();
  places.pop_back();
}

void EchoCharacter(unsigned char code, Text& line, std::vector<EchoPlace>& places) {
  if (line.size() >= kMaxAnswerLength) return;
  ScreenModel& screen = State().screen;
  places.push_back(EchoPlace{screen.row(), screen.column(), screen.scroll_count()});
  line += static_cast<char>(code);
  screen.Write(Text(1, static_cast<char>(code)));
}

void FinishAnswerLine(const Text& line, bool line_end) {
  if (line_end) PrintLineEnd();
  ConsoleState& state = State();
  state.answer = line;
  state.answer_position = 0;
}

Key WaitAndTakeKey() {
  WaitForKey(std::nullopt);
  return State().keys.Take();
}

}  // namespace

void ClearScreen() {
  State().screen.Clear();
  Present();
}

void MoveCursor(std::optional<long> row, std::optional<long> column) {
  if (row && (*row < 1 || *row > kScreenRows)) Fail(kIllegalArgument);
  if (column && (*column < 1 || *column > kScreenColumns)) Fail(kIllegalArgument);
  ScreenModel& screen = State().screen;
  screen.SetCursor(row ? static_cast<int>(*row) : screen.row(),
                   column ? static_cast<int>(*column) : screen.column());
  Present();
}

int CursorRow() {
  return State().screen.row();
}
int CursorColumn() {
  return State().screen.column();
}

void PrintText(const Text& text) {
  State().screen.Write(text);
  Present();
}

void PrintNumber(double value, int digits) {
  PrintText(NumberText(value, digits) + " ");
}

void PrintNextZone() {
  State().screen.NextZone();
  Present();
}

void PrintLineEnd() {
  State().screen.LineEnd();
  Present();
}

bool KeyWaiting() {
  KeyQueue& keys = State().keys;
  keys.Collect();
  return keys.Waiting();
}

Text ReadKey() {
  if (!KeyWaiting()) return {};
  return State().keys.Take().AsText();
}

void ReadAnswerLine(const Text& prompt, bool question_mark, bool line_end) {
  PrintText(prompt);
  if (question_mark) PrintText("? ");
  Text line;
  std::vector<EchoPlace> places;
  for (;;) {
    const Key key = WaitAndTakeKey();
    if (key.Is(kEnterKey)) break;
    if (key.Is(kBackspaceKey) || key.IsScan(scan_code::kLeftArrow)) {
      EraseLastCharacter(line, places);
    } else if (key.Is(kEscKey)) {
      while (!line.empty()) EraseLastCharacter(line, places);
    } else if (!key.extended) {
      // Extended keys have no character to put in the line.
      EchoCharacter(key.code, line, places);
    }
    Present();
  }
  FinishAnswerLine(line, line_end);
}

void GiveAnswerLine(const Text& prompt, const Text& line, bool question_mark, bool line_end) {
  PrintText(prompt);
  if (question_mark) PrintText("? ");
  Text echoed;
  std::vector<EchoPlace> places;
  for (char c : line) EchoCharacter(static_cast<unsigned char>(c), echoed, places);
  Present();
  FinishAnswerLine(echoed, line_end);
}

Text NextAnswerField() {
  ConsoleState& state = State();
  const Text& line = state.answer;
  std::size_t& at = state.answer_position;
  auto skip_spaces = [&] {
    while (at < line.size() && IsFieldSpace(line[at])) ++at;
  };
  skip_spaces();
  Text field;
  if (at < line.size() && line[at] == kQuote) {
    const std::size_t close = line.find(kQuote, at + 1);
    const std::size_t end = close == Text::npos ? line.size() : close;
    field = line.substr(at + 1, end - at - 1);
    at = close == Text::npos ? line.size() : close + 1;
    skip_spaces();
  } else {
    const std::size_t comma = line.find(kComma, at);
    const std::size_t end = comma == Text::npos ? line.size() : comma;
    field = line.substr(at, end - at);
    at = end;
  }
  if (at < line.size() && line[at] == kComma) ++at;
  return field;
}

void Beep() {
  ConsoleState& state = State();
  if (state.terminal) state.terminal->Bell();
  Delay(kBeepTicks * kTickSeconds);
}

Text CommandTail() {
  return State().command_tail;
}

void SetCommandTail(const Text& tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  State().command_tail = first == Text::npos ? Text{} : tail.substr(first);
}

bool WaitForKey(std::optional<MonoTime> deadline) {
  KeyQueue& keys = State().keys;
  for (;;) {
    keys.Collect();
    if (keys.Waiting()) return true;
    // Nothing more can come: waiting for ever would hang the program.
    if (!deadline && keys.InputEnded()) EndProgram(kEndOfInputStatus);
    if (WaitForDescriptors({keys.descriptor()}, deadline) == 0) {
      keys.Collect();
      return keys.Waiting();
    }
  }
}

int KeyboardDescriptor() {
  return State().keys.descriptor();
}

const ScreenModel& Screen() {
  return State().screen;
}

void UseHeadlessConsole() {
  ConsoleState& state = State();
  state.terminal = nullptr;
  state.keys.SetInput(nullptr);
  state.keys.Clear();
  state.screen = ScreenModel();
  state.answer.clear();
  state.answer_position = 0;
}

void PushKeys(const Text& keys) {
  for (char c : keys) State().keys.Push(Key::Character(static_cast<unsigned char>(c)));
}

void PushExtendedKey(int scan_code) {
  State().keys.Push(Key::Extended(static_cast<unsigned char>(scan_code)));
}

void UseStandardInputConsole() {
  UseHeadlessConsole();
  State().keys.SetInput(BytesFrom(STDIN_FILENO));
}

void UseTerminalConsole() {
  UseHeadlessConsole();
  ConsoleState& state = State();
  auto terminal = std::make_unique<Terminal>();
  state.terminal = terminal.get();
  state.keys.SetInput(std::move(terminal));
  // Every wait redraws the screen after a size change, transfers included.
  SetWindowResizeHandler([] {
    if (State().terminal) State().terminal->Resized();
  });
  Present();
}

void CloseConsole() {
  ConsoleState& state = State();
  state.terminal = nullptr;
  // Destroying the terminal gives it back, with the last screen in view.
  state.keys.SetInput(nullptr);
}

}  // namespace coco
