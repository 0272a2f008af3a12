// The downloader's steady state: serve DLOAD requests until Alt-E.
//
// How this works: each pass sleeps until a key or a serial byte waits (keys
// first). Alt-E blanks the time row, closes every channel and ends the
// program with "Terminated" (keys.h), at any moment, in a transfer too;
// other keys are ignored. While idle, serial bytes are taken one at a time:
// a file-request byte starts a request, any other byte is dropped, except
// that a block request for the block just answered with the end-of-file
// packet (within 60 s, before any new file request) gets that packet again,
// because the CoCo asks again when it arrived damaged; a file request in
// place of its block number starts a new request; the companion program's
// request byte 0xA5 starts one of its commands (companion_session.h). After
// each transfer (or companion command): the
// end time, "Send successfully completed" when the whole file went out, a
// 2-second pause, rows 13 to 22 cleared and the instruction line (the
// companion's request byte ends the pause at once). A transfer
// that the CoCo broke off with a new file request goes straight on to that
// request, without the pause. Bytes the line dropped for framing errors
// while idle bring up the speed hint (speed_hint.h).
//
//   RequestLoop()          passes forever; the program ends inside it
//   RequestLoopState       what passes remember between them
//     Pass()               waits for one input and handles it
//   InstructionLine(speed) "Type 'DLOAD "filename",1' at CoCo keyboard"; at
//                          4800 "Type 'POKE 230,7:DLOAD "filename"' at ..."
#pragma once

#include <optional>

#include "downloader/speed_hint.h"
#include "downloader/timed_receive.h"
#include "services/text.h"

namespace coco {

class RequestLoopState {
 public:
  void Pass();

 private:
  struct FinishedTransfer {
    long end_block;
    StartMark mark;  // when the end-of-file packet went out
  };
  void TakeSerialByte();
  void TakeByte(unsigned char value);
  // The pause after a result, then the instruction line.
  void EndResult();
  void ServeRequests();
  bool LateEndRequestExpected() const;

  std::optional<FinishedTransfer> finished_;
  std::optional<unsigned char> taken_;  // a byte that came in the pause
  SpeedHint speed_hint_;
};

// Never returns: the program ends inside it on Alt-E or in the error handler.
[[noreturn]] void RequestLoop();

Text InstructionLine(const Text& speed);

}  // namespace coco
