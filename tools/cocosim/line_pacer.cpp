// When bytes cross a serial line of a given bit rate.
#include "tools/cocosim/line_pacer.h"

#include <algorithm>

namespace cocosim {

LinePacer::LinePacer(double bits_per_second, int received_frame_bits)
    : received_frame_bits_(received_frame_bits) {
  if (bits_per_second > 0) {
    bit_time_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / bits_per_second));
  }
}

LinePacer::Clock::time_point LinePacer::SendDone(Clock::time_point now) {
  // The idle gap counts from the end of the previous byte; a line that has
  // been quiet for longer already has it.
  const Clock::time_point start = std::max(now, send_free_ + bit_time_ * kIdleBitsBeforeSend);
  send_free_ = start + ByteTime();
  return send_free_;
}

LinePacer::Clock::time_point LinePacer::ReceiveDone(Clock::time_point arrival) const {
  // Bytes queued behind each other come in one byte time apart at the most.
  return std::max(arrival, receive_free_) + ReceivedByteTime();
}

void LinePacer::TakeReceived(Clock::time_point done) {
  receive_free_ = std::max(receive_free_, done);
}

}  // namespace cocosim
