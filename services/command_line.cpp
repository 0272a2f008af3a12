// The information options of the programs.
#include "services/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "services/errors.h"
#include "services/plain_output.h"

namespace coco {
namespace {

#ifndef COCO_VERSION
#define COCO_VERSION "unknown"
#endif

constexpr std::string_view kPendrakeHelp =
    "Usage: pendrake\n"
    "       pendrake --help | --version | --list-ports\n"
    "\n"
    "Serves files to a TRS-80 Color Computer's DLOAD command over a serial line.\n"
    "It asks for the drive and the directory that hold the CoCo files, writes\n"
    "dloaddir.bas there, asks for the serial port (COM1 to COM4) and the speed\n"
    "(300 or 1200 baud), then serves every file the CoCo asks for until Alt-E.\n"
    "It needs a terminal of at least 80x25. At the CoCo: DLOAD \"DLOADDIR\", RUN.\n"
    "\n"
    "Options:\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "  --list-ports  list this machine's serial devices and their COM numbers\n"
    "\n"
    "Environment:\n"
    "  COCO_COM1 to COCO_COM4        the device of each COM port\n"
    "                                (default /dev/ttyS0 to /dev/ttyS3),\n"
    "                                for example COCO_COM1=/dev/ttyUSB0\n"
    "  COCO_DRIVE_A to COCO_DRIVE_Z  the host directory of a drive letter\n"
    "                                (C: is / unless COCO_DRIVE_C moves it)\n"
    "  COCO_MODEM_LINES=ignore       do not wait for CTS and DSR (cables that\n"
    "                                wire only data and ground; error 24)\n"
    "  COCO_LINE_RATE=nominal|N      the bit rate of the port (default 1150 for\n"
    "                                1200 baud and 310 for 300, as the CoCo runs)\n"
    "\n"
    "Exit status: 0 after Alt-E or Q, 1 when it ends on an error, 128+N when\n"
    "signal N ends it.\n";

constexpr std::string_view kQuillmarshHelp =
    "Usage: quillmarsh [--coco] [PROGRAM [LISTING]]\n"
    "       quillmarsh --help | --version\n"
    "\n"
    "Lists a tokenized TRS-80 Color Computer BASIC program in ASCII, on the\n"
    "screen and in a listing file whose lines end in CR LF (in CR alone with\n"
    "--coco). PROGRAM gets the extension .bas when it has none; the listing\n"
    "goes to LISTING, else to PROGRAM's name up to its first dot with .trn.\n"
    "Without PROGRAM it asks for one; an empty answer ends it. When standard\n"
    "output is not a terminal the listing lines go to standard output and the\n"
    "messages to standard error.\n"
    "\n"
    "Options (only as the first argument; any other words are file names):\n"
    "  --coco     write the program as the CoCo's own LIST shows it, each line\n"
    "             ended by CR\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Environment:\n"
    "  COCO_DRIVE_A to COCO_DRIVE_Z  the host directory of a drive letter in a\n"
    "                                file name (C: is / unless COCO_DRIVE_C\n"
    "                                moves it)\n"
    "\n"
    "Exit status: 0 after a listing or an empty answer, 1 when the file is\n"
    "missing, is not a tokenized program, holds lines out of order, LISTING is\n"
    "PROGRAM itself, or an error (such as output that cannot be written) ends\n"
    "the run.\n";

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kListPortsOption = "--list-ports";

std::string_view NameOf(ProgramName program) {
  return program == ProgramName::kPendrake ? "pendrake" : "quillmarsh";
}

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
  return {OptionNamed(ProgramName::kQuillmarsh, arguments.front()), {}};
}

// pendrake takes no arguments: every one must be an option; the first is
// answered.
InformationRequest ReadPendrakeRequest(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (OptionNamed(ProgramName::kPendrake, argument) == InformationOption::kNone) {
      return {InformationOption::kUsageError, argument};
    }
  }
  if (arguments.empty()) return {};
  return {OptionNamed(ProgramName::kPendrake, arguments.front()), {}};
}

std::string ComNumbersText(const std::vector<int>& numbers) {
  if (numbers.empty()) return "-";
  std::string text;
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
  if (mapped != nullptr && *mapped != '\0') line += "  (" + setting + ")";
  std::error_code error;
  if (!std::filesystem::exists(device, error)) line += "  no such device";
  return line + "\n";
}

// The example mapping: the first device no COM port uses yet.
std::string ExampleDevice(const std::vector<SerialPortEntry>& ports) {
  for (const SerialPortEntry& port : ports) {
    if (port.com_numbers.empty()) return port.device;
  }
  return "/dev/ttyUSB0";
}

int ListPorts(std::ostream& out) {
  out << PortListText(ListSerialPorts());
  return 0;
}

int ReportUsageError(ProgramName program, const std::string& argument, std::ostream& err) {
  const std::string_view name = NameOf(program);
  if (argument.starts_with("-")) {
    err << name << ": unknown option '" << argument << "'\n";
  } else {
    err << name << ": unexpected argument '" << argument
        << "': it asks for the directory, port and speed when it starts\n";
  }
  err << "Try '" << name << " --help' for more information.\n";
  return 1;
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
  return std::string(NameOf(program)) + " " + COCO_VERSION + "\n";
}

int AnswerInformationRequest(ProgramName program, const InformationRequest& request,
                             std::ostream& out, std::ostream& err) {
  switch (request.option) {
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
      return ReportUsageError(program, request.argument, err);
  }
  return 0;
}

std::string PortListText(const std::vector<SerialPortEntry>& ports) {
  std::ostringstream text;
  text << "Serial devices:\n";
  if (ports.empty()) text << "  none found\n";
  std::size_t width = 0;
  for (const SerialPortEntry& port : ports) width = std::max(width, DeviceText(port).size());
  for (const SerialPortEntry& port : ports) {
    const std::string device = DeviceText(port);
    text << "  " << device << std::string(width - device.size() + 2, ' ')
         << ComNumbersText(port.com_numbers) << "\n";
  }
  text << "COM ports now:\n";
  for (int port = 1; port <= kComPorts; ++port) text << ComLine(port);
  text << "To use a device as COM1, set COCO_COM1 (likewise COCO_COM2 to COCO_COM4):\n"
       << "  COCO_COM1=" << ExampleDevice(ports) << " pendrake\n";
  return text.str();
}

std::optional<int> HandleInformationOptions(ProgramName program, int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const InformationRequest request = ReadInformationRequest(program, arguments);
  if (request.option == InformationOption::kNone) return std::nullopt;
  // No iostreams: a program that only translates starts without them.
  std::ostringstream out;
  std::ostringstream err;
  const int status = AnswerInformationRequest(program, request, out, err);
  try {
    StandardOutput().Write(out.str());
    StandardOutput().Flush();
    StandardError().Write(err.str());
    StandardError().Flush();
  } catch (const HostError& error) {
    ReportLostAnswer(program, error);
    return 1;
  }
  return status;
}

}  // namespace coco
