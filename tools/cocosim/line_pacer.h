// When bytes cross a serial line of a given bit rate.
//
// How this works: a byte the CoCo sends takes 10 bit times on the wire
// (start bit, 8 data bits, stop bit); one it receives takes as many as the
// PC's frame has (11 where the PC sends two stop bits). The pacer keeps the
// moment each direction of the line is next free and answers when a byte
// is complete; the caller sleeps until then. A rate of 0 means no pacing: every byte is complete at
// once.
//
//   LinePacer(bits_per_second, received_frame_bits)
//                                0 bits per second for an unpaced line
//   SendDone(now)                a byte sent now: when its stop bit ends,
//                                after at least 2 idle bit times before it
//   ReceiveDone(arrival)         when a byte the far end put on the line at
//                                `arrival` has come in full (no state change)
//   TakeReceived(done)           that byte was taken at `done`
//   ByteTime()                   10 bit times
//   ReceivedByteTime()           a received frame's bit times
#pragma once

#include <chrono>

namespace cocosim {

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kBitsPerByte = 10;

  explicit LinePacer(double bits_per_second, int received_frame_bits = kBitsPerByte);

  Clock::time_point SendDone(Clock::time_point now);
  Clock::time_point ReceiveDone(Clock::time_point arrival) const;
  void TakeReceived(Clock::time_point done);
  Clock::duration ByteTime() const { return bit_time_ * kBitsPerByte; }
  Clock::duration ReceivedByteTime() const { return bit_time_ * received_frame_bits_; }

 private:
  static constexpr int kIdleBitsBeforeSend = 2;

  int received_frame_bits_;
  Clock::duration bit_time_{0};
  Clock::time_point send_free_{};
  Clock::time_point receive_free_{};
};

}  // namespace cocosim
