// poll()-based waits and the self-pipe for terminating signals.
#include "services/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "services/errors.h"

namespace coco {
namespace {

// Sleeps in poll() on the caller's descriptors plus the read end of a pipe. Signal handlers and
// RaiseInWaits record what happened in the shared flags first and write a byte to the pipe second,
// so a wait that wakes finds the flag already set. The waiting thread then does what a signal
// handler may not: it throws, or calls the resize handler. InstallSignalHandlers must run first,
// since without the pipe nothing wakes a sleeping poll on behalf of another thread. g_signal is
// never cleared, so later waits throw as well.
std::atomic<int> g_signal{0};
std::atomic<bool> g_resized{false};
int g_signal_pipe[2] = {-1, -1};
std::function<void()> g_resize_handler;

// A failure posted by another thread, raised by the program's own.
struct PostedFailure {
  int number;
  std::string detail;
};
std::atomic<bool> g_failure_posted{false};
std::mutex g_failure_mutex;
std::optional<PostedFailure> g_failure;

// A full pipe already wakes the waits, so a failed write loses nothing.
void WakeTheWaits() {
  if (g_signal_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_signal_pipe[1], &byte, 1);
  }
}

void OnTerminatingSignal(int signal_number) {
  g_signal.store(signal_number);
  WakeTheWaits();
}

void OnWindowResize(int) {
  g_resized.store(true);
  WakeTheWaits();
}

// The pipe is non-blocking: this ends when it is empty.
void DrainSignalPipe() {
  char bytes[64];
  while (read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void RaisePostedFailure() {
  if (!g_failure_posted.load()) return;
  std::optional<PostedFailure> failure;
  {
    const std::lock_guard<std::mutex> lock(g_failure_mutex);
    // Taking the failure out under the lock makes it raise once; Fail runs after the lock is
    // released. A second failure posted before this point replaces the first.
    failure = std::exchange(g_failure, std::nullopt);
    g_failure_posted.store(false);
  }
  if (failure) Fail(failure->number, failure->detail);
}

void HandleWindowResize() {
  // The flag is cleared before the handler runs, so a size change during the handler sets it again
  // and is not lost.
  if (g_resized.exchange(false) && g_resize_handler) g_resize_handler();
}

}  // namespace

void InstallSignalHandlers() {
  // The pipe exists before any handler is installed, and a repeated call keeps it. Non-blocking
  // mode also stops a handler from hanging on a full pipe.
  if (g_signal_pipe[0] < 0 && pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    Fail(ErrorFromErrno(errno), "cannot create the signal pipe");
  }
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A size change must not break off the program's reads and writes; the
  // waits see it through the pipe.
  struct sigaction resize {};
  resize.sa_handler = OnWindowResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void SetWindowResizeHandler(std::function<void()> handler) {
  g_resize_handler = std::move(handler);
}

int PendingSignal() {
  return g_signal.load();
}

void RaiseInWaits(int number, std::string detail) {
  {
    const std::lock_guard<std::mutex> lock(g_failure_mutex);
    g_failure = PostedFailure{number, std::move(detail)};
    g_failure_posted.store(true);
  }
  WakeTheWaits();
}

void ThrowIfSignalled() {
  if (int signal_number = g_signal.load()) throw ProgramEnd{128 + signal_number};
}

unsigned WaitForDescriptors(std::span<const int> fds, std::optional<MonoTime> deadline) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
  // The pipe goes last, so polled[i] still matches fds[i] and back() is the pipe.
  if (g_signal_pipe[0] >= 0) polled.push_back(pollfd{g_signal_pipe[0], POLLIN, 0});
  ClockSource& clock = Clock();
  for (;;) {
    ThrowIfSignalled();
    RaisePostedFailure();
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
      // The next turn works out the timeout afresh from the deadline, so interruptions do not
      // lengthen the wait.
      if (errno == EINTR) continue;
      Fail(ErrorFromErrno(errno), "poll failed");
    }
    ThrowIfSignalled();
    // Draining comes before the posted failure and the resize flag are examined. In the opposite
    // order, an event arriving in between would lose its byte, and the next poll could sleep
    // through it.
    if (g_signal_pipe[0] >= 0 && polled.back().revents != 0) DrainSignalPipe();
    RaisePostedFailure();
    HandleWindowResize();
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
