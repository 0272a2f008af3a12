// The wire-level pieces that every exchange of a DLOAD shares: the protocol
// bytes, the packet checksum, and the timed reads of the serial line.
//
// How this works: a wait keeps a start mark, the clock reading (in whole
// ticks of about 55 ms) rounded to the nearest second, an exact half to the
// even neighbour. The time-out has passed once the reading minus the mark is
// more than the time-out (equal is not yet over), so a 10-second wait lasts
// between 9.5 and 10.5 seconds. Marks come from the monotonic clock, so
// midnight never ends a wait early or stretches it. Waits block on the
// serial line and the keyboard with that deadline; they never spin, and a key
// typed meanwhile is taken at once (keys.h: Alt-E ends the program there).
//
//   XorChecksum(bytes)            exclusive or of every byte; 0 for none
//   StartMarkAt(t), TakeStartMark()  the mark for a moment, or for now
//   TimeOutPassed(mark, s, t)     whether the wait begun at mark is over at t
//   TimeOutDeadline(mark, s)      the first moment at which it is over
//   WaitForResponse(s, chore)     every byte waiting once one arrives, with a
//                                 fresh mark; nothing on time-out. A chore
//                                 (the progress bar's last state) is done
//                                 when it is due, and the wait goes on
//   ReadPacketByte(mark, s)       the next byte; nothing once the wait begun
//                                 at mark is over (no mark: no time limit)
//   WriteToCoco(location, bytes)  bytes out at once, as one step
//
// The serial line is channel 1. Failures of the line itself are numbered
// errors of the serial services (57, 69 ...), each raised in its own step.
#pragma once

#include <optional>

#include "services/clock.h"
#include "services/text.h"

namespace coco {

constexpr unsigned char kFileRequest = 0x8A;
constexpr unsigned char kBlockRequest = 0x97;
constexpr unsigned char kAbortByte = 0xBC;
constexpr unsigned char kNakByte = 0xDE;
constexpr unsigned char kReplyByte = 0xC8;

// Seconds of silence after which a wait ends.
constexpr long kResponseTimeOut = 10;
// Outlasts the CoCo's five tries of about 11 seconds each, so a retry of a
// block request always finds the downloader still listening.
constexpr long kBlockPhaseTimeOut = 60;

// Whole seconds on the monotonic clock.
using StartMark = long long;

unsigned char XorChecksum(const Text& bytes);

StartMark StartMarkAt(MonoTime t);
StartMark TakeStartMark();
bool TimeOutPassed(StartMark mark, long time_out_seconds, MonoTime t);
MonoTime TimeOutDeadline(StartMark mark, long time_out_seconds);

struct Response {
  Text bytes;  // never empty
  StartMark mark;
};

// Something due at a moment of its own while a wait goes on.
class WaitChore {
 public:
  virtual ~WaitChore() = default;
  // Nothing while none is due.
  virtual std::optional<MonoTime> DueAt() const = 0;
  virtual void Do() = 0;
};

std::optional<Response> WaitForResponse(long time_out_seconds = kResponseTimeOut,
                                        WaitChore* meanwhile = nullptr);
std::optional<unsigned char> ReadPacketByte(std::optional<StartMark> mark,
                                            long time_out_seconds = kResponseTimeOut);

// Writes `bytes` to the CoCo in one write, as the step `location`.
void WriteToCoco(long location, const Text& bytes);

}  // namespace coco
