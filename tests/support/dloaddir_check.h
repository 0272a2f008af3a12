// Reads a DLOADDIR program back as the CoCo's BASIC would take it in, for
// the tests of hostile file names: each line ended by CR LF, a line number
// first (after one blank) that grows from line to line, nothing but bytes a
// CoCo line holds (0x20 to 0x7E), and every string it opens closed on the
// same line. What the name lines print are the names the CoCo user sees.
//
//   CheckDloaddir(program)   the listed names, and every problem found
//   NamePart(listed)         what DLOAD takes: the name before the first dot
#pragma once

#include <string>
#include <vector>

namespace coco::testing {

struct DloaddirCheck {
  std::vector<std::string> names;
  std::vector<std::string> problems;
};

inline DloaddirCheck CheckDloaddir(const std::string& program) {
  DloaddirCheck check;
  const std::string line_end = "\r\n";
  if (program.size() < line_end.size() ||
      program.compare(program.size() - line_end.size(), line_end.size(), line_end) != 0) {
    check.problems.push_back("the last line has no CR LF");
  }
  long previous = 0;
  std::size_t start = 0;
  while (start < program.size()) {
    std::size_t end = program.find(line_end, start);
    if (end == std::string::npos) end = program.size();
    const std::string line = program.substr(start, end - start);
    start = end + line_end.size();
    const std::string where = "line \"" + line + "\": ";
    for (char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7E) check.problems.push_back(where + "a byte outside a line");
    }
    std::size_t at = line.rfind(' ', 0) == 0 ? 1 : 0;
    const std::size_t digits = line.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos) {
      check.problems.push_back(where + "no line number");
      continue;
    }
    const long number = std::stol(line.substr(at, digits - at));
    if (number <= previous) check.problems.push_back(where + "a line number out of order");
    previous = number;
    std::size_t quotes = 0;
    for (char c : line) quotes += c == '"' ? 1 : 0;
    if (quotes % 2 != 0) check.problems.push_back(where + "a string left open");
    const std::string print = " ? \"";
    const std::size_t name = line.find(print, digits);
    if (name == std::string::npos) continue;
    const std::size_t first = name + print.size();
    const std::size_t close = line.find('"', first);
    if (close != std::string::npos) check.names.push_back(line.substr(first, close - first));
  }
  return check;
}

inline std::string NamePart(const std::string& listed) {
  return listed.substr(0, listed.find('.'));
}

}  // namespace coco::testing
