// The PC's end of the wire.
#include "tools/cocosim/machine/pc_port.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/cocosim/machine/port_format.h"

namespace cocosim::machine {
namespace {
constexpr std::size_t kReadChunk = 4096;
}

std::string PcPort::Receive(std::size_t limit) {
  std::string bytes;
  while (!gone_ && bytes.size() < limit) {
    pollfd p{fd_, POLLIN, 0};
    // The timeout of 0 makes this a plain check, and read() runs only after POLLIN, so an idle PC
    // does not hold up the machine.
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // A hang-up can be reported together with POLLIN. Testing POLLIN first lets bytes already
    // waiting be drained before the port counts as gone.
    if (!(p.revents & POLLIN)) {
      gone_ = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      break;
    }
    char buffer[kReadChunk];
    const std::size_t wanted = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t n = ::read(fd_, buffer, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gone_ = true;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A read shorter than asked for has emptied the driver for now, which saves another poll.
    if (static_cast<std::size_t>(n) < wanted) break;
  }
  return bytes;
}

void PcPort::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (!gone_ && done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gone_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
}

LineFormat PcPort::Format() {
  // A port that reports no rate keeps the last one it did.
  if (const auto format = ReadPortFormat(fd_); format && format->bits_per_second > 0) {
    last_ = *format;
  }
  if (fixed_rate_) last_.bits_per_second = *fixed_rate_;
  LineFormat format = last_;
  // The error goes on the copy. Scaling last_ would compound it at each call that keeps the old
  // rate. With an error of 0.02, 9600 becomes 9792.
  format.bits_per_second *= 1 + clock_error_;
  return format;
}

}  // namespace cocosim::machine
