// The CoCo's end of the serial line: one byte at a time, paced, with faults.
//
// How this works: Send() and Receive() move single bytes over a descriptor.
// Every byte is numbered from 0 per direction; before it goes out (sent) or
// is handed over (received) the faults of Options decide whether it is
// changed, lost or late. A LinePacer spaces the bytes as a real line would,
// the PC's bytes as long as the frame its port is set to when the line is
// made (two stop bits: 11 bit times).
// Trouble with the descriptor itself (a hang-up, a failed read or write)
// throws LineGone, which the simulator turns into an outcome.
//
//   CocoLine(fd, options)   borrows fd; the caller keeps it open
//   Send(byte)              paced; a dropped byte still takes its wire time
//   Receive(timeout)        the next byte, or nothing after `timeout`
//   Settle()                drop what still comes in until the line is quiet
//   DiscardWaiting()        drop, unjudged and uncounted, what came in before
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <stdexcept>

#include "tools/cocosim/line_pacer.h"
#include "tools/cocosim/simulator.h"

namespace cocosim {

struct LineGone : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CocoLine {
 public:
  CocoLine(int fd, const Options& options);

  void Send(unsigned char byte);
  std::optional<unsigned char> Receive(std::chrono::milliseconds timeout);
  void Settle();
  void DiscardWaiting();

 private:
  using Clock = LinePacer::Clock;
  struct Incoming {
    unsigned char byte;
    Clock::time_point arrival;
    bool dropped;
  };
  struct Verdict {
    unsigned char corrupt = 0;  // the xor mask, 0 for none
    bool drop = false;
    std::chrono::milliseconds delay{0};
  };

  Verdict Judge(Direction direction, long index);
  bool Fill(Clock::time_point deadline);
  void WriteByte(unsigned char byte);

  int fd_;
  const Options& options_;
  LinePacer pacer_;
  std::mt19937 random_;
  long sent_ = 0;
  long received_ = 0;
  std::deque<Incoming> incoming_;
};

}  // namespace cocosim
