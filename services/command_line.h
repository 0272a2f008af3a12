// The command lines of the programs: the information options --help,
// --version and, for pendrake, --list-ports; and pendrake's run arguments.
//
// How this works: main() hands its arguments to HandleInformationOptions
// before anything else runs. When they ask for information, or are wrong,
// the answer goes to standard output (a usage error to standard error),
// nothing else happens (no screen is touched, no file is written) and
// main() returns the status. When they do not, the program runs.
//
// pendrake --bootstrap [--speed 300|1200|2400|4800] prints the BASIC program
// that fetches the companion on a CoCo without DLOAD, for that speed (1200
// by default); the program itself comes from the caller (bootstrap_program),
// as this library does not hold the CoCo's code.
//
// pendrake [--log] [--port N|DEVICE] [--speed 300|1200|2400|4800]
// [DIRECTORY]: each argument given answers one start-up question, which is
// then not asked. --port takes a COM number 1 to 4 or an absolute device
// path; --speed the baud rate, read as the typed speed answer ("3" for 300,
// "2" for 2400, "4" for 4800); DIRECTORY the directory answer, a host path,
// or a drive letter and a colon with a path on that drive after it ("A:",
// "a:/", "A:\GAMES"), which answers the drive question too; a drive that is
// not set is a usage error. An option takes its value as the next argument
// or after "=", "--" ends the options, each may be given once. An
// information option stands only with other information options. Anything
// else (an unknown option, a bad or missing value, a repeat, a second
// directory) is a usage error: the reason and the usage line on standard
// error, status 2.
//
// quillmarsh's command tail is its file names: only an exact first argument
// "--help" or "--version" is an option, every other tail goes to the
// translation run unchanged.
//
//   ReadInformationRequest(program, arguments)   what the arguments ask for
//   AnswerInformationRequest(program, request, out, err)  prints; exit status
//   HandleInformationOptions(program, argc, argv) both, for main()
//   DriveOfDirectory(directory)                  "A:" and "\GAMES" from
//                                                "A:\GAMES"; nothing for a
//                                                host path
//   PendrakeArgumentsOf(argc, argv)              the run arguments, once
//                                                HandleInformationOptions
//                                                let the program run
//   HelpText(program), VersionText(program)      the texts printed
//   PortListText(ports)                          the --list-ports answer
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/serial/port_list.h"

namespace coco {

enum class ProgramName { kPendrake, kQuillmarsh };

enum class InformationOption { kNone, kHelp, kVersion, kListPorts, kBootstrap, kUsageError };

// The --bootstrap program for a DLOAD delay and the speed's text ("4800").
using BootstrapProgramText = std::string (*)(int dload_delay, std::string_view baud);

// The exit status of a usage error.
constexpr int kUsageErrorStatus = 2;

// What pendrake runs with; an answer not given is asked.
struct PendrakeArguments {
  bool log = false;                         // --log: the unattended mode
  std::optional<std::string> port;          // "1" to "4", or a device path
  std::optional<std::string> speed_answer;  // the typed answer: "3" or "1"
  std::optional<std::string> directory;     // a host path, as given
  bool operator==(const PendrakeArguments&) const = default;
};

struct InformationRequest {
  InformationOption option = InformationOption::kNone;
  // For a usage error: why the arguments were refused.
  std::string reason;
  // For kNone: pendrake's run arguments.
  PendrakeArguments run;
  // For kBootstrap: the speed given, as typed.
  std::string bootstrap_speed = "1200";
};

// The program's arguments without argv[0].
InformationRequest ReadInformationRequest(ProgramName program,
                                          const std::vector<std::string>& arguments);

// Prints the answer (help, version and ports to `out`, a usage error to
// `err`) and returns the exit status: 0, or 2 for a usage error. kNone
// prints nothing and returns 0.
// kBootstrap prints what bootstrap_program makes.
int AnswerInformationRequest(ProgramName program, const InformationRequest& request,
                             std::ostream& out, std::ostream& err,
                             BootstrapProgramText bootstrap_program = nullptr);

// The exit status when the arguments asked for information (already
// answered on standard output or standard error), nothing when the program
// is to run.
std::optional<int> HandleInformationOptions(ProgramName program, int argc, char** argv,
                                            BootstrapProgramText bootstrap_program = nullptr);

// A DIRECTORY that names a drive: the drive answer and the directory answer.
struct DriveDirectory {
  std::string drive;  // "A:"
  std::string path;   // "", "\", "/" or "\GAMES": as given after the colon
};
std::optional<DriveDirectory> DriveOfDirectory(std::string_view directory);

PendrakeArguments PendrakeArgumentsOf(int argc, char** argv);

std::string_view HelpText(ProgramName program);
std::string VersionText(ProgramName program);

// The devices with the COM numbers that use them, then what COM1 to COM4
// stand for now (a device that does not exist says so), then how to map one.
std::string PortListText(const std::vector<SerialPortEntry>& ports);

}  // namespace coco
