// The bit-banger wire between the CoCo and the PC, as levels in time.
#include "tools/cocosim/machine/wire.h"

#include <algorithm>
#include <cmath>

namespace cocosim::machine {

void WireDecoder::SampleUntil(double time, bool inclusive) {
  while (in_frame_) {
    const double at = frame_start_ + (next_sample_ + 0.5) * frame_bit_time_;
    if (at > time || (!inclusive && at == time)) return;
    TakeSample(level_);
  }
}

void WireDecoder::TakeSample(bool level) {
  const int sample = next_sample_++;
  if (sample == 0) {
    // A start bit that is high again at its middle was noise.
    if (level) in_frame_ = false;
    return;
  }
  if (sample < kSamples - 1) {
    if (level) value_ |= 1u << (sample - 1);
    return;
  }
  in_frame_ = false;
  if (level) {
    heard_.push_back(static_cast<char>(value_));
    ++bytes_heard_;
  } else {
    ++framing_errors_;
    waiting_for_mark_ = true;
  }
}

void WireDecoder::Edge(double time, bool level) {
  // A sample that falls exactly on an edge sees the level before it.
  SampleUntil(time, true);
  if (level == level_) return;
  level_ = level;
  if (level) {
    waiting_for_mark_ = false;
  } else if (!in_frame_ && !waiting_for_mark_) {
    in_frame_ = true;
    frame_start_ = time;
    frame_bit_time_ = bit_time_;
    next_sample_ = 0;
    value_ = 0;
  }
}

void WireDecoder::Advance(double time) {
  SampleUntil(time, true);
}

std::string WireDecoder::TakeBytes() {
  std::string bytes;
  bytes.swap(heard_);
  return bytes;
}

void WireEncoder::Queue(std::uint8_t byte, double time, const LineFormat& format, double hold) {
  Push(byte, time, format, hold, false);
  ++bytes_sent_;
}

void WireEncoder::QueueLost(double time, const LineFormat& format, double hold) {
  Push(0xFF, time, format, hold, true);
}

void WireEncoder::Push(std::uint8_t byte, double time, const LineFormat& format, double hold,
                       bool lost) {
  const double bit_time = 1.0 / format.bits_per_second;
  const double start = std::max(time + hold, line_free_);
  // Frames that are over by now are gone even if the CoCo never looked; not
  // those over by the held byte's start, which the CoCo may still be reading.
  while (!frames_.empty() &&
         frames_.front().start + (9 + frames_.front().stop_bits) * frames_.front().bit_time <
             time) {
    frames_.pop_front();
  }
  frames_.push_back({start, bit_time, format.stop_bits, byte, lost});
  line_free_ = start + (9 + format.stop_bits) * bit_time;
}

long WireEncoder::Waiting(double time) const {
  long waiting = 0;
  for (auto frame = frames_.rbegin(); frame != frames_.rend() && frame->start > time; ++frame) {
    ++waiting;
  }
  return waiting;
}

bool WireEncoder::LevelAt(double time) {
  while (!frames_.empty()) {
    const Frame& frame = frames_.front();
    const double into = (time - frame.start) / frame.bit_time;
    if (into < 0) return true;
    if (frame.lost && into < 9 + frame.stop_bits) return true;
    const int bit = static_cast<int>(std::floor(into));
    if (bit == 0) return false;
    if (bit <= 8) return ((frame.byte >> (bit - 1)) & 1) != 0;
    if (bit < 9 + frame.stop_bits) return true;
    frames_.pop_front();
  }
  return true;
}

double LatencyRelease(double time, double latency) {
  if (latency <= 0) return time;
  return std::ceil(time / latency) * latency;
}

}  // namespace cocosim::machine
