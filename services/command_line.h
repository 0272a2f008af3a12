// The information options of the programs: --help, --version and, for
// pendrake, --list-ports.
//
// How this works: main() hands its arguments to HandleInformationOptions
// before anything else runs. When they ask for information, the answer goes
// to standard output, nothing else happens (no screen is touched, no file
// is written) and main() returns the status. When they do not, the program
// runs exactly as it would without this module.
//
// pendrake takes no arguments at all, so each of its arguments must be one
// of its three options; anything else is a usage error (a line on standard
// error, status 1). quillmarsh's command tail is its file names: only an
// exact first argument "--help" or "--version" is an option, every other
// tail goes to the translation run unchanged.
//
//   ReadInformationRequest(program, arguments)   what the arguments ask for
//   AnswerInformationRequest(program, request, out, err)  prints; exit status
//   HandleInformationOptions(program, argc, argv) both, for main()
//   HelpText(program), VersionText(program)      the texts printed
//   PortListText(ports)                          the --list-ports answer
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/port_list.h"

namespace coco {

enum class ProgramName { kPendrake, kQuillmarsh };

enum class InformationOption { kNone, kHelp, kVersion, kListPorts, kUsageError };

struct InformationRequest {
  InformationOption option = InformationOption::kNone;
  // For a usage error: the argument that was not understood.
  std::string argument;
};

// The program's arguments without argv[0].
InformationRequest ReadInformationRequest(ProgramName program,
                                          const std::vector<std::string>& arguments);

// Prints the answer (help, version and ports to `out`, a usage error to
// `err`) and returns the exit status: 0, or 1 for a usage error. kNone
// prints nothing and returns 0.
int AnswerInformationRequest(ProgramName program, const InformationRequest& request,
                             std::ostream& out, std::ostream& err);

// The exit status when the arguments asked for information (already
// answered on standard output or standard error), nothing when the program
// is to run.
std::optional<int> HandleInformationOptions(ProgramName program, int argc, char** argv);

std::string_view HelpText(ProgramName program);
std::string VersionText(ProgramName program);

// The devices with the COM numbers that use them, then what COM1 to COM4
// stand for now (a device that does not exist says so), then how to map one.
std::string PortListText(const std::vector<SerialPortEntry>& ports);

}  // namespace coco
