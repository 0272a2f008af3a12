// The downloader's error handler: messages by error number, retry or end.
#include "downloader/error_handler.h"

#include <array>
#include <cstdint>
#include <vector>

#include "downloader/dloaddir_program.h"
#include "downloader/locations.h"
#include "downloader/screen_places.h"
#include "downloader/state.h"
#include "services/console/console.h"
#include "services/errors.h"

namespace coco {
namespace {

constexpr int kEndStatus = 1;

constexpr char kTimeoutLine[] = "Timeout error opening com port ";
constexpr char kTimeoutQuestion[] = "Check connections and press return or enter Q to quit.";
constexpr char kTimeoutAnswerPrompt[] = " ";
constexpr char kQuitAnswer[] = "Q";
constexpr char kNoPortLine[] = "Your computer does not have a com port ";
constexpr char kNoPortAdvice[] = "Re-start program and use a valid com port number.";
constexpr char kTerminated[] = "Program terminated";
constexpr char kDiskLine[] = "Disk ";
constexpr char kNotReady[] = " is not ready.";
constexpr char kCheckDrive[] = "Check drive ";
constexpr char kPressReturn[] = " and press return when ready.";
constexpr char kDiskInDrive[] = "The disk in drive ";
constexpr char kUnreadable[] = " is unreadable.";
constexpr char kCheckDisk[] = "Check the disk in drive ";
constexpr char kRestart[] = " and re-start program.";
constexpr char kGenericError[] = "Error ";
constexpr char kGenericLine[] = " encountered at line ";
constexpr char kGenericAddress[] = " address ";

// Hints for where the host, not the CoCo, is in the way.
constexpr char kModemLinesHint[] =
    "No CTS/DSR wires in the cable? Start pendrake with COCO_MODEM_LINES=ignore.";
constexpr char kAccessHintStart[] = "No access to ";
constexpr char kAccessHint[] =
    ": the user must be allowed to use it (on Debian, the dialout group).";
constexpr char kPortHeldHint[] = "Another program holds com port ";
constexpr char kPortHeldAdvice[] = "; end it and re-start program.";
constexpr char kOwnTerminalHintStart[] = "Com port ";
constexpr char kOwnTerminalIs[] = " is ";
constexpr char kOwnTerminalHint[] = ", the terminal pendrake runs in.";
constexpr char kOwnTerminalAdviceStart[] = "Set COCO_COM";
constexpr char kOwnTerminalAdvice[] = " to the CoCo's serial device and re-start program.";
constexpr char kOwnTerminalNamed[] = " is the terminal pendrake runs in.";
constexpr char kOwnTerminalPortAdvice[] =
    "Give --port the CoCo's serial device and re-start program.";
constexpr char kBadSettingHint[] = "Bad setting ";
constexpr char kInUseDetail[] = " is in use";
constexpr char kOwnTerminalDetail[] = " is the program's own terminal";
constexpr char kSettingDetail[] = "COCO_";
constexpr char kOpenDetail[] = "cannot open ";
constexpr char kDeniedDetail[] = "Permission denied";
constexpr char kNotPermittedDetail[] = "Operation not permitted";
constexpr char kImageDetail[] = "image ";
constexpr char kImageHintStart[] = "The image ";
constexpr char kImageHint[] = " cannot be read: ";
constexpr char kCannotWrite[] = "Cannot write ";
constexpr char kInDirectory[] = " in ";
constexpr char kReasonMark[] = ": ";
// The steps that open, write and close dloaddir.bas.
constexpr std::array<long, 5> kDloaddirSteps = {
    location::kOpenDloaddirProgram, location::kWriteFirstProgramLine, location::kWriteNameLine,
    location::kWriteLastProgramLine, location::kCloseDloaddirProgram};

void PrintLine(const Text& text) {
  PrintText(text);
  PrintLineEnd();
}

// The answer to a question of the handler: the first field of one line.
Text ReadHandlerAnswer(const Text& prompt) {
  ReadAnswerLine(prompt, false, true);
  return NextAnswerField();
}

// The device named by a detail such as "cannot open /dev/ttyUSB0: Permission
// denied", when the open was refused for lack of permission; else "".
Text RefusedDevice(const Text& detail) {
  if (FindText(1, detail, kOpenDetail) != 1) return {};
  if (FindText(1, detail, kDeniedDetail) == 0 && FindText(1, detail, kNotPermittedDetail) == 0) {
    return {};
  }
  const long start = TextLength(kOpenDetail) + 1;
  const long colon = FindText(start, detail, ":");
  if (colon == 0) return {};
  return MiddlePart(detail, start, colon - start);
}

// "1 (/dev/ttyS0)" from a detail such as "/dev/ttyS0 is in use by ...".
Text PortWithDevice() {
  const Text& detail = ErrorDetail();
  const long end = FindText(1, detail, kInUseDetail);
  const Text& port = Settings().port_number;
  if (end <= 1) return port;
  const Text device = LeftPart(detail, end - 1);
  // A port given as a device path names itself.
  if (device == port) return port;
  return Concatenate(port, Concatenate(Concatenate(" (", device), ")"));
}

// "/dev/tty" from a detail such as "/dev/tty is the program's own
// terminal"; else "".
Text OwnTerminalDevice(const Text& detail) {
  const long end = FindText(1, detail, kOwnTerminalDetail);
  if (end <= 1) return {};
  return LeftPart(detail, end - 1);
}

// The port is the program's own terminal. A COM number names the variable
// that maps it; a device path came with --port, and names itself.
std::vector<Text> OwnTerminalHint(const Text& own) {
  const Text& port = Settings().port_number;
  const Text start = Concatenate(kOwnTerminalHintStart, port);
  if (!port.empty() && port[0] == '/') {
    return {Concatenate(start, kOwnTerminalNamed), kOwnTerminalPortAdvice};
  }
  return {Concatenate(Concatenate(Concatenate(start, kOwnTerminalIs), own), kOwnTerminalHint),
          Concatenate(Concatenate(kOwnTerminalAdviceStart, port), kOwnTerminalAdvice)};
}

// A line that names the port: a device path loses its middle, so that the
// line stays on its row (the program may go on below it).
void PrintPortLine(const Text& before) {
  PrintLine(WithPath(before, Settings().port_number, ".", CursorColumn()));
}

[[noreturn]] void HandleDeviceTimeout() {
  PrintPortLine(kTimeoutLine);
  PrintLine(kModemLinesHint);
  PrintText(kTimeoutQuestion);
  if (CompareTexts(UpperCase(ReadHandlerAnswer(kTimeoutAnswerPrompt)), kQuitAnswer) ==
      Order::kEqual) {
    PrintLine(kTerminated);
    EndProgram(kEndStatus);
  }
  ResumeFailedStep();
}

[[noreturn]] void HandleMissingPort() {
  PrintPortLine(kNoPortLine);
  PrintLine(kNoPortAdvice);
  PrintLine(kTerminated);
  EndProgram(kEndStatus);
}

[[noreturn]] void HandleDriveNotReady() {
  const Text& drive = Settings().served_drive;
  PrintLine(Concatenate(Concatenate(kDiskLine, drive), kNotReady));
  PrintText(Concatenate(Concatenate(kCheckDrive, drive), kPressReturn));
  ReadHandlerAnswer({});
  ResumeFailedStep();
}

// For a disk or cassette image that cannot be listed (a detail such as
// "image ARCADE.DSK: no Disk BASIC disk: ..."): which image, and why.
std::vector<Text> ImageHint() {
  const Text& detail = ErrorDetail();
  if (FindText(1, detail, kImageDetail) != 1) return {};
  const long start = TextLength(kImageDetail) + 1;
  const long colon = FindText(start, detail, ": ");
  if (colon == 0) return {};
  const Text image = MiddlePart(detail, start, colon - start);
  const Text why = RightPart(detail, TextLength(detail) - colon - 1);
  return {Concatenate(Concatenate(Concatenate(kImageHintStart, image), kImageHint),
                      Concatenate(why, "."))};
}

[[noreturn]] void HandleUnreadableDisk() {
  const Text& drive = Settings().served_drive;
  PrintLine(Concatenate(Concatenate(kDiskInDrive, drive), kUnreadable));
  PrintLine(Concatenate(Concatenate(kCheckDisk, drive), kRestart));
  for (const Text& line : ImageHint()) PrintLine(line);
  EndProgram(kEndStatus);
}

bool AtDloaddirStep(long at) {
  for (long step : kDloaddirSteps) {
    if (step == at) return true;
  }
  return false;
}

// The lines after the generic message where the host is in the way.
std::vector<Text> HostHint(int number) {
  if (AtDloaddirStep(ErrorLocation())) {
    const Text reason = HostReason(ErrorDetail());
    if (reason.empty()) return {};
    return {Concatenate(Concatenate(Concatenate(kCannotWrite, kDloaddirFileName),
                                    Concatenate(kInDirectory, Settings().served_directory)),
                        Concatenate(Concatenate(kReasonMark, reason), "."))};
  }
  if (number == kAlreadyOpen && ErrorLocation() == location::kOpenSerialLine) {
    return {Concatenate(Concatenate(kPortHeldHint, PortWithDevice()), kPortHeldAdvice)};
  }
  if (ErrorLocation() != location::kOpenSerialLine) return {};
  const Text& detail = ErrorDetail();
  // A COCO_LINE_RATE or COCO_MODEM_LINES that means nothing: the detail
  // names it and says what it may be.
  if (number == kBadFileName && FindText(1, detail, kSettingDetail) == 1) {
    return {Concatenate(Concatenate(kBadSettingHint, detail), ".")};
  }
  const Text own = OwnTerminalDevice(detail);
  if (number == kPathAccessError && !own.empty()) return OwnTerminalHint(own);
  const Text device = RefusedDevice(detail);
  if (!device.empty()) return {Concatenate(Concatenate(kAccessHintStart, device), kAccessHint)};
  return {};
}

void PrintHostHint(int number) {
  for (const Text& line : HostHint(number)) PrintLine(line);
}

// The generic line as one text, as PrintNumber shows each number.
Text GenericLine(int number) {
  auto number_text = [](long value) { return Concatenate(NumberText(value), " "); };
  Text line = Concatenate(kGenericError, number_text(number));
  line = Concatenate(Concatenate(line, kGenericLine), number_text(ErrorLineMark()));
  return Concatenate(Concatenate(line, kGenericAddress),
                     number_text(static_cast<std::int16_t>(ErrorLocation())));
}

[[noreturn]] void HandleOtherError(int number) {
  PrintText(kGenericError);
  PrintNumber(number);
  PrintText(kGenericLine);
  PrintNumber(ErrorLineMark());
  PrintText(kGenericAddress);
  // The location is shown as the 16-bit value it is defined to be.
  PrintNumber(static_cast<std::int16_t>(ErrorLocation()));
  PrintLineEnd();
  PrintHostHint(number);
  EndProgram(kEndStatus);
}

}  // namespace

Text HostReason(const Text& detail) {
  const std::size_t mark = detail.rfind(kReasonMark);
  if (mark == Text::npos) return {};
  return detail.substr(mark + TextLength(kReasonMark));
}

bool ErrorMayBeRetried(int number) {
  return number == kDeviceTimeout || number == kDiskNotReady;
}

std::vector<Text> ErrorMessageLines() {
  const int number = ErrorNumber();
  const Text& drive = Settings().served_drive;
  switch (number) {
    case kDeviceTimeout:
      return {Concatenate(Concatenate(kTimeoutLine, Settings().port_number), ".")};
    case kDeviceUnavailable:
      return {Concatenate(Concatenate(kNoPortLine, Settings().port_number), "."), kNoPortAdvice};
    case kDiskNotReady:
      return {Concatenate(Concatenate(kDiskLine, drive), kNotReady)};
    case kDiskMediaError:
      return {Concatenate(Concatenate(kDiskInDrive, drive), kUnreadable),
              Concatenate(Concatenate(kCheckDisk, drive), kRestart)};
    default:
      return {TrimRight(GenericLine(number))};
  }
}

std::vector<Text> ErrorHintLines() {
  const int number = ErrorNumber();
  switch (number) {
    case kDeviceTimeout:
      return {kModemLinesHint};
    case kDiskMediaError:
      return ImageHint();
    case kDeviceUnavailable:
    case kDiskNotReady:
      return {};
    default:
      return HostHint(number);
  }
}

void HandleRuntimeError() {
  const int number = ErrorNumber();
  switch (number) {
    case kDeviceTimeout:
      HandleDeviceTimeout();
    case kDeviceUnavailable:
      HandleMissingPort();
    case kDiskNotReady:
      HandleDriveNotReady();
    case kDiskMediaError:
      HandleUnreadableDisk();
    default:
      HandleOtherError(number);
  }
}

}  // namespace coco
