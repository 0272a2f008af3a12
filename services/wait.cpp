// poll()-based waits and the self-pipe for terminating signals.
#include "services/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

#include "services/errors.h"

namespace coco {
namespace {

std::atomic<int> g_signal{0};
int g_signal_pipe[2] = {-1, -1};

void OnTerminatingSignal(int signal_number) {
  g_signal.store(signal_number);
  if (g_signal_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_signal_pipe[1], &byte, 1);
  }
}

}  // namespace

void InstallSignalHandlers() {
  if (g_signal_pipe[0] < 0 && pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    Fail(ErrorFromErrno(errno), "cannot create the signal pipe");
  }
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int PendingSignal() {
  return g_signal.load();
}

void ThrowIfSignalled() {
  if (int signal_number = g_signal.load()) throw ProgramEnd{128 + signal_number};
}

unsigned WaitForDescriptors(std::span<const int> fds, std::optional<MonoTime> deadline) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
  if (g_signal_pipe[0] >= 0) polled.push_back(pollfd{g_signal_pipe[0], POLLIN, 0});
  ClockSource& clock = Clock();
  for (;;) {
    ThrowIfSignalled();
    int timeout_ms = -1;
    if (deadline) {
      auto left = *deadline - clock.Now();
      if (clock.Simulated() || left <= MonoClock::duration::zero()) {
        timeout_ms = 0;
      } else {
        // Round up so the wait never ends before the deadline.
        timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      }
    }
    int ready = poll(polled.data(), polled.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail(ErrorFromErrno(errno), "poll failed");
    }
    ThrowIfSignalled();
    unsigned mask = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (polled[i].revents != 0) mask |= 1u << i;
    }
    if (mask != 0) return mask;
    if (deadline && (clock.Simulated() || clock.Now() >= *deadline)) {
      clock.ReachedDeadline(*deadline);
      return 0;
    }
  }
}

}  // namespace coco
