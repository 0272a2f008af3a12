// The bit-banger wire between the CoCo and the PC, as levels in time.
//
// How this works: times are seconds of emulated time. The CoCo's side
// drives and samples a level; the PC's side is a UART that sends and
// receives whole bytes at its bit rate. So each direction turns one form
// into the other:
//
// WireDecoder hears the CoCo's output as the PC's UART would. It is told the
// line's edges at the time they happen (1 = mark = idle, 0 = space). A
// falling edge on an idle line starts a frame; the start bit must still be
// low at its middle (else it was a glitch), the 8 data bits are sampled at
// their middles, lowest first, and the stop bit at its middle: low there is
// a framing error, counted and never turned into a byte; after one the
// receiver waits for a mark before it looks for the next start bit. The bit
// rate in force when a frame starts times the whole frame.
//
// WireEncoder lays the PC's bytes on the line as its UART sends them: a
// start bit, 8 data bits lowest first and the port's stop bits, the next
// byte right after when it was waiting, idle mark in between. A byte handed
// over while the line is busy is queued behind the ones before it.
//
//   WireDecoder::Edge(time, level)   the CoCo drove `level` from `time` on
//   WireDecoder::Advance(time)       finish the frames that end by `time`
//   WireDecoder::TakeBytes()         the bytes heard since the last call
//   WireDecoder::SetBitRate(bps)     the PC's rate, for frames starting later
//   WireEncoder::Queue(byte, time, format, hold)   the PC sends `byte` at
//                                    `time`; it starts no earlier than `time +
//                                    hold` (a latency timer, a late byte)
//   WireEncoder::QueueLost(time, format, hold)     a byte the PC sent that is
//                                    lost on the way: its frame's time at mark
//   WireEncoder::LevelAt(time)       the level the CoCo reads; times must not
//                                    go backwards between calls
//   WireEncoder::IdleFrom()          when the last queued byte has gone
//   WireEncoder::Waiting(time)       bytes queued that have not started by
//                                    `time` (at most a whole frame each)
//   LatencyRelease(time, latency)    when a byte the PC sent at `time` is
//                                    handed on by a USB adapter whose latency
//                                    timer runs out every `latency` seconds
//                                    (0: at once)
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace cocosim::machine {

// How the PC's port frames its bytes.
struct LineFormat {
  double bits_per_second = 57600;
  int stop_bits = 1;
};

class WireDecoder {
 public:
  explicit WireDecoder(double bits_per_second) : bit_time_(1.0 / bits_per_second) {}

  void SetBitRate(double bits_per_second) { bit_time_ = 1.0 / bits_per_second; }
  void Edge(double time, bool level);
  void Advance(double time);
  std::string TakeBytes();

  bool level() const { return level_; }
  long bytes_heard() const { return bytes_heard_; }
  long framing_errors() const { return framing_errors_; }

 private:
  static constexpr int kSamples = 10;  // start, 8 data, stop
  // Takes every sample due before `time` at the present level.
  void SampleUntil(double time, bool inclusive);
  void TakeSample(bool level);

  double bit_time_;
  bool level_ = true;
  bool in_frame_ = false;
  bool waiting_for_mark_ = false;
  double frame_start_ = 0;
  double frame_bit_time_ = 0;
  int next_sample_ = 0;  // 0 = the start bit's middle
  unsigned value_ = 0;
  std::string heard_;
  long bytes_heard_ = 0;
  long framing_errors_ = 0;
};

class WireEncoder {
 public:
  void Queue(std::uint8_t byte, double time, const LineFormat& format, double hold = 0);
  void QueueLost(double time, const LineFormat& format, double hold = 0);
  bool LevelAt(double time);
  double IdleFrom() const { return line_free_; }
  long Waiting(double time) const;
  long bytes_sent() const { return bytes_sent_; }

 private:
  struct Frame {
    double start;
    double bit_time;
    int stop_bits;
    std::uint8_t byte;
    bool lost;
  };
  void Push(std::uint8_t byte, double time, const LineFormat& format, double hold, bool lost);
  std::deque<Frame> frames_;
  double line_free_ = 0;
  long bytes_sent_ = 0;
};

double LatencyRelease(double time, double latency);

}  // namespace cocosim::machine
