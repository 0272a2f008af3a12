// Event lines on standard output.
#include "services/event_log.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "services/errors.h"
#include "services/wait.h"

namespace coco {
namespace {

// Formats events as single lines and hands them to a writer thread, so that the calling thread
// does not wait for a slow reader. WriteLogLine and WriteErrorLine put finished text into one
// LineQueue, whose thread takes lines from the front and writes them with WriteAll. The first
// failed write ends that thread; its text is kept, passed to the failure hook and raised again by
// each later Put. FlushLog is the one call here that waits for the output.
constexpr unsigned char kFirstPrintable = 0x21;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr char kQuote = '"';
constexpr char kBackslash = '\\';

// A backslash does not force quoting: a\b stands bare as it is, and is doubled only when another
// byte, such as a blank, brings in the quotes.
bool StandsBare(std::string_view bytes) {
  if (bytes.empty()) return false;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable || byte > kLastPrintable || c == kQuote) return false;
  }
  return true;
}

// "2026-12-24T17:05:09.120+01:00" in local time.
std::string TimestampText(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          time - std::chrono::system_clock::from_time_t(seconds))
                          .count();
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  char offset[8];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(offset, sizeof offset, "%z", &local);
  char millis_text[8];
  std::snprintf(millis_text, sizeof millis_text, ".%03d", static_cast<int>(millis));
  const std::string zone(offset);
  // strftime gives +0100; ISO 8601's extended form is +01:00.
  return std::string(date) + millis_text + zone.substr(0, 3) + ":" + zone.substr(3);
}

// The host's words when the bytes could not all be written; nothing when
// they were.
std::optional<std::string> WriteAll(int fd, std::string_view bytes) {
  // A descriptor may take only part of the bytes, so the loop goes on with the rest. A write of 0
  // bytes counts as a failure, since repeating it might never end.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const std::string what = fd == STDERR_FILENO   ? "standard error"
                               : fd == STDOUT_FILENO ? "standard output"
                                                     : "descriptor " + std::to_string(fd);
      return "cannot write to " + what + ": " +
             (written < 0 ? std::strerror(errno) : "nothing written");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::string DroppedNotice(std::size_t dropped) {
  return LogLineText(std::chrono::system_clock::now(), "dropped",
                     {{"lines", std::to_string(dropped)}});
}

}  // namespace

std::string LogValue(std::string_view bytes) {
  if (StandsBare(bytes)) return std::string(bytes);
  // The bytes a, blank, quote and line feed come out as "a \"\x0A", outer quotes included.
  std::string quoted(1, kQuote);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == kQuote || c == kBackslash) {
      quoted += kBackslash;
      quoted += c;
    } else if (byte < ' ' || byte > kLastPrintable) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + kQuote;
}

std::string LogLineText(std::chrono::system_clock::time_point time, std::string_view event,
                        const std::vector<LogField>& fields) {
  std::string line = TimestampText(time) + " " + std::string(event);
  for (const LogField& field : fields) line += " " + field.key + "=" + LogValue(field.value);
  return line + "\n";
}

// Shared by the LineQueue and its detached thread, each holding a shared_ptr, so it lasts until
// both are done. The mutex guards lines, dropped, writing, ending and failure. The capacity,
// notice_fd and on_failure are set before the thread starts and do not change afterwards, so the
// thread reads them without the lock.
struct LineQueue::State {
  struct Line {
    int fd;
    std::string text;
  };
  std::size_t capacity;
  int notice_fd;
  FailureHook on_failure;
  std::mutex mutex;
  std::condition_variable work;  // lines to write, or the end
  std::condition_variable idle;  // everything written, or a failure
  std::deque<Line> lines;
  std::size_t dropped = 0;
  // The line being written has already left the deque; without this flag Flush would report it as
  // written too early.
  bool writing = false;
  bool ending = false;
  std::optional<std::string> failure;

  bool AllWritten() const { return lines.empty() && dropped == 0 && !writing; }

  // The writer thread: one line at a time, the lock released while it is
  // written; after a failure nothing more.
  void Write() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return ending || !lines.empty() || dropped > 0; });
      // Lines still queued are given up here, so whoever needs them written must call Flush before
      // the queue is destroyed.
      if (ending) return;
      Line line;
      if (!lines.empty()) {
        line = std::move(lines.front());
        lines.pop_front();
      } else {
        // The reader took everything that was held back: the gap is told.
        line = {notice_fd, DroppedNotice(std::exchange(dropped, 0))};
      }
      writing = true;
      lock.unlock();
      std::optional<std::string> failed = WriteAll(line.fd, line.text);
      lock.lock();
      writing = false;
      if (failed) {
        failure = *failed;
        lines.clear();
        dropped = 0;
        idle.notify_all();
        // The hook runs without the lock, so it may call Put or Flush on this queue without a
        // deadlock.
        lock.unlock();
        if (on_failure) on_failure(*failed);
        return;
      }
      if (AllWritten()) idle.notify_all();
    }
  }
};

LineQueue::LineQueue(std::size_t capacity, int notice_fd, FailureHook on_failure)
    : state_(std::make_shared<State>()) {
  state_->capacity = capacity;
  state_->notice_fd = notice_fd;
  state_->on_failure = std::move(on_failure);
  // The program's thread takes every signal: a write of the writer is never
  // broken off, and a signal never waits behind a stuck write.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  // A new thread inherits the signal mask of its creator, so the signals are blocked before the
  // start and the old mask is put back after it.
  if (const int error = pthread_sigmask(SIG_BLOCK, &all, &old)) {
    Fail(kInternalError, std::string("cannot block signals: ") + std::strerror(error));
  }
  std::thread([state = state_] { state->Write(); }).detach();
  if (const int error = pthread_sigmask(SIG_SETMASK, &old, nullptr)) {
    Fail(kInternalError, std::string("cannot unblock signals: ") + std::strerror(error));
  }
}

LineQueue::~LineQueue() {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->ending = true;
  state_->work.notify_all();
}

void LineQueue::Put(int fd, std::string line) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->failure) {
    const std::string detail = *state_->failure;
    lock.unlock();
    Fail(kDeviceIoError, detail);
  }
  if (state_->lines.size() >= state_->capacity) {
    ++state_->dropped;
    return;
  }
  if (state_->dropped > 0) {
    // The notice goes in ahead of the new line, where the gap is. Both are added after one
    // capacity check, so a queue for 1024 lines can hold 1025.
    state_->lines.push_back({state_->notice_fd, DroppedNotice(std::exchange(state_->dropped, 0))});
  }
  state_->lines.push_back({fd, std::move(line)});
  state_->work.notify_one();
}

Flushed LineQueue::Flush(std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const bool settled = state_->idle.wait_for(
      lock, within, [&] { return state_->failure.has_value() || state_->AllWritten(); });
  // Failure is tested first because it also ends the wait and empties the queue, which would
  // otherwise look like success.
  if (state_->failure) return Flushed::kFailed;
  return settled ? Flushed::kWritten : Flushed::kTimedOut;
}

namespace {

// The program's log, made at its first line. A failed write is raised on the
// program's thread, which may be waiting for the CoCo meanwhile.
LineQueue& ProgramLog() {
  static LineQueue log(kQueuedLogLines, STDOUT_FILENO,
                       [](const std::string& detail) { RaiseInWaits(kDeviceIoError, detail); });
  return log;
}

}  // namespace

void WriteLogLine(std::string_view event, const std::vector<LogField>& fields) {
  // The time is taken when the line is queued, so a slow reader does not shift it.
  ProgramLog().Put(STDOUT_FILENO, LogLineText(std::chrono::system_clock::now(), event, fields));
}

// The text gets no timestamp and no escaping. It shares the queue with the event lines, which
// keeps their order, but a failed write to standard error therefore stops the event log too.
void WriteErrorLine(std::string_view text) {
  ProgramLog().Put(STDERR_FILENO, std::string(text) + "\n");
}

Flushed FlushLog(std::chrono::milliseconds within) {
  return ProgramLog().Flush(within);
}

}  // namespace coco
