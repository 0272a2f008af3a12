// The bit rate and stop bits a serial port is set to.
#include "tools/cocosim/machine/port_format.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace cocosim::machine {

std::optional<LineFormat> ReadPortFormat(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  LineFormat format;
  format.bits_per_second = settings.c_ospeed;
  format.stop_bits = (settings.c_cflag & CSTOPB) ? 2 : 1;
  return format;
}

}  // namespace cocosim::machine
