// The information options of the programs.
#include "services/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "coco/coco_speeds.h"
#include "services/console/plain_output.h"
#include "services/errors.h"
#include "services/files/directories.h"

namespace coco {
namespace {

#ifndef COCO_VERSION
// Turns the arguments of two programs into an InformationRequest and answers the requests that
// just print something. ReadInformationRequest picks the reader for the program; in pendrake's,
// the parsing helpers throw UsageError, which comes out as a request holding the reason.
// HandleInformationOptions reads the request, collects the answer in string streams, writes it and
// gives the exit status, or gives no value when the program is to run. PendrakeArgumentsOf parses
// the same arguments again for the run values, so both calls must see the same argv.
#define COCO_VERSION "unknown"
#endif

// The short form that ReportUsageError puts on standard error after the reason. It repeats the
// synopsis of kPendrakeHelp, so a new option has to be added to both.
constexpr std::string_view kPendrakeUsage =
    "Usage: pendrake [--log] [--port N|DEVICE] [--speed 300|1200|2400|4800]\n"
    "                [DIRECTORY]\n"
    "       pendrake --bootstrap [--speed 300|1200|2400|4800]\n";

// Speeds, port numbers and defaults are plain text here. ServedSpeedsText follows kCocoSpeeds by
// itself, but this help does not, so a change to that table needs an edit here as well.
constexpr std::string_view kPendrakeHelp =
    "Usage: pendrake [--port N|DEVICE] [--speed 300|1200|2400|4800] [DIRECTORY]\n"
    "       pendrake --log [--port N|DEVICE] [--speed 300|1200|2400|4800]\n"
    "                [DIRECTORY]\n"
    "       pendrake --bootstrap [--speed 300|1200|2400|4800]\n"
    "       pendrake --help | --version | --list-ports\n"
    "\n"
    "Serves files to a TRS-80 Color Computer's DLOAD command over a serial line.\n"
    "It asks for the drive and the directory that hold the CoCo files, writes\n"
    "dloaddir.bas there, asks for the serial port (COM1 to COM4) and the speed\n"
    "(3 for 300, 1 or Enter for 1200, 2 for 2400, 4 for 4800 baud), then serves\n"
    "every file the CoCo asks for until Alt-E. It needs a terminal of at least\n"
    "80x25. At the CoCo: DLOAD \"DLOADDIR\", RUN. At 2400 and 4800 baud type\n"
    "POKE 230,19: or POKE 230,7: before DLOAD, and no ,1: POKE 230,7:DLOAD \"GAME\".\n"
    "What the arguments give is not asked; the screen shows it as if typed.\n"
    "PENDRAKE is a program of its own for the CoCo (POKE 230,7:DLOADM \"PENDRAKE\":\n"
    "EXEC): at its prompt L NAME loads and S NAME saves at 57,600 baud, D lists.\n"
    "\n"
    "Options:\n"
    "  --port N|DEVICE  COM port 1 to 4, or a device such as /dev/ttyUSB0\n"
    "  --speed BAUD     300, 1200, 2400 or 4800\n"
    "  DIRECTORY        the directory of the CoCo files (drive C: is /), or a\n"
    "                   disk or cassette image or a tape recording (.dsk, .cas,\n"
    "                   .wav), served read-only; A: or A:\\GAMES is that drive\n"
    "                   (COCO_DRIVE_A), its root or a path on it\n"
    "  --log            unattended: no screen, no questions; one line per event\n"
    "                   on standard output (defaults COM1, 1200 baud and the\n"
    "                   current directory); errors 24 and 71 are retried every\n"
    "                   5 seconds; SIGTERM or SIGINT end it with status 0\n"
    "  --help           print this help and exit\n"
    "  --version        print the version and exit\n"
    "  --list-ports     list this machine's serial devices and their COM numbers\n"
    "  --bootstrap      print the BASIC program that fetches PENDRAKE without DLOAD\n"
    "\n"
    "Environment:\n"
    "  COCO_COM1 to COCO_COM4        the device of each COM port\n"
    "                                (default /dev/ttyS0 to /dev/ttyS3),\n"
    "                                for example COCO_COM1=/dev/ttyUSB0\n"
    "  COCO_DRIVE_A to COCO_DRIVE_Z  the host directory of a drive letter, or\n"
    "                                a disk or cassette image or a tape\n"
    "                                recording (C: is / unless COCO_DRIVE_C\n"
    "                                moves it)\n"
    "  COCO_MODEM_LINES=ignore       do not wait for CTS and DSR (cables that\n"
    "                                wire only data and ground; error 24)\n"
    "  COCO_LINE_RATE=nominal|N      the bit rate of the port (default 310 for\n"
    "                                300 baud, 1150 for 1200, 2370 for 2400 and\n"
    "                                4800 for 4800, as the CoCo runs)\n"
    "\n"
    "Exit status: 0 after Alt-E or Q (with --log: after SIGTERM or SIGINT), 1\n"
    "when it ends on an error, 2 for bad arguments, 128+N when signal N ends it.\n";

// Of the options described here, --help and --version are answered in this code. A first argument
// of --coco or --tokenize reads as kNone, which leaves it to the program's own run.
constexpr std::string_view kQuillmarshHelp =
    "Usage: quillmarsh [--coco] [PROGRAM [LISTING]]\n"
    "       quillmarsh --tokenize [--coco3] [--keep-case] [--start A] TEXT|- [OUT]\n"
    "       quillmarsh --help | --version\n"
    "\n"
    "Lists a tokenized TRS-80 Color Computer BASIC program in ASCII, on the\n"
    "screen and in a listing file whose lines end in CR LF (in CR alone with\n"
    "--coco). PROGRAM gets the extension .bas when it has no dot; the listing\n"
    "goes to LISTING, else to PROGRAM's name up to its first dot with .trn.\n"
    "Without PROGRAM it asks for one; an empty answer ends it. When standard\n"
    "output is not a terminal the listing lines go to standard output and the\n"
    "messages to standard error.\n"
    "\n"
    "Options (only as the first argument; any other words are file names):\n"
    "  --coco     write what pendrake sends the CoCo: the program as the CoCo's\n"
    "             own LIST shows it, lines ended by CR (binary, from the file's\n"
    "             second byte, when a line could not be typed back)\n"
    "  --tokenize make TEXT (BASIC lines with numbers; - for standard input)\n"
    "             into the tokenized program the CoCo would store, in Disk\n"
    "             BASIC's file form, written to OUT, else to TEXT's name with\n"
    "             .BAS for its extension (standard output for -). Keywords are\n"
    "             read in upper and lower case outside strings, REM and DATA.\n"
    "             Refused, with its line, and nothing written: bytes above 127,\n"
    "             control characters, a line without a number, a number above\n"
    "             63999, an empty text, a text over 256 KiB, a program that\n"
    "             would not fit below $8000. After --tokenize:\n"
    "    --coco3      the CoCo 3's Super Extended BASIC keywords too\n"
    "    --keep-case  lower case stored as the CoCo's ROM stores it (never a\n"
    "                 keyword)\n"
    "    --start A    link for a program at A (default 0x2601, Disk BASIC;\n"
    "                 0x1E01 Extended BASIC, 0x0601 Color BASIC)\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Environment:\n"
    "  COCO_DRIVE_A to COCO_DRIVE_Z  the host directory (or disk or cassette\n"
    "                                image) of a drive letter in a file name\n"
    "                                (C: is / unless COCO_DRIVE_C moves it)\n"
    "\n"
    "Exit status: 0 after a listing or an empty answer, 1 when the file is\n"
    "missing, is not a tokenized program, holds lines out of order, LISTING is\n"
    "PROGRAM itself, or an error (such as output that cannot be written) ends\n"
    "the run. With --tokenize: 0 when the program is written, 1 for refused\n"
    "text or names, 2 for bad arguments.\n";

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kListPortsOption = "--list-ports";

std::string_view NameOf(ProgramName program) {
  return program == ProgramName::kPendrake ? "pendrake" : "quillmarsh";
}

// Compares the whole argument, so --help=x is no information option. For quillmarsh --list-ports
// gives kNone and is left to the run like other words.
InformationOption OptionNamed(ProgramName program, std::string_view argument) {
  if (argument == kHelpOption) return InformationOption::kHelp;
  if (argument == kVersionOption) return InformationOption::kVersion;
  if (program == ProgramName::kPendrake && argument == kListPortsOption) {
    return InformationOption::kListPorts;
  }
  return InformationOption::kNone;
}

// quillmarsh: the first argument only, and only when it is exactly an option.
InformationRequest ReadQuillmarshRequest(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  // No usage error can come from here: a word that matches no option gives kNone, and the later
  // arguments are not looked at.
  return {OptionNamed(ProgramName::kQuillmarsh, arguments.front()), {}, {}};
}

constexpr std::string_view kLogOption = "--log";
constexpr std::string_view kBootstrapOption = "--bootstrap";
constexpr std::string_view kPortOption = "--port";
constexpr std::string_view kSpeedOption = "--speed";
constexpr std::string_view kEndOfOptions = "--";
// The limit in bytes for a port, a speed and a directory. CheckValue spells the number out in its
// message, so the two change together.
constexpr std::size_t kMaxArgumentLength = 255;

constexpr std::string_view kComNumbers[] = {"1", "2", "3", "4"};

// Thrown by the parsing helpers and caught in ReadPendrakeRequest. It has no standard exception
// base, so a handler for std::exception would miss it. The reason leaves out the program name,
// which ReportUsageError puts in front.
struct UsageError {
  std::string reason;
};

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and fall below 0x20; the cast
    // keeps names with non-ASCII letters from being refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// A value the screen can show and the log can quote, of a length an answer
// line holds.
void CheckValue(std::string_view option, std::string_view value) {
  // The empty value is refused first because PortAnswer looks at value.front() after this check,
  // which needs at least one byte.
  if (value.empty()) throw UsageError{std::string(option) + " needs a value"};
  if (HasControlCharacter(value)) {
    // The message names the option and leaves the value out, as quoting it would send the control
    // character to the terminal.
    throw UsageError{std::string(option) + " holds a control character"};
  }
  if (value.size() > kMaxArgumentLength) {
    throw UsageError{std::string(option) + " is longer than 255 bytes"};
  }
}

// Gives the value back unchanged: 1 to 4 as a COM number, or text starting with / as a device
// path. COM1 and 5 are refused. Whether the device exists is not checked at this point.
std::string PortAnswer(std::string_view value) {
  CheckValue(kPortOption, value);
  if (std::find(std::begin(kComNumbers), std::end(kComNumbers), value) != std::end(kComNumbers) ||
      value.front() == '/') {
    return std::string(value);
  }
  throw UsageError{
      "--port takes a COM number 1 to 4 or a device path such as /dev/ttyUSB0, "
      "not '" +
      std::string(value) + "'"};
}

// "300, 1200, 2400 or 4800": the speeds a CoCo can DLOAD at.
std::string ServedSpeedsText() {
  std::string text;
  for (std::size_t i = 0; i < kCocoSpeeds.size(); ++i) {
    // The last entry is joined with "or" and the ones between with commas. With four speeds, i = 1
    // and 2 add a comma and i = 3 adds the "or"; the first has nothing before it.
    if (i > 0) text += i + 1 == kCocoSpeeds.size() ? " or " : ", ";
    text += kCocoSpeeds[i].text;
  }
  return text;
}

// A --speed value stands for the answer that chooses it at the prompt.
std::string SpeedAnswer(std::string_view value) {
  CheckValue(kSpeedOption, value);
  // What goes on to the run is the table's answer text, not the rate as typed. A caller that needs
  // the rate itself, such as ReadBootstrapRequest, has to keep its own copy of the value.
  if (const std::optional<CocoSpeed> speed = CocoSpeedForText(value)) {
    return std::string(speed->answer);
  }
  throw UsageError{"--speed takes " + ServedSpeedsText() + ", not '" + std::string(value) + "'"};
}

// A drive that DIRECTORY names must be set: C: always is, any other letter
// by its COCO_DRIVE_<letter>.
void CheckDirectoryDrive(std::string_view directory) {
  const std::optional<DriveDirectory> drive = DriveOfDirectory(directory);
  // A directory without a drive letter passes here unchecked.
  if (!drive) return;
  try {
    // Called for its exception alone; the text it returns is dropped. A HostError is taken to mean
    // that the drive has no setting and becomes a usage error, so it is reported before the run
    // starts.
    CurrentDirectoryText(drive->drive);
  } catch (const HostError&) {
    const std::string letter(1, drive->drive[0]);
    throw UsageError{"drive " + drive->drive + " is not set: set COCO_DRIVE_" + letter +
                     " to its directory or image"};
  }
}

template <class Value>
void SetOnce(std::optional<Value>& slot, Value value, std::string_view what) {
  // The caller's value is parsed before this test, so in --port 1 --port x the bad x is reported
  // and not the repetition.
  if (slot) throw UsageError{std::string(what) + " is given twice"};
  slot = std::move(value);
}

// Reads the run arguments; throws UsageError.
PendrakeArguments ReadRunArguments(const std::vector<std::string>& arguments) {
  // A port, speed or directory that the arguments do not give stays unset in the result, which is
  // how it differs from one that was given.
  PendrakeArguments run;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone - counts as a directory, and so does an empty argument, which CheckValue then
    // refuses. After -- a name such as -games is taken as a directory too.
    if (options_ended || argument == "-" || !argument.starts_with("-")) {
      // Runs before the test for a second directory, because that message quotes the argument and
      // must not carry control characters.
      CheckValue("DIRECTORY", argument);
      if (run.directory) {
        throw UsageError{"unexpected argument '" + argument + "': one DIRECTORY only"};
      }
      CheckDirectoryDrive(argument);
      run.directory = argument;
      continue;
    }
    if (argument == kEndOfOptions) {
      options_ended = true;
      continue;
    }
    // Without an = the position is npos, and substr then yields the whole argument as the name.
    // --port=2 splits into --port and 2.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    std::optional<std::string> value;
    // --port= gives a value that is present but empty. CheckValue refuses it, where an absent
    // value would have taken the next argument instead.
    if (equals != std::string::npos) value = argument.substr(equals + 1);
    // --log takes no value: --log=x fails this test and ends as an unknown option below.
    if (name == kLogOption && !value) {
      if (run.log) throw UsageError{"--log is given twice"};
      run.log = true;
      continue;
    }
    if (name != kPortOption && name != kSpeedOption) {
      throw UsageError{"unknown option '" + argument + "'"};
    }
    if (!value) {
      if (i + 1 == arguments.size()) throw UsageError{name + " needs a value"};
      // The next argument is taken whatever it looks like, and i moves past it so that it is not
      // read again. In --port --log the value is --log, which PortAnswer refuses.
      value = arguments[++i];
    }
    if (name == kPortOption) {
      SetOnce(run.port, PortAnswer(*value), kPortOption);
    } else {
      SetOnce(run.speed_answer, SpeedAnswer(*value), kSpeedOption);
    }
  }
  return run;
}

// --bootstrap stands with --speed alone.
InformationRequest ReadBootstrapRequest(const std::vector<std::string>& arguments) {
  InformationRequest request{InformationOption::kBootstrap, {}, {}};
  bool bootstrap = false;
  std::optional<std::string> speed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // The whole argument is compared here, whereas --speed is compared by the part before =, since
    // it alone carries a value.
    if (argument == kBootstrapOption) {
      if (bootstrap) throw UsageError{"--bootstrap is given twice"};
      bootstrap = true;
    } else if (name == kSpeedOption) {
      // Stays empty when --speed is the last argument, and SpeedAnswer then refuses it as an
      // option that needs a value.
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      }
      SpeedAnswer(value);  // refuses what is no speed
      // Keeps the rate as typed, not the prompt answer, because AnswerInformationRequest looks it
      // up again with CocoSpeedForText.
      SetOnce(speed, value, kSpeedOption);
    } else {
      throw UsageError{"'" + argument + "' does not go with --bootstrap"};
    }
  }
  // Without --speed the request keeps the bootstrap_speed it was created with.
  if (speed) request.bootstrap_speed = *speed;
  return request;
}

// Information options stand alone (with each other); the first is answered.
// Everything else is read as the run arguments.
InformationRequest ReadPendrakeRequest(const std::vector<std::string>& arguments) {
  // Tested before the other information options, so --bootstrap --help is a usage error and does
  // not print the help. The match is made at any position, even after --.
  if (std::find(arguments.begin(), arguments.end(), kBootstrapOption) != arguments.end()) {
    try {
      return ReadBootstrapRequest(arguments);
    } catch (const UsageError& error) {
      return {InformationOption::kUsageError, error.reason, {}};
    }
  }
  const bool asks_information = std::any_of(arguments.begin(), arguments.end(), [](const auto& a) {
    return OptionNamed(ProgramName::kPendrake, a) != InformationOption::kNone;
  });
  if (asks_information) {
    // One word that is no information option spoils the request: --log --help is refused with
    // '--log' in the message.
    for (const std::string& argument : arguments) {
      if (OptionNamed(ProgramName::kPendrake, argument) == InformationOption::kNone) {
        return {InformationOption::kUsageError,
                "'" + argument + "' does not go with --help, --version or --list-ports",
                {}};
      }
    }
    // The loop has shown that the first argument is an information option, and the list cannot be
    // empty because one was found in it. --version --help therefore prints the version.
    return {OptionNamed(ProgramName::kPendrake, arguments.front()), {}, {}};
  }
  try {
    return {InformationOption::kNone, {}, ReadRunArguments(arguments)};
  } catch (const UsageError& error) {
    // The run part is left empty, so nothing read before the error reaches the program.
    return {InformationOption::kUsageError, error.reason, {}};
  }
}

std::string ComNumbersText(const std::vector<int>& numbers) {
  if (numbers.empty()) return "-";
  std::string text;
  // The still empty text marks the first number: 1 and 3 give "COM1, COM3".
  for (int number : numbers) text += (text.empty() ? "COM" : ", COM") + std::to_string(number);
  return text;
}

std::string DeviceText(const SerialPortEntry& port) {
  return port.target.empty() ? port.device : port.device + " -> " + port.target;
}

// COMn's device now, and whether it came from COCO_COMn.
std::string ComLine(int port) {
  const std::string device = ComDevicePath(port);
  const std::string setting = "COCO_COM" + std::to_string(port);
  const char* mapped = std::getenv(setting.c_str());
  std::string line = "  COM" + std::to_string(port) + "  " + device;
  // A variable that is set but empty gets no mark, the same as one that is not set.
  if (mapped != nullptr && *mapped != '\0') line += "  (" + setting + ")";
  std::error_code error;
  // The overload with an error code does not throw. A path that cannot be examined gives false and
  // is listed as no such device, so one bad mapping does not stop the list.
  if (!std::filesystem::exists(device, error)) line += "  no such device";
  return line + "\n";
}

// The example mapping: the first device no COM port uses yet.
std::string ExampleDevice(const std::vector<SerialPortEntry>& ports) {
  for (const SerialPortEntry& port : ports) {
    if (port.com_numbers.empty()) return port.device;
  }
  // Reached when there are no devices or when each one already has a COM number.
  return "/dev/ttyUSB0";
}

// Finding no devices is an answer too, so the status is 0 in that case as well.
int ListPorts(std::ostream& out) {
  out << PortListText(ListSerialPorts());
  return 0;
}

// Everything goes to err, which leaves standard output empty for a script reading it. The synopsis
// is printed for pendrake alone; quillmarsh gets the reason and the pointer to --help.
int ReportUsageError(ProgramName program, const std::string& reason, std::ostream& err) {
  const std::string_view name = NameOf(program);
  err << name << ": " << reason << "\n";
  if (program == ProgramName::kPendrake) err << kPendrakeUsage;
  err << "Try '" << name << " --help' for more information.\n";
  return kUsageErrorStatus;
}

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  // Skips the program name. With argc 0 there is no name to skip, and both ends are argv, which
  // gives an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// An answer that could not be written: said on standard error, if that
// still takes it (when it does not, the exit status alone tells).
void ReportLostAnswer(ProgramName program, const HostError& error) {
  try {
    StandardError().WriteLine(std::string(NameOf(program)) + ": " + error.detail());
    StandardError().Flush();
  } catch (const HostError&) {
  }
}

}  // namespace

InformationRequest ReadInformationRequest(ProgramName program,
                                          const std::vector<std::string>& arguments) {
  return program == ProgramName::kPendrake ? ReadPendrakeRequest(arguments)
                                           : ReadQuillmarshRequest(arguments);
}

std::string_view HelpText(ProgramName program) {
  return program == ProgramName::kPendrake ? kPendrakeHelp : kQuillmarshHelp;
}

std::string VersionText(ProgramName program) {
  // COCO_VERSION is joined as a string, so a build that sets it must include the quotes. Without a
  // setting the line reads "pendrake unknown".
  return std::string(NameOf(program)) + " " + COCO_VERSION + "\n";
}

int AnswerInformationRequest(ProgramName program, const InformationRequest& request,
                             std::ostream& out, std::ostream& err,
                             BootstrapProgramText bootstrap_program) {
  switch (request.option) {
    case InformationOption::kBootstrap: {
      const std::optional<CocoSpeed> speed = CocoSpeedForText(request.bootstrap_speed);
      // A program that has no bootstrap text passes a null pointer, which is refused here before
      // the call, as is a speed the table does not know.
      if (!speed || bootstrap_program == nullptr) {
        return ReportUsageError(program, "--bootstrap: no program to print here", err);
      }
      out << bootstrap_program(speed->dload_delay, speed->text);
      return 0;
    }
    // HandleInformationOptions returns before it gets here with kNone; for a direct caller it
    // prints nothing and counts as success.
    case InformationOption::kNone:
      return 0;
    case InformationOption::kHelp:
      out << HelpText(program);
      return 0;
    case InformationOption::kVersion:
      out << VersionText(program);
      return 0;
    case InformationOption::kListPorts:
      return ListPorts(out);
    case InformationOption::kUsageError:
      return ReportUsageError(program, request.reason, err);
  }
  // The cases above all return, so this is reached only by a value that none of them names.
  return 0;
}

std::string PortListText(const std::vector<SerialPortEntry>& ports) {
  std::ostringstream text;
  text << "Serial devices:\n";
  if (ports.empty()) text << "  none found\n";
  std::size_t width = 0;
  // A first pass finds the widest device text, since the padding below needs it before the first
  // line is written.
  for (const SerialPortEntry& port : ports) width = std::max(width, DeviceText(port).size());
  for (const SerialPortEntry& port : ports) {
    const std::string device = DeviceText(port);
    // Pads to the widest text plus two. With a width of 12, a text of 10 characters gets 4 spaces,
    // so the COM numbers line up in one column. The subtraction cannot go below zero because width
    // is the maximum.
    text << "  " << device << std::string(width - device.size() + 2, ' ')
         << ComNumbersText(port.com_numbers) << "\n";
  }
  text << "COM ports now:\n";
  // The ports are listed by number even when no device was found, so a mapping to a missing device
  // still shows.
  for (int port = 1; port <= kComPorts; ++port) text << ComLine(port);
  text << "To use a device as COM1, set COCO_COM1 (likewise COCO_COM2 to COCO_COM4):\n"
       << "  COCO_COM1=" << ExampleDevice(ports) << " pendrake\n";
  return text.str();
}

std::optional<DriveDirectory> DriveOfDirectory(std::string_view directory) {
  // The length is tested first because directory[1] is read next. "a:games" gives "A:" and
  // "games"; "A:" alone gives an empty rest.
  if (directory.size() < 2 || directory[1] != ':') return std::nullopt;
  // isalpha and toupper are undefined for negative values other than EOF, hence the unsigned byte.
  // The test against 0x7F drops letters that a locale may add beyond ASCII.
  const auto letter = static_cast<unsigned char>(directory[0]);
  if (!std::isalpha(letter) || letter > 0x7F) return std::nullopt;
  const char upper = static_cast<char>(std::toupper(letter));
  return DriveDirectory{std::string(1, upper) + ":", std::string(directory.substr(2))};
}

PendrakeArguments PendrakeArgumentsOf(int argc, char** argv) {
  // Keeps the run part and drops the option and the reason. Bad arguments give an empty result
  // with no message here, so HandleInformationOptions has to be called first to report them.
  return ReadPendrakeRequest(ArgumentsOf(argc, argv)).run;
}

std::optional<int> HandleInformationOptions(ProgramName program, int argc, char** argv,
                                            BootstrapProgramText bootstrap_program) {
  const InformationRequest request = ReadInformationRequest(program, ArgumentsOf(argc, argv));
  // No value tells the caller to go on with its normal run; a value is the status to exit with.
  if (request.option == InformationOption::kNone) return std::nullopt;
  // No iostreams: a program that only translates starts without them.
  std::ostringstream out;
  std::ostringstream err;
  const int status = AnswerInformationRequest(program, request, out, err, bootstrap_program);
  try {
    StandardOutput().Write(out.str());
    // Flushing inside the try brings a failure of buffered output to light here, while the exit
    // status can still change.
    StandardOutput().Flush();
    StandardError().Write(err.str());
    StandardError().Flush();
  } catch (const HostError& error) {
    ReportLostAnswer(program, error);
    // Replaces the status of the answer, so a help text that could not be written does not end as
    // success.
    return 1;
  }
  return status;
}

}  // namespace coco
