// The keyboard: terminal input turned into DOS keys, and the key queue.
//
// A DOS key is one byte (an ordinary character) or an extended key: 0
// followed by the PC scan code (Alt-E is 0, 18; left arrow 0, 75). A
// terminal sends extended keys as escape sequences, so KeyDecoder turns
// input units (Unicode characters from the terminal, or raw bytes from a
// pipe) into keys:
//   Esc e or Esc E, U+00E5 or the meta byte 0xE5   Alt-E (0, 18)
//   Esc and another letter or digit                 that Alt key
//   Esc [ ... and Esc O ... (cursor, editing and function keys)
//                                                   0 and the PC scan code;
//                                                   unknown ones are dropped
//   8 or 127                                        Backspace, 8
//   13, or 10 (a 10 right after a 13 is dropped)    Enter, 13
//   Esc alone, when nothing follows within kEscapeDelay    27
//   a Unicode character with a code page 437 byte   that byte; others dropped
//
// KeyQueue holds the pending keys in typing order, pulls them from an input
// (the terminal, a pipe, standard input) without ever waiting, and owns the
// descriptor that a combined wait polls: it is readable while a key is
// queued, while the input has bytes, and when a lone Esc has waited long
// enough to count as one.
//
//   KeyDecoder::Feed(unit, keys)   decodes one unit; finished keys appended
//   KeyDecoder::Pending()          an escape sequence is unfinished
//   KeyDecoder::Flush(keys)        the escape delay passed: finish it
//   KeyQueue::Collect()            reads whatever input waits, never blocks
//   KeyQueue::Push(key), Take()    the script's keys; the oldest key
//   KeyQueue::descriptor()         for poll(), see above
//   KeyQueue::InputEnded()         no key can come any more from the input
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "services/descriptor.h"
#include "services/text.h"

namespace coco {

namespace scan_code {
constexpr int kAltE = 18;
constexpr int kLeftArrow = 75;
}  // namespace scan_code

constexpr unsigned char kBackspaceKey = 8;
constexpr unsigned char kEnterKey = 13;
constexpr unsigned char kEscKey = 27;

// How long an Esc waits for the rest of an escape sequence.
constexpr std::chrono::milliseconds kEscapeDelay{25};

struct Key {
  unsigned char code = 0;  // the character, or an extended key's scan code
  bool extended = false;

  static Key Character(unsigned char code) { return Key{code, false}; }
  static Key Extended(unsigned char scan) { return Key{scan, true}; }
  // 1 byte, or 0 and the scan code.
  Text AsText() const;
  bool Is(unsigned char character) const { return !extended && code == character; }
  bool IsScan(unsigned char scan) const { return extended && code == scan; }
  bool operator==(const Key&) const = default;
};

// What the input units are: Unicode characters (a terminal through
// ncursesw) or bytes (a pipe, a file, a terminal in line mode).
enum class InputUnits { kUnicode, kBytes };

class KeyDecoder {
 public:
  explicit KeyDecoder(InputUnits units) : units_(units) {}
  void Feed(char32_t unit, std::deque<Key>& keys);
  bool Pending() const { return state_ != State::kPlain; }
  void Flush(std::deque<Key>& keys);

 private:
  enum class State { kPlain, kEscape, kControlSequence, kSingleShift };
  void FeedPlain(char32_t unit, std::deque<Key>& keys);
  void FeedEscape(char32_t unit, std::deque<Key>& keys);
  void FeedControlSequence(char32_t unit, std::deque<Key>& keys);
  void FeedSingleShift(char32_t unit, std::deque<Key>& keys);

  InputUnits units_;
  State state_ = State::kPlain;
  std::string parameters_;
  bool after_carriage_return_ = false;
};

// Where keys come from besides a script.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // The descriptor that poll() watches for this input.
  virtual int descriptor() const = 0;
  virtual InputUnits units() const = 0;
  // Appends the units that can be read without waiting; false once the
  // input has ended (end of file, hang-up).
  virtual bool ReadAvailable(std::u32string& units) = 0;
};

// Bytes from a descriptor (standard input when the console is headless);
// the descriptor is not owned.
std::unique_ptr<KeyInput> BytesFrom(int fd);

class KeyQueue {
 public:
  // A queue with no input: only pushed keys.
  KeyQueue();
  ~KeyQueue();
  KeyQueue(const KeyQueue&) = delete;
  KeyQueue& operator=(const KeyQueue&) = delete;

  // Keys from `input` from now on (nullptr: none).
  void SetInput(std::unique_ptr<KeyInput> input);
  KeyInput* input() const { return input_.get(); }

  void Collect();
  void Push(Key key);
  bool Waiting() const { return !keys_.empty(); }
  // The oldest key; the queue must not be empty.
  Key Take();
  void Clear();
  // The poll set, readable while a key can be taken.
  int descriptor();
  bool InputEnded() const { return input_ == nullptr || input_ended_; }

 private:
  void OpenDescriptors();
  void EndOfInput();
  void UpdateWake();
  void ArmEscapeTimer(bool armed);

  std::deque<Key> keys_;
  std::unique_ptr<KeyInput> input_;
  KeyDecoder decoder_{InputUnits::kBytes};
  bool input_ended_ = false;
  bool input_always_ready_ = false;  // a regular file, which epoll refuses
  bool last_key_was_enter_ = true;
  std::chrono::steady_clock::time_point escape_deadline_{};
  Descriptor poll_set_;  // epoll: the wake event, the escape timer, the input
  Descriptor wake_;      // eventfd: readable while keys are queued
  Descriptor escape_timer_;
  bool escape_timer_armed_ = false;
  bool wake_set_ = false;
};

}  // namespace coco
