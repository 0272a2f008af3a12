// The modem-control lines of a serial port, behind one seam.
//
// How this works: the line checks of the serial line read CTS, DSR and CD
// through ModemLines, never through ioctl directly, so the source of the
// lines can be chosen by the environment variable COCO_MODEM_LINES:
//   unset        the device itself (TIOCMGET); a device that cannot report
//                its lines (a pty) counts every line as asserted
//   "ignore"     every line counts as asserted (cables with data and ground
//                only)
//   "file:PATH"  the lines named in the file PATH ("CTS DSR CD" in any order
//                and letter case) are asserted, the others not; a missing
//                file asserts none. Tests use it to drop a line on a pty.
// Any other value is error 64 at the open, with the detail
// "COCO_MODEM_LINES=<value>: use ..." naming the setting and what it may be.
//
//   ModemLines(fd)           chooses the source (reads COCO_MODEM_LINES)
//   Read()                   the state of CTS, DSR and CD now
//   AlwaysAsserted()         true once it is known that the lines can never
//                            drop ("ignore", or a device without them)
//   RaiseDtrAndRts()         at the open; a device without them is fine
//   DropDtrAndRts()          at the close; never fails
#pragma once

#include <string>

namespace coco {

struct ModemLineState {
  bool cts = false;
  bool dsr = false;
  bool cd = false;
};

class ModemLines {
 public:
  explicit ModemLines(int fd);

  ModemLineState Read() const;
  bool AlwaysAsserted() const { return source_ == Source::kIgnore || cannot_report_; }
  void RaiseDtrAndRts() const;
  void DropDtrAndRts() const noexcept;

 private:
  enum class Source { kDevice, kIgnore, kFile };
  int fd_;
  Source source_ = Source::kDevice;
  std::string file_;
  mutable bool cannot_report_ = false;  // learnt at the first Read()
};

// The lines named in a text such as "CTS DSR" (the file seam's contents).
ModemLineState ModemLinesNamedIn(const std::string& text);

}  // namespace coco
