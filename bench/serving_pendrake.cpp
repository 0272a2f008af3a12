// pendrake in tmux on a pty, for the benchmarks.
#include "bench/serving_pendrake.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {
namespace {

#ifndef PENDRAKE_BUILT
// Runs pendrake in a tmux session with a pty as its serial port and answers its questions by
// keyboard. The constructor returns only once the ready text is on the screen, so a caller can use
// the pty at once. The process id, passed through a file, then leads to the CPU and memory figures
// under /proc.
#define PENDRAKE_BUILT "pendrake"
#endif

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr const char* kReadyText = "at CoCo keyboard";

// The shell may not have created or filled the file yet; a failed read just means another try 20
// ms later.
pid_t ReadPid(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("pendrake did not start");
}

// The field of /proc/PID/status named `key`, in kB, as bytes.
long StatusBytes(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon keeps a longer key with the same beginning from matching. stol skips the blanks
    // and stops at the unit, so "VmRSS: 5120 kB" gives 5120 * 1024 = 5242880.
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1)) * 1024;
  }
  return -1;
}

}  // namespace

std::string PendrakePath() {
  const char* set = std::getenv("PENDRAKE");
  return set && *set ? set : PENDRAKE_BUILT;
}

ServingPendrake::ServingPendrake(const std::filesystem::path& directory,
                                 const std::string& speed_answer)
    : pid_file_(directory / ".pendrake.pid") {
  using coco::testing::ShellQuote;
  // `$$` is the shell's own process id, and exec keeps it, so the file names pendrake itself.
  const std::string script =
      "echo $$ > " + ShellQuote(pid_file_.string()) + "; exec " + ShellQuote(PendrakePath());
  session_ = std::make_unique<coco::testing::TmuxSession>(
      "/bin/sh -c " + ShellQuote(script), directory.string(),
      std::map<std::string, std::string>{{"COCO_COM1", pty_.device_path()}});
  pid_ = ReadPid(pid_file_);
  // The order must be that of pendrake's questions. All get a bare Enter except the last, which
  // gets speed_answer first.
  for (const char* prompt : {"(Q to quit)", "current directory:", "Serial port", "baud (3/1*)"}) {
    if (!session_->WaitForText(prompt, kStartTimeout)) {
      throw std::runtime_error(std::string("pendrake did not ask: ") + prompt);
    }
    if (std::string(prompt) == "baud (3/1*)") session_->Type(speed_answer);
    session_->Press("Enter");
  }
  if (!session_->WaitForText(kReadyText, kStartTimeout)) {
    throw std::runtime_error("pendrake did not get ready");
  }
  pty_.CloseDeviceSide();
}

// Does not run when the constructor throws; the members then clean up by themselves.
ServingPendrake::~ServingPendrake() {
  session_->Press("M-e");
  session_->WaitForExit(std::chrono::seconds(10));
}

// The run time of every thread, in nanoseconds (schedstat), so that even a
// few milliseconds show; /proc/PID/stat counts in 10 ms ticks.
double ServingPendrake::CpuSeconds() const {
  double nanoseconds = 0;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    // The first number in schedstat is the time spent on a CPU.
    if (in >> on_cpu) nanoseconds += on_cpu;
  }
  return nanoseconds / 1e9;
}

long ServingPendrake::ResidentBytes() const {
  return StatusBytes(pid_, "VmRSS");
}
long ServingPendrake::PeakResidentBytes() const {
  return StatusBytes(pid_, "VmHWM");
}

// Sorts its own copy and takes the nearest rank: for 10 values, p = 99 gives 0.99 * 9 + 0.5 =
// 9.41, so index 9, the largest.
double Percentile(std::vector<double> sample, double p) {
  if (sample.empty()) return 0;
  std::sort(sample.begin(), sample.end());
  const auto index =
      static_cast<std::size_t>(p / 100.0 * static_cast<double>(sample.size() - 1) + 0.5);
  return sample[std::min(index, sample.size() - 1)];
}

}  // namespace bench
