// Programming a serial port: raw mode, the frame and the bit rate.
//
// How this works: the port is set with the Linux termios2 interface, raw
// (no echo, no translation, no flow control), receiver on, CLOCAL, HUPCL,
// with the parity, data and stop bits asked for. Framing errors and breaks
// are marked in the input (PARMRK, see receiver.h), so the receiver can
// report them. The CoCo times its bits in software, a little off the
// nominal rates, so its speeds (coco_speeds.h) run the port at the rate in
// the middle of what the CoCo accepts: 310 for 300, 1150 for 1200, 2370 for
// 2400 and 4800 for 4800. COCO_LINE_RATE=nominal keeps the nominal rate;
// COCO_LINE_RATE=<n> sets the rate for whichever of these speeds is chosen,
// by hand. Other speeds run at their nominal rate. A driver that refuses a
// custom rate, or grants one far from it, gets the nominal rate instead,
// silently.
//
//   IsStandardSpeed(s)       a rate the device text may ask for
//   LineRateFor(s)           the rate to program for speed s (64 for a
//                            COCO_LINE_RATE that is neither, the detail
//                            "COCO_LINE_RATE=<value>: use ..." saying what
//                            it may be)
//   ProgramLine(fd, frame)   raw mode, frame and rate; returns the rate in
//                            force (64 when the port takes no setting)
//   GrantedRate(fd)          the rate the driver reports (TCGETS2)
//   GrantedStopBits(fd)      1 or 2, as the driver reports them
//   FlushInput(fd)           drops bytes the driver holds
#pragma once

#include <functional>

namespace coco {

enum class Parity { kNone, kEven, kOdd };

struct LineFrame {
  long speed = 1200;
  Parity parity = Parity::kNone;
  int data_bits = 8;
  int stop_bits = 1;
};

bool IsStandardSpeed(long speed);
long LineRateFor(long speed);
long ProgramLine(int fd, const LineFrame& frame);
long GrantedRate(int fd);
int GrantedStopBits(int fd);
void FlushInput(int fd);

// For tests: a driver that answers a custom rate `wanted` with the rate it
// returns (0 refuses), in place of what the device reports.
using RateDriverSimulation = std::function<long(long wanted)>;
void SimulateRateDriverForTesting(RateDriverSimulation simulation);

}  // namespace coco
