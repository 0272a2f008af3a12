// Plain output: a program's text on a descriptor that is not a terminal
// (standard output or standard error into a file or a pipe), where no
// screen is drawn.
//
// How this works: text waits in a buffer that goes out when it is full and
// on Flush. A write that fails is a numbered error by errno (61 for a full
// disk or a file too large, 72 for an input/output error, ...) whose detail
// names the descriptor and the host's reason, so output is never lost
// without a word. A reader that has gone (a pipe closed early, as by
// `head`) is no error: that output ends there and later text is dropped.
// Nothing here uses iostreams, so a program that writes only this way
// starts without setting up any.
//
//   PlainOutput(fd, name)   writes to fd (not owned); `name` such as
//                           "standard output" for details
//   Write(text)             appends; may write out a full buffer
//   WriteLine(text)         text and a line feed
//   Flush()                 writes out whatever waits
//   ReaderGone()            true once the reader has gone
//   StandardOutput(), StandardError()   the program's own two
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace coco {

class PlainOutput {
 public:
  PlainOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  PlainOutput(const PlainOutput&) = delete;
  PlainOutput& operator=(const PlainOutput&) = delete;

  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void Flush();
  bool ReaderGone() const { return reader_gone_; }

 private:
  static constexpr std::size_t kBufferBytes = 16384;

  int fd_;
  std::string name_;
  std::string buffer_;
  bool reader_gone_ = false;
};

PlainOutput& StandardOutput();
PlainOutput& StandardError();

}  // namespace coco
