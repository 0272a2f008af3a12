// A log of events on standard output, one line each, for a program that runs
// without a terminal (under systemd, into a pipe or a file).
//
// How this works: a line is the local time in ISO 8601 with milliseconds and
// the offset from UTC, a blank, the event word, then " key=value" for each
// field, and a line feed:
//   2026-12-24T17:05:09.120+01:00 request name=GAME found=yes type=basic
// A value of printable ASCII bytes other than the blank and '"' stands bare;
// any other value (empty, blanks, bytes from the line) is quoted, with \" and
// \\ for those two and \xHH for each byte outside printable ASCII, so a line
// never breaks and a name sent by the CoCo cannot forge one.
//
// Serving never waits for the log: a reader that stops reading (a pipe
// nobody drains, a terminal under Ctrl-S) would otherwise stop the program
// in the middle of a write. Lines go into a bounded queue that a thread of
// their own writes out, in order, as soon as the descriptor takes them, so
// a pipe or the journal still sees each line at once. While the queue is
// full a line is dropped and counted; once the reader is back, a line
// "dropped lines=N" stands where they would have been, so no line is ever
// lost unsaid.
//
//   LogValue(bytes)                   the value as it stands in a line
//   LogLineText(time, event, fields)  the line for a moment, with its LF
//   WriteLogLine(event, fields)       queues the line for now, for standard
//                                     output
//   WriteErrorLine(text)              queues text and a LF for standard error
//   FlushLog(within)                  waits at most that long for the queued
//                                     lines to be written
//   LineQueue(capacity, notice_fd, on_failure)  the queue behind them, for
//                                     any descriptors
//
// A line that cannot be written whole is error 57 (a log that silently
// stops is worse than a program that ends): the program's waits raise it
// at once (wait.h), and every later line raises it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace coco {

struct LogField {
  std::string key;
  std::string value;
};

std::string LogValue(std::string_view bytes);
std::string LogLineText(std::chrono::system_clock::time_point time, std::string_view event,
                        const std::vector<LogField>& fields);

// How many lines the log holds back for a reader that stopped reading.
constexpr std::size_t kQueuedLogLines = 1024;

enum class Flushed { kWritten, kTimedOut, kFailed };

// Lines for descriptors, written in the order given by a writer thread that
// no signal interrupts. Put never blocks. The notice of dropped lines goes
// to `notice_fd`; `on_failure` runs on the writer thread with the host's
// words when a write fails, after which nothing more is written.
class LineQueue {
 public:
  using FailureHook = std::function<void(const std::string& detail)>;
  LineQueue(std::size_t capacity, int notice_fd, FailureHook on_failure = {});
  // The writer is left to end by itself: it may be stuck in a write.
  ~LineQueue();
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // 57 once a write has failed.
  void Put(int fd, std::string line);
  Flushed Flush(std::chrono::milliseconds within);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

void WriteLogLine(std::string_view event, const std::vector<LogField>& fields);
void WriteErrorLine(std::string_view text);
Flushed FlushLog(std::chrono::milliseconds within);

}  // namespace coco
