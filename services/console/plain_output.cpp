// Buffered text on a descriptor, every failed write a numbered error.
#include "services/console/plain_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/errors.h"

namespace coco {

void PlainOutput::Write(std::string_view text) {
  if (reader_gone_) return;
  buffer_.append(text);
  if (buffer_.size() >= kBufferBytes) Flush();
}

void PlainOutput::WriteLine(std::string_view text) {
  Write(text);
  Write("\n");
}

void PlainOutput::Flush() {
  // A view into buffer_, which must not change while the loop uses it; if 4096 of 16384 bytes go
  // out, 12288 stay for the next turn.
  std::string_view waiting = buffer_;
  while (!waiting.empty() && !reader_gone_) {
    const ssize_t written = ::write(fd_, waiting.data(), waiting.size());
    if (written < 0 && errno == EINTR) continue;
    // Reached only when SIGPIPE does not end the process first, as it does by default.
    if (written < 0 && errno == EPIPE) {
      reader_gone_ = true;
      break;
    }
    if (written < 0) {
      const int error = errno;
      // Emptied before failing, so a later Flush does not send this text again.
      buffer_.clear();
      const int number = error == EFBIG ? kDiskFull : ErrorFromErrno(error);
      Fail(number, "cannot write " + name_ + ": " + std::strerror(error));
    }
    if (written == 0) {
      buffer_.clear();
      Fail(kDiskFull, "cannot write " + name_);
    }
    waiting.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
}

PlainOutput& StandardOutput() {
  // Built at the first call and then shared; its destruction writes nothing, so waiting text needs
  // a Flush before exit.
  static PlainOutput output(STDOUT_FILENO, "standard output");
  return output;
}

PlainOutput& StandardError() {
  static PlainOutput output(STDERR_FILENO, "standard error");
  return output;
}

}  // namespace coco
