// The background receiver of a serial line and its 8192-byte ring.
//
// How this works: one thread per open line sleeps in poll() on the port and
// on a stop descriptor. Each byte that arrives is masked to the data-bit
// width and appended to the ring; when the ring already holds 8192 bytes the
// byte is dropped and the pending condition becomes 69. The port marks line
// errors in its input (PARMRK): a byte with a framing error, or a break, is
// dropped and counted, like a byte lost on the line (a partner at another
// speed sends many; the DLOAD exchange repeats what was lost); an overrun
// that the UART counted sets the pending condition to 57; with parity on, a
// marked byte is kept as received. When the device goes away (read gives 0
// or EIO, poll gives POLLHUP or POLLERR) the condition becomes 57;
// once the bytes still in the ring are taken, every further take reports 57
// again instead of waiting for bytes that can no longer come.
//
// The program's thread only takes bytes and the condition. The wake
// descriptor (an eventfd) is readable exactly while a byte or a condition
// waits, so the program sleeps in poll() on it together with the keyboard.
//
//   Receiver(fd, data_bits, parity_checked)   starts the thread
//   ~Receiver()                stops and joins it; the ring is discarded
//   Waiting()                  bytes in the ring, 0..8192
//   Ready()                    a byte or a condition waits
//   Gone()                     the device has gone away
//   Take()                     the condition first (cleared), else a byte,
//                              else nothing; never waits
//   wake_descriptor()          readable while Ready()
//   Arrived()                  bytes taken off the line so far, kept or not
//   FramingErrors()            bytes dropped for a framing error or a break
#pragma once

#include <array>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "services/descriptor.h"

namespace coco {

constexpr std::size_t kRingSize = 8192;

// Decodes a port's input marked with PARMRK: 0xFF 0xFF is the data byte
// 0xFF, 0xFF 0x00 X is X received with a framing or parity error (a break is
// 0xFF 0x00 0x00), anything else is data.
class MarkedInput {
 public:
  enum class Kind { kByte, kMarked };
  struct Event {
    Kind kind;
    unsigned char byte;
    bool operator==(const Event&) const = default;
  };
  void Decode(std::span<const unsigned char> input, std::vector<Event>& events);

 private:
  enum class State { kPlain, kAfterEscape, kAfterMark };
  State state_ = State::kPlain;
};

class Receiver {
 public:
  Receiver(int fd, int data_bits, bool parity_checked);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  struct Taken {
    enum class Kind { kNothing, kByte, kError } kind = Kind::kNothing;
    int value = 0;  // the byte or the error number
  };

  long Waiting() const;
  bool Ready() const;
  bool Gone() const;
  Taken Take();
  int wake_descriptor() const { return wake_.get(); }
  long Arrived() const;
  long FramingErrors() const;

 private:
  void Run();
  bool ReadOnce();
  void Deliver(std::span<const unsigned char> input);
  void UpdateWakeLocked();
  bool ReadyLocked() const;
  bool OverrunCounted();

  int fd_;
  unsigned char mask_;
  bool parity_checked_;
  Descriptor wake_;
  Descriptor stop_;
  MarkedInput decoder_;
  std::vector<MarkedInput::Event> events_;
  bool counters_available_ = true;
  long overruns_seen_ = -1;

  mutable std::mutex mutex_;
  std::array<unsigned char, kRingSize> ring_{};
  std::size_t read_position_ = 0;
  std::size_t count_ = 0;
  long arrived_ = 0;
  long framing_errors_ = 0;
  int pending_ = 0;
  bool gone_ = false;
  bool wake_signalled_ = false;

  std::thread thread_;
};

}  // namespace coco
