// Programs run without a terminal, for tests.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// Forks a program with its own session and file-bound output, then follows it by process id.
// Argument and environment arrays are built in the parent, since the child may only make
// async-signal-safe calls before exec. WaitForExit reaps the child and stores its status; from
// then on Signal and the destructor leave the id alone, as the system may reuse it.
extern char** environ;

#include <stdexcept>
#include <thread>

namespace coco::testing {
namespace {

// In the child: only async-signal-safe calls until exec.
[[noreturn]] void StartChild(std::vector<char*>& argv, std::vector<char*>& envp,
                             const std::string& directory, const std::string& out,
                             const std::string& err) {
  setsid();
  const int input = open("/dev/null", O_RDONLY);
  const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Both output files open before chdir, so relative paths there start from the parent's
  // directory, while a relative argv[0] starts from `directory`. Failures here surface as exit
  // status 126, a failed execve as 127.
  if (input < 0 || output < 0 || errors < 0 || chdir(directory.c_str()) != 0) _exit(126);
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& directory,
                           const std::map<std::string, std::string>& environment,
                           const std::string& out, const std::string& err) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> words = argv;
  // These pointers reach into `words`, which must not change before the exec.
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    // An inherited variable that `environment` also names is dropped, leaving one value per name.
    if (!environment.contains(setting.substr(0, setting.find('=')))) settings.push_back(setting);
  }
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) StartChild(pointers, envp, directory, out, err);
}

ChildProcess::~ChildProcess() {
  if (status_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Reaping after the kill leaves no zombie.
  waitpid(pid_, &status, 0);
}

void ChildProcess::Signal(int signal_number) const {
  if (!status_) kill(pid_, signal_number);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      // SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

}  // namespace coco::testing
