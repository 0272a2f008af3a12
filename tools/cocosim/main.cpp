// cocosim: plays the CoCo's side of DLOAD over a serial device or a pty.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include "tools/cocosim/device.h"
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
    const Line line = OpenLine(program);
    std::this_thread::sleep_for(program.wait);
    return RunTransfers(program, line.fd());
  } catch (const std::system_error& error) {  // filesystem_error too
    std::cerr << "cocosim: " << error.what() << "\n";
    return kSomeFailed;
  }
}
