// The serial line: a channel opened from a device text "COMn:speed,parity,
// data bits,stop bits,options" and a background receiver.
//
// COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3 unless COCO_COM1 to COCO_COM4
// name other devices; "COM" followed by an absolute device path instead of
// the digit ("COM/dev/ttyUSB0:1200,n,8,1,cd") opens that device. The port
// is set raw (termios), opened for exclusive use (flock and TIOCEXCL), DTR
// and RTS raised, its input emptied. A receiver thread fills an 8192-byte ring and records a
// pending condition: 69 when a byte arrived while the ring was full (the byte is dropped, the 8192
// kept), 57 on an overrun or when the device has gone; a byte with a framing error (or a break) is
// dropped and counted instead. CTS and DSR are checked with the line time-out ((ms / 50) | 1
// ticks); a device that cannot report them (a pty), or COCO_MODEM_LINES=ignore, counts them as
// asserted.
//
//   EnableSerialLines()          registers "COM" with the channel table
//   BytesWaiting(n)              0..8192, never waits
//   ReadSerialBytes(n, count)    exactly count bytes, waiting for each; a
//                                pending condition fails first; 5 for
//                                count < 0; 0 returns at once
//   WriteSerialText(n, t)        modem-line check before each byte (24)
//   WaitForSerialBytes(n, d)     sleeps until bytes (or a condition) wait or
//                                the deadline passes; true when they do
//   WaitForKeyOrSerial(n, d)     the same, also waking for a key
//   CheckLineThere(n)            57 when the device has gone; waiting bytes
//                                stay untaken
//   LineRate(n)                  bits per second the driver runs the port at
//                                (1150 for "1200", 310 for "300"; see
//                                line_settings.h)
//   SwitchLineRate(n, s, stop)   once the bytes written so far have left,
//                                the port at speed s with `stop` stop bits
//                                (the companion's fast rate)
//   RestoreLineRate(n)           the same, back to the rate and frame the
//                                line was opened with
//   FramingErrors(n)             bytes dropped so far for a framing error or
//                                a break (a partner at another speed)
//
// The device text, in any letter case: speed (a standard rate, default 300),
// parity N, E or O (default E), data bits 5 to 8 (default 7), stop bits 1 or
// 2 (default 1), then the options CS, DS and CD, each with an optional time-
// out of 0 to 65535 ms (none means 0; CS and DS default to 1000, CD to 0).
// Empty fields take their defaults; anything else is error 64.
//
// Errors at the open: 64 bad device text (or a COCO_LINE_RATE or
// COCO_MODEM_LINES that means nothing), 68 no such port (or not a tty), 55
// port in use (detail "<device> is in use by another program"), 75 when the
// device may not be opened (detail "cannot open <device>: Permission
// denied") or is the program's own terminal by any name, /dev/tty included
// (detail "<device> is the program's own terminal": set raw as the line it
// would take every key), 24 modem lines down after the line time-out. A
// failed open leaves nothing open. A read after the device has gone fails with 57 every
// time rather than waiting for bytes that cannot come; a write to it is 57.
#pragma once

#include <optional>

#include "services/clock.h"
#include "services/text.h"

namespace coco {

constexpr long kReceiveBufferSize = 8192;

void EnableSerialLines();

long BytesWaiting(long channel);
Text ReadSerialBytes(long channel, long count);
void WriteSerialText(long channel, const Text& text);
bool WaitForSerialBytes(long channel, std::optional<MonoTime> deadline);

long LineRate(long channel);
void SwitchLineRate(long channel, long speed, int stop_bits);
void RestoreLineRate(long channel);
long FramingErrors(long channel);
// For tests: bytes the receiver has taken off the line, stored or dropped.
long SerialBytesArrivedForTesting(long channel);

enum class Input { kKey, kSerial, kTimeout };
Input WaitForKeyOrSerial(long channel, std::optional<MonoTime> deadline);
void CheckLineThere(long channel);

}  // namespace coco
