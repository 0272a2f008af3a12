// cocosim's command line: what to request, over which line, with which
// pacing and faults.
//
//   ParseCommandLine(args)   the options after the program name; throws
//                            UsageError with a one-line reason
//   ParseByteTarget(text)    "sent:N", "received:N" or a named byte such as
//                            "block:3:0" as a direction and a byte index
//   kHelpText                what `cocosim --help` prints
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/cocosim/simulator.h"

namespace cocosim {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ProgramOptions {
  bool help = false;
  bool version = false;
  std::string device;                   // empty with --pty
  std::optional<std::string> pty_link;  // --pty PATH
  std::vector<std::string> names;
  std::string out_dir = ".";
  std::optional<int> baud;  // sets the port speed of a real device
  std::chrono::duration<double> wait{0};
  Options dload;
};

ProgramOptions ParseCommandLine(const std::vector<std::string>& args);
std::pair<Direction, long> ParseByteTarget(const std::string& text);

extern const char* const kHelpText;

}  // namespace cocosim
