// Event lines on standard output.
#include "services/event_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "services/errors.h"

namespace coco {
namespace {

constexpr unsigned char kFirstPrintable = 0x21;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr char kQuote = '"';
constexpr char kBackslash = '\\';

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

void WriteAll(int fd, std::string_view bytes, const char* what) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Fail(kDeviceIoError, std::string("cannot write to ") + what + ": " +
                               (written < 0 ? std::strerror(errno) : "nothing written"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string LogValue(std::string_view bytes) {
  if (StandsBare(bytes)) return std::string(bytes);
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

void WriteLogLine(std::string_view event, const std::vector<LogField>& fields) {
  WriteAll(STDOUT_FILENO, LogLineText(std::chrono::system_clock::now(), event, fields),
           "standard output");
}

void WriteErrorLine(std::string_view text) {
  WriteAll(STDERR_FILENO, std::string(text) + "\n", "standard error");
}

}  // namespace coco
