// The start-up dialogue: title, drive, directory, catalogue, port, speed,
// the open line and the instructions.
#include "downloader/startup_dialogue.h"

#include <optional>
#include <utility>

#include "coco/coco_speeds.h"
#include "downloader/catalogue.h"
#include "downloader/dload_typing.h"
#include "downloader/dloaddir_program.h"
#include "downloader/error_handler.h"
#include "downloader/given_answers.h"
#include "downloader/locations.h"
#include "downloader/screen_places.h"
#include "downloader/serving_events.h"
#include "downloader/state.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/program.h"

namespace coco {
namespace {

constexpr int kNormalEnd = 0;
constexpr int kNothingToServe = 1;

constexpr char kTitle[] = "Pendrake";
constexpr char kAbortHelp[] = "Press Alt-E to abort a transfer in progress";
constexpr char kExitHelp[] = "or to exit when transfer(s) complete";
constexpr char kDrivePrompt[] =
    "Drive with CoCo files (A/B/C/D) or RETURN for current drive (Q to quit): ";
constexpr char kDirectoryPrompt[] =
    "Path to CoCo files (\\dir\\subdir) or RETURN for current directory: ";
constexpr char kNoFiles[] = "No files found in current directory";
constexpr char kBuilding[] = "Building directory of files in ";
constexpr char kPortPrompt[] = "Serial port to use (1*/2/3/4): ";
constexpr char kPortDigits[] = "1234";
constexpr char kDefaultPort[] = "1";
constexpr char kSpeedPrompt[] = "300 or 1200 baud (3/1*): ";
constexpr char kUsingPort[] = "Using com port ";
constexpr char kAt[] = " at ";
constexpr char kBaud[] = " baud";
constexpr long kPortRowBlanks = 79;
constexpr char kType[] = "Type '";
constexpr char kAnyFile[] = "filename";
constexpr char kAtKeyboard[] = "' at CoCo keyboard";
constexpr char kCatalogueProgram[] = "DLOADDIR";
constexpr char kListFiles[] = " and RUN it for a list of the files in ";
constexpr char kQuitAnswer[] = "Q";
constexpr char kEveryFile[] = "*.*";
// Root reaches whatever a link in the served directory leads to, and the
// link is served: said once, on a transfer row that no transfer writes and
// the first one clears, and in the log at more length.
constexpr ScreenPlace kRootNotePlace{22, 1};
constexpr char kRootNote[] =
    "As root, links out of the served directory are served; use the systemd User=.";
constexpr char kRootLogNote[] =
    "running as root: links that lead out of the served directory are served; run the "
    "service as the files' owner with the systemd unit's User=";
constexpr int kOrdinaryFiles = 0;

void PrintLine(const Text& text) {
  PrintFittedLine(text);
}

// Blanks what an answer's echo wrote from `from` on, rows it ran into
// included (down to the cursor's row), and leaves the cursor at `from`: a
// long typed path leaves no pieces behind when its shortened form replaces
// it. The prompts stand well above row 24, so no blank scrolls the screen.
void ClearEcho(ScreenPlace from) {
  const int echo_end = CursorRow();
  MoveTo(from);
  PrintText(Spaces(kScreenColumns - from.column + 1));
  for (int below = from.row + 1; below < echo_end; ++below) {
    MoveCursor(below, 1);
    PrintText(Spaces(kScreenColumns));
  }
  MoveTo(from);
}

// One keyboard answer: the first field of the typed line. A given answer is
// shown as if typed and taken whole (a directory may hold a comma).
Text ReadAnswer(long location, const Text& prompt, std::optional<Text>& given) {
  return Step(location, [&] {
    if (given) {
      const Text answer = *std::exchange(given, std::nullopt);
      GiveAnswerLine(prompt, answer, false, true);
      return answer;
    }
    ReadAnswerLine(prompt, false, true);
    return NextAnswerField();
  });
}

Text Trimmed(const Text& text) {
  return TrimLeft(TrimRight(text));
}

void BeepAtAnswer() {
  Step(location::kBeepAtAnswer, [] { Beep(); });
}

Text CurrentDirectory() {
  return Step(location::kReadCurrentDirectory, [] { return CurrentDirectoryText({}); });
}

}  // namespace

Text SerialOpenText(const Text& port_number, const Text& speed) {
  const std::optional<CocoSpeed> coco = CocoSpeedForText(speed);
  const Text stop_bits = coco && coco->pc_stop_bits == 2 ? ",2" : ",1";
  return Concatenate(Concatenate(Concatenate("COM", port_number), ":"),
                     Concatenate(Concatenate(Concatenate(speed, ",n,8"), stop_bits), ",cd"));
}

void ShowTitleScreen() {
  ClearScreen();
  PrintLineAt({2, 32}, kTitle);
  PrintLineAt({4, 20}, kAbortHelp);
  PrintLineAt({6, 20}, kExitHelp);
}

void AskServedDrive() {
  MoveCursor(8, 1);
  PrintText(kDrivePrompt);
  const int answer_column = CursorColumn();
  Text answer = ReadAnswer(location::kReadDriveAnswer, {}, GivenAnswers().drive);
  // Before the blanks go: "q " is not a quit but drive Q:.
  if (CompareTexts(UpperCase(answer), kQuitAnswer) == Order::kEqual) EndProgram(kNormalEnd);
  answer = UpperCase(Trimmed(answer));
  StartupSettings& settings = Settings();
  if (!answer.empty()) {
    settings.served_drive = Concatenate(LeftPart(answer, 1), ":");
    Step(location::kSelectServedDrive, [&] { ChangeDrive(settings.served_drive); });
  } else {
    settings.served_drive =
        LeftPart(Step(location::kReadCurrentDrive, [] { return CurrentDirectoryText({}); }), 2);
  }
  MoveCursor(8, answer_column);
  PrintLine(settings.served_drive);
}

void AskServedDirectory() {
  PrintText(kDirectoryPrompt);
  const ScreenPlace answer_place = CursorPlace();
  const bool given = GivenAnswers().directory.has_value();
  const Text typed =
      Trimmed(ReadAnswer(location::kReadDirectoryAnswer, {}, GivenAnswers().directory));
  const Text answer = UpperCase(typed);
  ClearEcho(answer_place);
  StartupSettings& settings = Settings();
  if (!answer.empty()) {
    PrintLine(WithPath({}, answer, {}, answer_place.column));
    // A given directory is a host path: its own letter case finds it first.
    Step(location::kChangeServedDirectory, [&] { ChangeDirectory(given ? typed : answer); });
    settings.served_directory = Concatenate(settings.served_drive, answer);
  } else {
    settings.served_directory = CurrentDirectory();
    const Text below_drive =
        RightPart(settings.served_directory, TextLength(settings.served_directory) - 2);
    PrintLine(WithPath({}, below_drive, {}, answer_place.column));
  }
}

void CatalogueServedFiles() {
  const Text first_file = Step(location::kLookForFirstFile,
                               [] { return FirstDirectoryMatch(kEveryFile, kOrdinaryFiles); });
  if (first_file.empty()) {
    PrintLineEnd();
    PrintLine(kNoFiles);
    Events().Ending({kNoFiles});
    EndProgram(kNothingToServe);
  }
  PrintLine(WithPath(kBuilding, Settings().served_directory, {}, CursorColumn()));
  // What a run killed while it wrote left behind goes before this run writes.
  RemoveStaleNewFiles(kDloaddirFileName);
  const long file_count = BuildFileCatalogue();
  SortFileCatalogue();
  StoreDloaddirProgram(file_count);
}

void AskSerialPort() {
  const ScreenPlace prompt_place = CursorPlace();
  for (;;) {
    // A given port (a COM number or a device path) was checked before.
    const bool given = GivenAnswers().port.has_value();
    const Text answer =
        Trimmed(ReadAnswer(location::kReadPortAnswer, kPortPrompt, GivenAnswers().port));
    if (answer.empty()) {
      Settings().port_number = Text(kDefaultPort);
      return;
    }
    // Any of the digits will do: 12 or x3 go on to fail at the open.
    if (given || FindAnyCharacter(1, answer, kPortDigits) != 0) {
      Settings().port_number = answer;
      return;
    }
    BeepAtAnswer();
    MoveTo(prompt_place);
  }
}

void AskLineSpeed() {
  const ScreenPlace prompt_place = CursorPlace();
  for (;;) {
    const Text answer =
        Trimmed(ReadAnswer(location::kReadSpeedAnswer, kSpeedPrompt, GivenAnswers().speed));
    // Only the table's answers are accepted; "300" and "1200" are not.
    if (const std::optional<CocoSpeed> speed = CocoSpeedForAnswer(answer)) {
      Settings().speed = Text(speed->text);
      Settings().estimated_throughput = speed->throughput;
      return;
    }
    BeepAtAnswer();
    MoveTo(prompt_place);
  }
}

void ShowConfirmation(int port_row, int port_column) {
  // A device path typed at the port prompt may have run on below it.
  const ScreenPlace confirmation_place{port_row + 1, 1};
  ClearEcho({port_row, port_column});
  PrintLine(Spaces(kPortRowBlanks));
  const StartupSettings& settings = Settings();
  MoveTo(confirmation_place);
  PrintLine(WithPath(kUsingPort, settings.port_number,
                     Concatenate(Concatenate(kAt, settings.speed), kBaud), 1));
}

void SetUpSerialLine() {
  const Text device = SerialOpenText(Settings().port_number, Settings().speed);
  Step(location::kOpenSerialLine,
       [&] { OpenChannel(kSerialChannel, device, Mode::kRandom, kSerialRecordLength); });
}

void ShowInstructions() {
  const StartupSettings& settings = Settings();
  const Text typing = DloadCommand(settings.speed, kAnyFile, DloadOption::kUnlessPowerOn);
  PrintLineAt({16, 10}, Concatenate(Concatenate(kType, typing), kAtKeyboard));
  const Text catalogue = DloadCommand(settings.speed, kCatalogueProgram, DloadOption::kNever);
  PrintLineAt({18, 5},
              WithPath(Concatenate(catalogue, kListFiles), settings.served_directory, {}, 5));
}

void NoteRunningAsRoot() {
  if (!RunsAsRoot()) return;
  const ScreenPlace cursor = CursorPlace();
  PrintLineAt(kRootNotePlace, kRootNote);
  MoveTo(cursor);
  Events().Noted(kRootLogNote);
}

void RunStartupDialogue(ErrorHandler handler) {
  InstallErrorHandler(std::move(handler));
  Settings().served_drive.clear();
  Settings().served_directory.clear();
  ShowTitleScreen();
  AskServedDrive();
  AskServedDirectory();
  CatalogueServedFiles();
  const ScreenPlace port_prompt_place = CursorPlace();
  AskSerialPort();
  AskLineSpeed();
  ShowConfirmation(port_prompt_place.row, port_prompt_place.column);
  Events().Started(Settings(), Catalogue().file_count);
  SetUpSerialLine();
  Events().LineOpened();
  ShowInstructions();
  NoteRunningAsRoot();
}

}  // namespace coco
