// The PC's end of the wire: the descriptor cocosim talks over (a pty master
// or a real serial device), read and written without blocking the machine.
//
// How this works: Receive(limit) takes what the PC has sent so far, up to
// `limit` bytes, never waiting (what it leaves stays with the driver, so a
// PC that sends faster than the wire carries waits, as at a real port); Send() writes the bytes the
// PC's UART has heard. Format() is the PC's rate and stop bits: fixed by --wire-baud, or read from
// the port afresh at every call (see port_format.h), so a PC program that changes its rate changes
// the wire's; a clock error makes the PC's UART that much fast (or slow) at every rate, as a USB
// adapter's divisor does. When the PC end hangs up (a pty whose device was closed, a USB adapter
// pulled), the port is counted as gone: nothing more is read or written and the line stays idle.
//
//   PcPort(fd, fixed_rate, clock_error)   borrows fd
//   Receive(limit)           bytes from the PC, possibly none
//   Send(bytes)              bytes to the PC
//   Format()                 the framing in force now
//   gone()                   the far end hung up
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/cocosim/machine/wire.h"

namespace cocosim::machine {

class PcPort {
 public:
  PcPort(int fd, std::optional<double> fixed_rate, double clock_error = 0)
      : fd_(fd), fixed_rate_(fixed_rate), clock_error_(clock_error) {}

  std::string Receive(std::size_t limit);
  void Send(const std::string& bytes);
  LineFormat Format();
  bool gone() const { return gone_; }

 private:
  int fd_;
  std::optional<double> fixed_rate_;
  double clock_error_;
  LineFormat last_{};
  bool gone_ = false;
};

}  // namespace cocosim::machine
