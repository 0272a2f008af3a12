// The CoCo's end of the serial line: one byte at a time, paced, with faults.
#include "tools/cocosim/coco_line.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "tools/cocosim/fault_draw.h"

namespace cocosim {
namespace {

// An aimed fault changes its byte the same way every time; faults drawn at
// a rate flip random bits, since two bytes damaged alike would cancel out
// in an XOR checksum far more often than line noise does.
constexpr unsigned char kAimedCorruptMask = 0x55;
// How long the line must stay quiet before Settle() counts it as settled.
constexpr std::chrono::milliseconds kSettleGap{50};
constexpr int kSettleByteTimes = 4;

[[noreturn]] void Gone(const char* what) {
  throw LineGone(std::string(what) + ": " + std::strerror(errno));
}

// The bits of a frame the PC sends, as its port is set: on a pty the
// master reads the settings pendrake gave the device side. Not a tty at
// all (a socket): the CoCo's own frame.
int ReceivedFrameBits(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return LinePacer::kBitsPerByte;
  return (settings.c_cflag & CSTOPB) != 0 ? LinePacer::kBitsPerByte + 1 : LinePacer::kBitsPerByte;
}

}  // namespace

CocoLine::CocoLine(int fd, const Options& options)
    : fd_(fd),
      options_(options),
      pacer_(options.bits_per_second, ReceivedFrameBits(fd)),
      random_(options.seed) {}

CocoLine::Verdict CocoLine::Judge(Direction direction, long index) {
  Verdict verdict;
  for (const Fault& fault : options_.faults) {
    if (fault.direction != direction) continue;
    const FaultDraw draw =
        DrawFault(fault.byte_index, index, fault.rate, kAimedCorruptMask, random_);
    if (!draw.hit) continue;
    switch (fault.kind) {
      case FaultKind::kCorrupt:
        verdict.corrupt ^= draw.flip;
        break;
      case FaultKind::kDrop:
        verdict.drop = true;
        break;
      case FaultKind::kDelay:
        verdict.delay += fault.delay;
        break;
    }
  }
  return verdict;
}

void CocoLine::Send(unsigned char byte) {
  const Verdict verdict = Judge(Direction::kSent, sent_++);
  if (verdict.delay.count() > 0) std::this_thread::sleep_for(verdict.delay);
  std::this_thread::sleep_until(pacer_.SendDone(Clock::now()));
  if (verdict.drop) return;
  WriteByte(byte ^ verdict.corrupt);
}

void CocoLine::WriteByte(unsigned char byte) {
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    Gone("write");
  }
}

// Waits until `deadline` for bytes from the descriptor and queues them all,
// each judged as it comes. False when nothing came.
bool CocoLine::Fill(Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) Gone("poll");
    if (ready == 0) return false;
    if (!(p.revents & POLLIN)) {
      errno = EIO;
      Gone("line hung up");
    }
    unsigned char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      Gone("read");
    }
    const Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
      const Verdict verdict = Judge(Direction::kReceived, received_++);
      const unsigned char byte = buffer[i] ^ verdict.corrupt;
      incoming_.push_back({byte, now + verdict.delay, verdict.drop});
    }
    return true;
  }
}

std::optional<unsigned char> CocoLine::Receive(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (incoming_.empty() && !Fill(deadline)) return std::nullopt;
    const Incoming next = incoming_.front();
    const Clock::time_point done = pacer_.ReceiveDone(next.arrival);
    if (done > deadline) {
      // Still on the wire when the wait ends: it stays queued for later.
      std::this_thread::sleep_until(deadline);
      return std::nullopt;
    }
    std::this_thread::sleep_until(done);
    pacer_.TakeReceived(done);
    incoming_.pop_front();
    if (!next.dropped) return next.byte;
  }
}

void CocoLine::Settle() {
  const auto gap = std::max<Clock::duration>(kSettleGap, pacer_.ByteTime() * kSettleByteTimes);
  while (Receive(std::chrono::ceil<std::chrono::milliseconds>(gap))) {
  }
}

// The CoCo's ROM reads the line only while it waits for a byte, so what
// arrived before (late echoes for a DLOAD that has given up, say) never
// reaches it; a pty keeps such bytes, so they are dropped here, before the
// fault numbering starts.
void CocoLine::DiscardWaiting() {
  incoming_.clear();
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) return;
    unsigned char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

}  // namespace cocosim
