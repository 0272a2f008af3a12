// The bit rate and stop bits a serial port is set to, as the wire uses them.
//
// How this works: termios2 (TCGETS2) gives the rate as a number, standard
// or not. On a pty master it reports the settings the program at the device
// end gave its side, so the wire follows the PC program's port; on a real
// device it is cocosim's own port. Kept apart because <asm/termbits.h> and
// <termios.h> cannot share a file.
//
//   ReadPortFormat(fd)   the rate (0 when the port reports none) and the
//                        stop bits (2 with CSTOPB, else 1); nothing when
//                        the descriptor is no tty
#pragma once

#include <optional>

#include "tools/cocosim/machine/wire.h"

namespace cocosim::machine {

std::optional<LineFormat> ReadPortFormat(int fd);

}  // namespace cocosim::machine
