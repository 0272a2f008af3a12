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
// never breaks and a name sent by the CoCo cannot forge one. Each line goes
// out in one write as soon as it is made, so a pipe or the journal sees it
// at once.
//
//   LogValue(bytes)                   the value as it stands in a line
//   LogLineText(time, event, fields)  the line for a moment, with its LF
//   WriteLogLine(event, fields)       the line for now on standard output
//   WriteErrorLine(text)              text and a LF on standard error
//
// A line that cannot be written whole is error 57 (a log that silently
// stops is worse than a program that ends).
#pragma once

#include <chrono>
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
void WriteLogLine(std::string_view event, const std::vector<LogField>& fields);
void WriteErrorLine(std::string_view text);

}  // namespace coco
