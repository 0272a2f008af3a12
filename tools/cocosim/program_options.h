// cocosim's command line: what to request, over which line, with which
// pacing and faults; or which machine code to run on which CoCo.
//
//   ParseCommandLine(args)   the options after the program name; throws
//                            UsageError with a one-line reason
//   ParseByteTarget(text)    "sent:N", "received:N" or a named byte such as
//                            "block:3:0" as a direction and a byte index
//   ParseWireTarget(text)    a byte of the machine's wire: "sent:N",
//                            "received:N", "fast-sent:N", "fast-received:N"
//   kHelpText                what `cocosim --help` prints
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/run_report.h"
#include "tools/cocosim/simulator.h"

namespace cocosim {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What cocosim does: play DLOAD for NAMEs, run a machine-code file, DLOADM
// a NAME and run it, or start the machine at BASIC's OK prompt with
// nothing loaded (--at-ok alone; with --run or --exec it loads first).
enum class Mode { kDload, kRun, kExec, kAtOk };

// What is printed after a machine-code run.
struct MachineReport {
  bool registers = false;
  bool screen = false;
  bool trace = false;
  std::vector<machine::DumpRange> dumps;
};

struct RomFile {
  std::string path;
  std::uint16_t address = 0;
};

struct ProgramOptions {
  Mode mode = Mode::kDload;
  std::string run_file;   // --run
  std::string exec_name;  // --exec
  machine::MachineSettings machine;
  bool at_ok = false;  // --at-ok: BASIC's prompt takes the --type keys
  std::vector<RomFile> roms;
  MachineReport report;
  bool help = false;
  bool version = false;
  std::string device;                   // empty with --pty
  std::optional<std::string> pty_link;  // --pty PATH
  std::vector<std::string> names;
  std::string out_dir = ".";
  std::optional<int> baud;  // sets the port speed of a real device
  std::chrono::duration<double> wait{0};
  std::chrono::duration<double> linger{0};  // the line kept open after the last file
  Options dload;
};

ProgramOptions ParseCommandLine(const std::vector<std::string>& args);
std::pair<Direction, long> ParseByteTarget(const std::string& text);

// The N-th byte the machine sends (to the PC) or receives, of all of them or
// of those at the fast rate only.
struct WireTarget {
  machine::WireDirection direction;
  long index;
  bool fast_only;
};
WireTarget ParseWireTarget(const std::string& text);

extern const char* const kHelpText;

}  // namespace cocosim
