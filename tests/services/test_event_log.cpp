// The form of an event line: the timestamp, and values that never break a
// line whatever bytes they hold.
#include "services/event_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <regex>
#include <string>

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

}  // namespace
}  // namespace coco
