// The form of an event line: the timestamp, and values that never break a
// line whatever bytes they hold; the queue that keeps a stalled reader from
// stopping the program, over real pipes.
#include "services/event_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/wait.h"

namespace coco {
namespace {

TEST(EventLogTest, ValuesStandBareOrQuotedWithEscapes) {
  struct Case {
    std::string value;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{
           {"GAME", "GAME"},
           {"C:\\COCO", "C:\\COCO"},
           {"/dev/ttyUSB0", "/dev/ttyUSB0"},
           {"", "\"\""},
           {"MY GAME", "\"MY GAME\""},
           {"A\"B", "\"A\\\"B\""},
           {"a \\ b", "\"a \\\\ b\""},
           {"X\nend status=0", "\"X\\x0Aend status=0\""},
           {std::string("\x00\x7F\xBC\xFF", 4), "\"\\x00\\x7F\\xBC\\xFF\""},
       }) {
    EXPECT_EQ(LogValue(c.value), c.shown) << c.shown;
  }
}

TEST(EventLogTest, ALineIsTheLocalTimeTheEventAndItsFields) {
  const char* old_zone = getenv("TZ");
  const std::string saved = old_zone ? old_zone : "";
  setenv("TZ", "CET-1", 1);
  tzset();
  // 2026-12-24 16:05:09.120 UTC.
  const auto time =
      std::chrono::system_clock::from_time_t(1798128309) + std::chrono::milliseconds(120);
  EXPECT_EQ(LogLineText(time, "request", {{"name", "GAME"}, {"found", "no"}}),
            "2026-12-24T17:05:09.120+01:00 request name=GAME found=no\n");
  EXPECT_EQ(LogLineText(time, "ready", {}), "2026-12-24T17:05:09.120+01:00 ready\n");
  if (old_zone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A pipe whose reader has stopped reading: full before the queue writes.
class StalledPipe {
 public:
  StalledPipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    const int flags = fcntl(fds_[1], F_GETFL);
    fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    while (write(fds_[1], "\n", 1) == 1) {
    }
    fcntl(fds_[1], F_SETFL, flags);
    fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
  }
  ~StalledPipe() {
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  int writer() const { return fds_[1]; }
  void CloseReader() {
    close(fds_[0]);
    fds_[0] = -1;
  }
  // The reader is back: the lines it reads, without the filling, until one
  // holds `last` (or nothing comes for two seconds).
  std::vector<std::string> ReadUntil(const std::string& last) {
    std::vector<std::string> lines;
    for (;;) {
      pollfd polled{fds_[0], POLLIN, 0};
      if (poll(&polled, 1, 2000) != 1) return lines;
      char bytes[4096];
      const ssize_t got = read(fds_[0], bytes, sizeof bytes);
      if (got <= 0) return lines;
      pending_.append(bytes, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.empty()) continue;
        lines.push_back(line);
        if (line.find(last) != std::string::npos) return lines;
      }
    }
  }

 private:
  int fds_[2] = {-1, -1};
  std::string pending_;
};

// A stalled reader costs lines, never time: Put returns at once, the lines
// held back come out in order when the reader is back, and the count of
// the dropped ones stands where they would have been.
TEST(LineQueueTest, AStalledReaderGetsTheHeldLinesThenTheCountOfTheDroppedOnes) {
  StalledPipe pipe;
  LineQueue queue(3, pipe.writer());
  constexpr int kLines = 10;
  for (int i = 0; i < kLines; ++i) queue.Put(pipe.writer(), "line " + std::to_string(i) + "\n");
  EXPECT_EQ(queue.Flush(std::chrono::milliseconds(50)), Flushed::kTimedOut);

  const std::vector<std::string> lines = pipe.ReadUntil(" dropped lines=");
  ASSERT_GE(lines.size(), 2u);
  const std::size_t held = lines.size() - 1;
  for (std::size_t i = 0; i < held; ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));
  std::smatch notice;
  ASSERT_TRUE(std::regex_search(lines.back(), notice, std::regex(" dropped lines=([0-9]+)$")))
      << lines.back();
  EXPECT_EQ(held + std::stoul(notice[1]), static_cast<std::size_t>(kLines));
  EXPECT_LE(held, 4u) << "three queued and the one being written";

  queue.Put(pipe.writer(), "after\n");
  EXPECT_EQ(queue.Flush(std::chrono::seconds(5)), Flushed::kWritten);
  EXPECT_EQ(pipe.ReadUntil("after"), std::vector<std::string>{"after"});
}

// A reader that has gone: the writer's failure wakes the program's wait as
// error 57, and every later line is refused with 57 too.
TEST(LineQueueTest, AFailedWriteIsRaisedInTheProgramsWaitAndByLaterLines) {
  InstallSignalHandlers();  // SIGPIPE ignored, and the waits' wake-up pipe
  StalledPipe pipe;
  pipe.CloseReader();
  std::string told;
  LineQueue queue(8, pipe.writer(), [&](const std::string& detail) {
    told = detail;
    RaiseInWaits(kDeviceIoError, detail);
  });
  queue.Put(pipe.writer(), "lost\n");
  int never[2];
  ASSERT_EQ(pipe2(never, O_CLOEXEC), 0);
  try {
    WaitForDescriptors({never[0]}, std::nullopt);
    ADD_FAILURE() << "the wait ended without the failure";
  } catch (const HostError& error) {
    EXPECT_EQ(error.number(), kDeviceIoError);
    EXPECT_NE(error.detail().find("Broken pipe"), std::string::npos) << error.detail();
  }
  close(never[0]);
  close(never[1]);
  EXPECT_EQ(queue.Flush(std::chrono::seconds(5)), Flushed::kFailed);
  EXPECT_NE(told.find("Broken pipe"), std::string::npos) << told;
  try {
    queue.Put(pipe.writer(), "later\n");
    ADD_FAILURE() << "a line after the failure was taken";
  } catch (const HostError& error) {
    EXPECT_EQ(error.number(), kDeviceIoError);
  }
}

}  // namespace
}  // namespace coco
