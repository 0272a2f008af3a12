// cocosim: plays the CoCo's side of DLOAD over a serial device or a pty, or
// runs CoCo machine code on a 6809 with the bit-banger wired to one, from
// EXEC or from a BASIC command line that takes typed keys.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/cocosim/device.h"
#include "tools/cocosim/machine/basic_command_line.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/machine/run_report.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/program_options.h"
#include "tools/cocosim/simulator.h"

namespace {

constexpr int kAllLoaded = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2;

// The line cocosim talks over, whichever way it was got.
struct Line {
  std::unique_ptr<cocosim::Device> device;
  std::unique_ptr<cocosim::PublishedPty> pty;
  int fd() const { return device ? device->fd() : pty->master(); }
};

// Ctrl-C and its kin must not leave a dangling link behind. The signals are
// blocked everywhere and taken by one thread, which tidies up and ends the
// program with the usual status for a signal.
void RemoveLinkOnSignal(const std::filesystem::path& link) {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, link] {
    int signal = 0;
    sigwait(&signals, &signal);
    std::error_code error;
    std::filesystem::remove(link, error);
    std::_Exit(128 + signal);
  }).detach();
}

Line OpenLine(const cocosim::ProgramOptions& program) {
  Line line;
  if (program.pty_link) {
    RemoveLinkOnSignal(*program.pty_link);
    line.pty = std::make_unique<cocosim::PublishedPty>(*program.pty_link);
    std::cerr << "cocosim: " << *program.pty_link << " -> " << line.pty->device_path()
              << ", waiting for the host to open it\n";
    line.pty->WaitForHost();
  } else {
    line.device = std::make_unique<cocosim::Device>(program.device, program.baud);
  }
  return line;
}

bool SaveFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  file.close();
  if (!file) std::cerr << "cocosim: cannot write " << path.string() << "\n";
  return static_cast<bool>(file);
}

int RunTransfers(const cocosim::ProgramOptions& program, int fd) {
  bool all_loaded = true;
  for (const std::string& name : program.names) {
    const cocosim::Result result = cocosim::Dload(fd, name, program.dload);
    std::cout << cocosim::ReportLine(result) << std::endl;
    bool loaded = result.outcome == cocosim::Outcome::kLoaded;
    if (loaded) loaded = SaveFile(std::filesystem::path(program.out_dir) / name, result.data);
    all_loaded = all_loaded && loaded;
  }
  return all_loaded ? kAllLoaded : kSomeFailed;
}

// A whole file of at most `limit` bytes; nothing when it cannot be read,
// with `error` saying why.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit,
                                         std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  std::string bytes(limit + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() > limit) {
    error = path + " is larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  return bytes;
}

// The --rom images into the settings; false (and a message) for one that
// cannot be read or does not fit below the I/O page.
bool ReadRoms(const cocosim::ProgramOptions& program, cocosim::machine::MachineSettings& settings) {
  for (const cocosim::RomFile& rom : program.roms) {
    std::string error;
    const std::size_t room = cocosim::machine::kIoStart - rom.address;
    const auto bytes = ReadSmallFile(rom.path, room, error);
    if (!bytes) {
      std::cerr << "cocosim: --rom: " << error
                << (error.find("larger") != std::string::npos ? " (it would reach the I/O page)\n"
                                                              : "\n");
      return false;
    }
    settings.roms.push_back({rom.address, std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
  }
  return true;
}

// The machine code to run: the --run file, or NAME fetched over DLOAD as
// DLOADM fetches it. Nothing (and a message) when there is none to run;
// `status` then says why.
std::optional<cocosim::machine::MachineCode> MachineCodeToRun(
    const cocosim::ProgramOptions& program, const Line* line, std::uint32_t ram_end, int& status) {
  std::string bytes;
  std::string source = program.run_file;
  if (program.mode == cocosim::Mode::kRun) {
    std::string error;
    const auto file = ReadSmallFile(program.run_file, cocosim::machine::kMaxMachineCodeFile, error);
    if (!file) {
      std::cerr << "cocosim: " << error << "\n";
      status = kBadUsage;
      return std::nullopt;
    }
    bytes = *file;
  } else {
    source = program.exec_name;
    const cocosim::Result result = cocosim::Dload(line->fd(), program.exec_name, program.dload);
    std::cout << cocosim::ReportLine(result) << std::endl;
    if (result.outcome != cocosim::Outcome::kLoaded) {
      status = kSomeFailed;
      return std::nullopt;
    }
    // DLOADM takes only machine code: type 2, binary (?FM ERROR otherwise).
    if (result.file_type != 0x02 || result.file_format != 0x00) {
      std::cerr << "cocosim: " << program.exec_name
                << " is not machine code (DLOADM wants type 0x02, format 0x00)\n";
      status = kBadUsage;
      return std::nullopt;
    }
    bytes = result.data;
  }
  try {
    return cocosim::machine::ParseMachineCode(bytes, ram_end);
  } catch (const cocosim::machine::MachineCodeError& error) {
    std::cerr << "cocosim: " << source << ": " << error.what() << "; nothing was run\n";
    status = kBadUsage;
    return std::nullopt;
  }
}

void PrintRunReport(const cocosim::ProgramOptions& program, cocosim::machine::Machine& machine,
                    const cocosim::machine::RunOutcome& outcome) {
  namespace m = cocosim::machine;
  std::cout << m::OutcomeLine(outcome) << "\n" << m::WireLine(outcome) << "\n";
  if (outcome.ending != m::Ending::kBackInBasic || program.report.trace) {
    std::cerr << "cocosim: " << outcome.message << "\n";
  }
  if (program.report.registers) {
    std::cout << m::RegistersLine(outcome.registers, outcome.cycles) << "\n";
  }
  const auto peek = [&machine](std::uint16_t address) { return machine.bus().Peek(address); };
  for (const m::DumpRange& range : program.report.dumps) {
    for (const std::string& line : m::DumpLines(peek, range)) std::cout << line << "\n";
  }
  if (program.report.screen) {
    for (const std::string& row : m::ScreenRows(machine.bus().ram())) std::cout << row << "\n";
  }
  std::cout.flush();
}

int RunMachineCode(const cocosim::ProgramOptions& program) {
  cocosim::machine::MachineSettings settings = program.machine;
  if (!ReadRoms(program, settings)) return kBadUsage;
  std::optional<Line> line;
  if (program.pty_link || !program.device.empty()) {
    line = OpenLine(program);
    std::this_thread::sleep_for(program.wait);
  }
  cocosim::machine::Machine machine(settings);
  int status = kAllLoaded;
  std::optional<cocosim::machine::MachineCode> code;
  if (program.mode != cocosim::Mode::kAtOk) {
    code = MachineCodeToRun(program, line ? &*line : nullptr, machine.bus().ram_end(), status);
    if (!code) return status;
    machine.Load(*code);
  }
  const int fd = line ? line->fd() : -1;
  std::ostream* trace = program.report.trace ? &std::cout : nullptr;
  const cocosim::machine::RunOutcome outcome =
      program.at_ok ? cocosim::machine::RunAtOk(machine, settings.kind, fd, trace)
                    : machine.Run(code->exec, fd, trace);
  PrintRunReport(program, machine, outcome);
  return outcome.ending == cocosim::machine::Ending::kBackInBasic ? kAllLoaded : kSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
  cocosim::ProgramOptions program;
  try {
    program = cocosim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const cocosim::UsageError& error) {
    std::cerr << "cocosim: " << error.what() << "\nTry 'cocosim --help'.\n";
    return kBadUsage;
  }
  if (program.help) {
    std::cout << cocosim::kHelpText;
    return kAllLoaded;
  }
  if (program.version) {
    std::cout << "cocosim " << COCO_VERSION << "\n";
    return kAllLoaded;
  }
  try {
    if (program.mode != cocosim::Mode::kDload) return RunMachineCode(program);
    const Line line = OpenLine(program);
    std::this_thread::sleep_for(program.wait);
    const int status = RunTransfers(program, line.fd());
    std::this_thread::sleep_for(program.linger);
    return status;
  } catch (const std::system_error& error) {  // filesystem_error too
    std::cerr << "cocosim: " << error.what() << "\n";
    return kSomeFailed;
  }
}
