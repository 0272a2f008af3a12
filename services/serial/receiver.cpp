// The receiver thread, the ring and the wake descriptor.
#include "services/serial/receiver.h"

#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "services/errors.h"

namespace coco {
namespace {

constexpr unsigned char kMarkEscape = 0xFF;
constexpr unsigned char kMarkError = 0x00;
constexpr std::size_t kReadChunk = 4096;

Descriptor NewEventDescriptor() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) Fail(ErrorFromErrno(errno), std::string("eventfd: ") + std::strerror(errno));
  return Descriptor(fd);
}

void Signal(int fd) {
  std::uint64_t one = 1;
  // An eventfd write only fails when the counter would overflow, which one
  // writer setting it to at most 1 at a time never reaches.
  [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

void Drain(int fd) {
  std::uint64_t value = 0;
  [[maybe_unused]] ssize_t got = read(fd, &value, sizeof value);
}

bool HungUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The thread must not take the program's signals: their handlers belong to
// the program thread's waits.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

void MarkedInput::Decode(std::span<const unsigned char> input, std::vector<Event>& events) {
  for (unsigned char byte : input) {
    switch (state_) {
      case State::kPlain:
        if (byte == kMarkEscape) {
          state_ = State::kAfterEscape;
        } else {
          events.push_back({Kind::kByte, byte});
        }
        break;
      case State::kAfterEscape:
        if (byte == kMarkError) {
          state_ = State::kAfterMark;
        } else {
          // 0xFF 0xFF is a data 0xFF; anything else after 0xFF cannot come
          // from the line discipline, so keep both bytes as data.
          events.push_back({Kind::kByte, kMarkEscape});
          if (byte != kMarkEscape) events.push_back({Kind::kByte, byte});
          state_ = State::kPlain;
        }
        break;
      case State::kAfterMark:
        events.push_back({Kind::kMarked, byte});
        state_ = State::kPlain;
        break;
    }
  }
}

Receiver::Receiver(int fd, int data_bits, bool parity_checked)
    : fd_(fd),
      mask_(static_cast<unsigned char>((1u << data_bits) - 1)),
      parity_checked_(parity_checked),
      wake_(NewEventDescriptor()),
      stop_(NewEventDescriptor()) {
  events_.reserve(kReadChunk);
  OverrunCounted();  // the counters' starting point
  AllSignalsBlocked blocked;
  thread_ = std::thread([this] { Run(); });
}

Receiver::~Receiver() {
  Signal(stop_.get());
  thread_.join();
}

long Receiver::Waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<long>(count_);
}

long Receiver::Arrived() const {
  std::lock_guard lock(mutex_);
  return arrived_;
}

long Receiver::FramingErrors() const {
  std::lock_guard lock(mutex_);
  return framing_errors_;
}

bool Receiver::Ready() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked();
}

bool Receiver::Gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

Receiver::Taken Receiver::Take() {
  std::lock_guard lock(mutex_);
  Taken taken;
  if (pending_ != 0) {
    taken = {Taken::Kind::kError, pending_};
    pending_ = 0;
  } else if (count_ > 0) {
    taken = {Taken::Kind::kByte, ring_[read_position_]};
    read_position_ = (read_position_ + 1) % kRingSize;
    --count_;
  } else if (gone_) {
    taken = {Taken::Kind::kError, kDeviceIoError};
  }
  UpdateWakeLocked();
  return taken;
}

bool Receiver::ReadyLocked() const {
  return count_ > 0 || pending_ != 0 || gone_;
}

void Receiver::UpdateWakeLocked() {
  bool ready = ReadyLocked();
  if (ready && !wake_signalled_) Signal(wake_.get());
  if (!ready && wake_signalled_) Drain(wake_.get());
  wake_signalled_ = ready;
}

void Receiver::Run() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      if (!ReadOnce()) break;
    } else if (HungUp(fds[0].revents)) {
      break;
    }
  }
  // The device has gone: report it, then sleep until the line is closed.
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
    pending_ = kDeviceIoError;
    UpdateWakeLocked();
  }
  pollfd stop{stop_.get(), POLLIN, 0};
  while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
  }
}

// False when the device has gone.
bool Receiver::ReadOnce() {
  unsigned char chunk[kReadChunk];
  ssize_t got = read(fd_, chunk, sizeof chunk);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  Deliver(std::span<const unsigned char>(chunk, static_cast<std::size_t>(got)));
  return true;
}

void Receiver::Deliver(std::span<const unsigned char> input) {
  events_.clear();
  decoder_.Decode(input, events_);
  bool overrun = OverrunCounted();
  std::lock_guard lock(mutex_);
  arrived_ += static_cast<long>(events_.size());
  for (const MarkedInput::Event& event : events_) {
    bool keep = event.kind == MarkedInput::Kind::kByte || parity_checked_;
    if (!keep) {
      ++framing_errors_;
    } else if (count_ == kRingSize) {
      pending_ = kReceiveOverflow;
    } else {
      ring_[(read_position_ + count_) % kRingSize] = event.byte & mask_;
      ++count_;
    }
  }
  if (overrun) pending_ = kDeviceIoError;
  UpdateWakeLocked();
}

// True when the UART counted an overrun since the last look (the line
// discipline does not mark those in the input). Devices without counters
// (ptys, some adapters) are asked once.
bool Receiver::OverrunCounted() {
  if (!counters_available_) return false;
  serial_icounter_struct counters{};
  if (ioctl(fd_, TIOCGICOUNT, &counters) != 0) {
    counters_available_ = false;
    return false;
  }
  long overruns = static_cast<long>(counters.overrun) + counters.buf_overrun;
  bool more = overruns_seen_ >= 0 && overruns > overruns_seen_;
  overruns_seen_ = overruns;
  return more;
}

}  // namespace coco
