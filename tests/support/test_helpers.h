// Small helpers that many tests share: the error number an operation
// raises, file contents made to a pattern, and screen rows without their
// trailing blanks.
//
//   ErrorOf(operation)           the HostError number raised, or 0
//   LetterPattern(n, first)      n bytes cycling through 26 letters
//   BytePattern(n)               n bytes that run through every byte value
//   Trimmed(row)                 the row without its trailing blanks
//   DeadPid()                    the PID of a process that has ended
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

#include "services/errors.h"

namespace coco::testing {

inline int ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const HostError& error) {
    return error.number();
  }
  return 0;
}

inline std::string LetterPattern(std::size_t length, char first = 'A') {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(first + i % 26));
  return bytes;
}

inline std::string BytePattern(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  return bytes;
}

inline std::string Trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// A child that ends at once, waited for: no process runs under its PID
// until the system hands the number out again, long after a test.
inline pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace coco::testing
