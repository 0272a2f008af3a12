// What a UART reads from a line driven at another bit rate: a CoCo left at
// 1200 baud talking to a port at 4800. A pty carries bytes, not bits, so
// tests that need the garbage such a mismatch makes build it here.
//
// How this works: the sender's bits (start bit, 8 data bits from the lowest,
// stop bit, then idle line) are laid out in time; the receiver hunts for a
// falling edge in steps of 1/16 of its bit, checks the start bit at its
// middle, and samples the data bits and the stop bit at their middles. A low
// stop bit is a framing error, and with every data bit low too a break;
// after either, the receiver waits for the line to go high before it hunts
// again, as a 16550 does.
//
//   UartReading(sent, sender_bps, receiver_bps)  the frames the receiver
//                                                assembles, in order
//   MarkedInput(frames)   as the line discipline hands them over with
//                         PARMRK: 0xFF 0xFF for a good 0xFF, 0xFF 0x00 X for
//                         X with a framing error (a break is X = 0)
//   GoodBytes(frames)     the bytes that came without an error
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace coco::testing {

struct UartFrame {
  unsigned char value;
  bool framing_error;
};

inline std::vector<UartFrame> UartReading(const std::string& sent, double sender_bps,
                                          double receiver_bps, int idle_bits_between = 2) {
  // The line level at a time in sender bits since the first start bit.
  constexpr int kFrameBits = 10;
  const int slot = kFrameBits + idle_bits_between;
  const double line_end = static_cast<double>(sent.size()) * slot;
  const auto level = [&](double bit_time) {
    if (bit_time < 0 || bit_time >= line_end) return true;
    const auto byte_index = static_cast<std::size_t>(bit_time / slot);
    const int bit = static_cast<int>(std::floor(bit_time - static_cast<double>(byte_index) * slot));
    if (bit == 0) return false;
    if (bit > 8) return true;  // stop bit and idle line
    return ((static_cast<unsigned char>(sent[byte_index]) >> (bit - 1)) & 1) != 0;
  };
  const double ratio = sender_bps / receiver_bps;  // sender bits per receiver bit
  const auto level_at = [&](double receiver_bits) { return level(receiver_bits * ratio); };
  const double step = 1.0 / 16;
  const double end = line_end / ratio + kFrameBits;

  std::vector<UartFrame> frames;
  double t = 0;
  bool wait_for_high = false;
  while (t < end) {
    if (wait_for_high) {
      wait_for_high = !level_at(t);
      t += step;
      continue;
    }
    const bool falling_edge = !level_at(t) && level_at(t - step);
    // A line high again at the middle of the start bit was a glitch.
    if (!falling_edge || level_at(t + 0.5)) {
      t += step;
      continue;
    }
    unsigned char value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (level_at(t + 1.5 + bit)) value |= static_cast<unsigned char>(1 << bit);
    }
    const bool stop = level_at(t + 9.5);
    frames.push_back({value, !stop});
    t += 9.5;
    wait_for_high = !stop;
  }
  return frames;
}

inline std::string MarkedInput(const std::vector<UartFrame>& frames) {
  std::string bytes;
  for (const UartFrame& frame : frames) {
    if (frame.framing_error) {
      bytes += std::string("\xff\0", 2);
      bytes.push_back(static_cast<char>(frame.value));
    } else if (frame.value == 0xFF) {
      bytes += "\xff\xff";
    } else {
      bytes.push_back(static_cast<char>(frame.value));
    }
  }
  return bytes;
}

inline std::string GoodBytes(const std::vector<UartFrame>& frames) {
  std::string bytes;
  for (const UartFrame& frame : frames) {
    if (!frame.framing_error) bytes.push_back(static_cast<char>(frame.value));
  }
  return bytes;
}

}  // namespace coco::testing
