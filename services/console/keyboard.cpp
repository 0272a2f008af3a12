// Terminal input to DOS keys, and the queue of pending keys with its wake
// descriptor.
#include "services/console/keyboard.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "services/cp437.h"
#include "services/errors.h"

namespace coco {
namespace {

constexpr char32_t kEscape = 27;
constexpr char32_t kMetaAltE = 0xE5;  // Alt-E from an 8-bit meta terminal
// A control sequence may hold 16 parameter and intermediate units; the 17th makes the decoder give
// it up.
constexpr std::size_t kMaxSequenceParameters = 16;

// PC scan codes of the Alt letters a to z.
constexpr std::array<unsigned char, 26> kAltLetterScans = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                           36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                           31, 20, 22, 47, 17, 45, 21, 44};
// Alt-1 to Alt-9, then Alt-0.
constexpr unsigned char kAltDigitScan1 = 120;
constexpr unsigned char kAltZeroScan = 129;
// The key reported when Esc O turns out not to start a function key; the same scan code the letter
// table gives for o.
constexpr unsigned char kAltOScan = 24;
constexpr unsigned char kAltLeftBracketScan = 26;

struct FinalKey {
  char final;
  unsigned char scan;
};
// Esc [ x and Esc O x: cursor keys, Home, End, and F1 to F4.
constexpr std::array<FinalKey, 10> kFinalKeys = {{{'A', 72},
                                                  {'B', 80},
                                                  {'C', 77},
                                                  {'D', 75},
                                                  {'H', 71},
                                                  {'F', 79},
                                                  {'P', 59},
                                                  {'Q', 60},
                                                  {'R', 61},
                                                  {'S', 62}}};

// Several numbers may share a scan code: 1 and 7 both give 71, 4 and 8 both give 79. Numbers not
// in the table, such as 16, give no key.
struct NumberedKey {
  int number;
  unsigned char scan;
};
// Esc [ n ~: editing keys and F1 to F12.
constexpr std::array<NumberedKey, 20> kNumberedKeys = {
    {{1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},   {6, 81},  {7, 71},
     {8, 79},  {11, 59}, {12, 60}, {13, 61}, {14, 62},  {15, 63}, {17, 64},
     {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134}}};

bool IsLetter(char32_t unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z');
}

std::optional<unsigned char> AltScan(char32_t unit) {
  // Setting bit 0x20 folds upper case to lower, so 'E' (0x45) becomes 'e' (0x65), index 4, scan
  // code 18. The bit trick holds only for letters, hence the test first.
  if (IsLetter(unit)) return kAltLetterScans[(unit | 0x20) - 'a'];
  if (unit == '0') return kAltZeroScan;
  // '3' gives 120 + 2 = 122.
  if (unit >= '1' && unit <= '9') return static_cast<unsigned char>(kAltDigitScan1 + unit - '1');
  return std::nullopt;
}

std::optional<unsigned char> FinalScan(char32_t final) {
  for (const auto& key : kFinalKeys) {
    if (static_cast<char32_t>(key.final) == final) return key.scan;
  }
  return std::nullopt;
}

std::optional<unsigned char> NumberedScan(int number) {
  for (const auto& key : kNumberedKeys) {
    if (key.number == number) return key.scan;
  }
  return std::nullopt;
}

// The first number of "n;m" parameters; 0 when there is none.
int FirstParameter(const std::string& parameters) {
  int number = 0;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    // Stopping above 1000 keeps a long run of digits from overflowing the int; no table entry is
    // that large, so the lookup still fails as it should.
    if (number > 1000) break;
  }
  return number;
}

}  // namespace

Text Key::AsText() const {
  if (!extended) return Text(1, static_cast<char>(code));
  return Text{'\0', static_cast<char>(code)};
}

// The state lives in the decoder, not in the call, so a sequence split over two reads is still put
// together. One unit may add no key, one key, or two when a started sequence proves to be
// something else.
void KeyDecoder::Feed(char32_t unit, std::deque<Key>& keys) {
  switch (state_) {
    case State::kPlain:
      FeedPlain(unit, keys);
      break;
    case State::kEscape:
      FeedEscape(unit, keys);
      break;
    case State::kControlSequence:
      FeedControlSequence(unit, keys);
      break;
    case State::kSingleShift:
      FeedSingleShift(unit, keys);
      break;
  }
}

void KeyDecoder::FeedPlain(char32_t unit, std::deque<Key>& keys) {
  // The flag describes only the unit just before this one, so it is saved and then replaced at
  // once. CR LF gives one Enter, LF LF gives two.
  const bool after_carriage_return = after_carriage_return_;
  after_carriage_return_ = unit == '\r';
  if (unit == kEscape) {
    state_ = State::kEscape;
  } else if (unit == '\r') {
    keys.push_back(Key::Character(kEnterKey));
  } else if (unit == '\n') {
    // CR LF from a DOS-style text is one Enter.
    if (!after_carriage_return) keys.push_back(Key::Character(kEnterKey));
  } else if (unit == 8 || unit == 127) {
    keys.push_back(Key::Character(kBackspaceKey));
  } else if (unit < 0x80) {
    keys.push_back(Key::Character(static_cast<unsigned char>(unit)));
  } else if (unit == kMetaAltE) {
    // This is tested before the kind of input is looked at, so 0xE5 is Alt-E for byte input as
    // well as for decoded characters.
    keys.push_back(Key::Extended(scan_code::kAltE));
  } else if (units_ == InputUnits::kBytes) {
    // Byte input is passed on unchanged as the key's code, with no code page conversion.
    if (unit < 0x100) keys.push_back(Key::Character(static_cast<unsigned char>(unit)));
  } else if (auto code = Cp437Code(unit)) {
    // A character for which Cp437Code has no code is dropped without a key.
    keys.push_back(Key::Character(*code));
  }
}

void KeyDecoder::FeedEscape(char32_t unit, std::deque<Key>& keys) {
  // Back to plain first: the branches below then need to set only the states that go on, and
  // FeedPlain may itself start a new escape. Esc Esc thus gives one Esc key and leaves the second
  // one pending.
  state_ = State::kPlain;
  if (unit == '[') {
    state_ = State::kControlSequence;
    parameters_.clear();
  } else if (unit == 'O') {
    state_ = State::kSingleShift;
  } else if (auto scan = AltScan(unit)) {
    keys.push_back(Key::Extended(*scan));
  } else {
    // A lone Esc, then whatever came after it.
    keys.push_back(Key::Character(kEscKey));
    FeedPlain(unit, keys);
  }
}

void KeyDecoder::FeedControlSequence(char32_t unit, std::deque<Key>& keys) {
  if (unit >= 0x20 && unit <= 0x3F) {
    // Parameter and intermediate bytes; a runaway sequence is dropped.
    parameters_ += static_cast<char>(unit);
    if (parameters_.size() > kMaxSequenceParameters) state_ = State::kPlain;
    return;
  }
  state_ = State::kPlain;
  if (unit >= 0x40 && unit <= 0x7E) {
    // The parameters matter only before '~': "24;5" then '~' looks up 24 and gives 134. For other
    // finals they are ignored, so "1;5" then 'A' gives 72, as a plain 'A' does.
    auto scan = unit == '~' ? NumberedScan(FirstParameter(parameters_)) : FinalScan(unit);
    if (scan) keys.push_back(Key::Extended(*scan));
    return;
  }
  // Not a sequence after all: the unit counts on its own.
  FeedPlain(unit, keys);
}

// Esc O followed by a unit that is no known final was Alt-O and then a separate key: Esc O x gives
// scan code 24 and then 'x'.
void KeyDecoder::FeedSingleShift(char32_t unit, std::deque<Key>& keys) {
  state_ = State::kPlain;
  if (auto scan = FinalScan(unit)) {
    keys.push_back(Key::Extended(*scan));
    return;
  }
  keys.push_back(Key::Extended(kAltOScan));
  FeedPlain(unit, keys);
}

// Settles an unfinished sequence when nothing more is expected: Collect calls it once the escape
// delay has passed, EndOfInput when the input closes. Afterwards the decoder is plain again.
void KeyDecoder::Flush(std::deque<Key>& keys) {
  switch (state_) {
    case State::kPlain:
      break;
    case State::kEscape:
      keys.push_back(Key::Character(kEscKey));
      break;
    case State::kSingleShift:
      keys.push_back(Key::Extended(kAltOScan));
      break;
    case State::kControlSequence:
      // Esc [ alone was Alt-[; a cut-off sequence is dropped.
      if (parameters_.empty()) keys.push_back(Key::Extended(kAltLeftBracketScan));
      break;
  }
  state_ = State::kPlain;
}

namespace {

// Borrows the descriptor: it is never closed here, so it must stay open as long as this input is
// in use.
class DescriptorBytes : public KeyInput {
 public:
  explicit DescriptorBytes(int fd) : fd_(fd) {}
  int descriptor() const override { return fd_; }
  InputUnits units() const override { return InputUnits::kBytes; }
  // Returns whether the input is still open, not whether anything was read; an open input with
  // nothing to read leaves `units` as it was.
  bool ReadAvailable(std::u32string& units) override {
    pollfd polled{fd_, POLLIN, 0};
    // The zero timeout makes this a mere look, so the read below does not wait on a quiet terminal
    // or pipe.
    if (poll(&polled, 1, 0) <= 0) return true;
    if ((polled.revents & POLLNVAL) != 0) return false;
    // Unsigned, so that bytes from 128 up widen to 128..255 and not to huge values. Input beyond
    // 4096 bytes waits for the next call.
    unsigned char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    for (ssize_t i = 0; i < got; ++i) units.push_back(buffer[i]);
    // A read of 0 bytes is the end of the input.
    return got > 0;
  }

 private:
  int fd_;
};

Descriptor Checked(int fd, const char* what) {
  if (fd < 0) Fail(ErrorFromErrno(errno), what);
  return Descriptor(fd);
}

// Disarming does not empty a timer that has fired already. Nothing to read
// (EAGAIN) is the usual case.
void DrainTimer(int fd) {
  std::uint64_t expirations;
  while (read(fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
  }
}

// The watch is level-triggered: the poll set stays readable until the descriptor's cause is
// removed, so each source must be emptied or taken out of the set.
void Watch(int poll_set, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (epoll_ctl(poll_set, EPOLL_CTL_ADD, fd, &event) != 0) {
    Fail(ErrorFromErrno(errno), "cannot watch the keyboard");
  }
}

}  // namespace

std::unique_ptr<KeyInput> BytesFrom(int fd) {
  return std::make_unique<DescriptorBytes>(fd);
}

KeyQueue::KeyQueue() = default;

// Made at the first wait or key: a program that never reads a key (a
// listing to a file) starts without them.
void KeyQueue::OpenDescriptors() {
  // The poll set's descriptor also serves as the mark that all three have been made.
  if (poll_set_.get() >= 0) return;
  poll_set_ =
      Descriptor(Checked(epoll_create1(EPOLL_CLOEXEC), "cannot create the keyboard poll set"));
  wake_ = Descriptor(
      Checked(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "cannot create the keyboard wake"));
  escape_timer_ = Descriptor(Checked(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK),
                                     "cannot create the escape timer"));
  Watch(poll_set_.get(), wake_.get());
  Watch(poll_set_.get(), escape_timer_.get());
}

// One descriptor covers the wake, the escape timer and the input. That it is readable does not
// prove there is a key, so callers run Collect and then ask Waiting.
int KeyQueue::descriptor() {
  OpenDescriptors();
  return poll_set_.get();
}

KeyQueue::~KeyQueue() = default;

void KeyQueue::SetInput(std::unique_ptr<KeyInput> input) {
  // An input that has ended or is always ready is not in the poll set. The removal must come
  // before the old input is replaced, while its descriptor can still be asked for.
  if (input_ && !input_ended_ && !input_always_ready_) {
    epoll_ctl(poll_set_.get(), EPOLL_CTL_DEL, input_->descriptor(), nullptr);
  }
  input_ = std::move(input);
  input_ended_ = false;
  input_always_ready_ = false;
  // Counting as if an Enter had come means that an input with no keys at all gets no Enter added
  // at its end.
  last_key_was_enter_ = true;
  ArmEscapeTimer(false);
  if (input_) {
    OpenDescriptors();
    decoder_ = KeyDecoder(input_->units());
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = input_->descriptor();
    if (epoll_ctl(poll_set_.get(), EPOLL_CTL_ADD, input_->descriptor(), &event) != 0) {
      // A regular file is always readable; epoll refuses to watch one. A
      // closed standard input has no keys to give.
      if (errno == EPERM) {
        input_always_ready_ = true;
      } else if (errno == EBADF) {
        input_ended_ = true;
      } else {
        Fail(ErrorFromErrno(errno), "cannot watch the keyboard");
      }
    }
  }
  UpdateWake();
}

// Moves what the input has ready through the decoder into the queue, without waiting. Each arrival
// that leaves a sequence unfinished restarts the escape delay; a later call that finds nothing new
// after the deadline flushes it. The timer exists to wake a sleeping caller for that call.
void KeyQueue::Collect() {
  if (input_ && !input_ended_) {
    std::u32string units;
    const bool open = input_->ReadAvailable(units);
    const std::size_t before = keys_.size();
    for (char32_t unit : units) decoder_.Feed(unit, keys_);
    const auto now = std::chrono::steady_clock::now();
    if (!units.empty() && decoder_.Pending()) {
      escape_deadline_ = now + kEscapeDelay;
      ArmEscapeTimer(true);
    } else if (decoder_.Pending() && now >= escape_deadline_) {
      decoder_.Flush(keys_);
    }
    if (!decoder_.Pending()) ArmEscapeTimer(false);
    // Compared by size because keys from an earlier call or from Push may already be queued.
    if (keys_.size() > before) last_key_was_enter_ = keys_.back().Is(kEnterKey);
    if (!open) EndOfInput();
  }
  UpdateWake();
}

// The order matters: flushing may add a last key, and only then can it be decided whether an Enter
// is needed. Input "ab" thus ends as a, b, Enter. The input leaves the poll set because a closed
// one would stay readable and no wait would sleep again.
void KeyQueue::EndOfInput() {
  decoder_.Flush(keys_);
  ArmEscapeTimer(false);
  // A last line without its line end still counts as a line.
  if (!keys_.empty()) last_key_was_enter_ = keys_.back().Is(kEnterKey);
  if (!last_key_was_enter_) keys_.push_back(Key::Character(kEnterKey));
  if (!input_always_ready_)
    epoll_ctl(poll_set_.get(), EPOLL_CTL_DEL, input_->descriptor(), nullptr);
  input_ended_ = true;
}

void KeyQueue::Push(Key key) {
  keys_.push_back(key);
  UpdateWake();
}

// The queue must not be empty; callers check Waiting or wait for a key first.
Key KeyQueue::Take() {
  Key key = keys_.front();
  keys_.pop_front();
  UpdateWake();
  return key;
}

void KeyQueue::Clear() {
  keys_.clear();
  UpdateWake();
}

void KeyQueue::UpdateWake() {
  // A regular file cannot be watched, so until its end the wake stays set in its place and waits
  // return at once.
  const bool wanted = !keys_.empty() || (input_always_ready_ && !input_ended_);
  // wake_set_ must mirror the event counter, which is therefore 0 or 1. Reading it at 0 would
  // fail, as the descriptor does not block.
  if (wanted == wake_set_) return;
  OpenDescriptors();
  if (wanted) {
    std::uint64_t one = 1;
    if (write(wake_.get(), &one, sizeof one) != sizeof one) {
      Fail(ErrorFromErrno(errno), "cannot set the keyboard wake");
    }
  } else {
    std::uint64_t count;
    if (read(wake_.get(), &count, sizeof count) != sizeof count) {
      Fail(ErrorFromErrno(errno), "cannot clear the keyboard wake");
    }
  }
  wake_set_ = wanted;
}

void KeyQueue::ArmEscapeTimer(bool armed) {
  // Collect runs on every KeyWaiting: no system calls while nothing changes.
  if (!armed && !escape_timer_armed_) return;
  escape_timer_armed_ = armed;
  // All zeros disarms the timer; the interval stays zero when arming too, so it fires once.
  itimerspec when{};
  if (armed) {
    auto since_epoch = escape_deadline_.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    when.it_value.tv_sec = seconds.count();
    // The part left after whole seconds: 5.25 s becomes 5 and 250000000.
    when.it_value.tv_nsec =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  }
  if (timerfd_settime(escape_timer_.get(), armed ? TFD_TIMER_ABSTIME : 0, &when, nullptr) != 0) {
    Fail(ErrorFromErrno(errno), "cannot set the escape timer");
  }
  if (!armed) DrainTimer(escape_timer_.get());
}

}  // namespace coco
