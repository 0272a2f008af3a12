// A program run without a terminal, as a service manager runs it: its own
// session, standard input /dev/null, standard output and standard error
// into files.
//
// The destructor kills a program still running, so a failed test leaves
// nothing behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace coco::testing {

class ChildProcess {
 public:
  // Runs `argv` in `directory` with `environment` added; its output goes to
  // `out` and `err`.
  ChildProcess(const std::vector<std::string>& argv, const std::string& directory,
               const std::map<std::string, std::string>& environment, const std::string& out,
               const std::string& err);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal_number) const;
  // The exit status once it ended (128 + n for signal n), nothing on time-out.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace coco::testing
