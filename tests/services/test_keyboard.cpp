// Terminal input to DOS keys; the key queue's input, wake and end of input.
#include "services/console/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "services/descriptor.h"
#include "tests/support/temp_dir.h"

namespace coco {
namespace {

// The keys as text: ordinary keys as themselves, extended ones as <scan>.
std::string Shown(const std::deque<Key>& keys) {
  // A character key adds its own byte and an extended key adds its code in decimal between angle
  // brackets, so the letter e shows as "e" and Alt-E as "<18>".
  std::string shown;
  for (const Key& key : keys) {
    if (key.extended) {
      shown += "<" + std::to_string(key.code) + ">";
    } else {
      shown += static_cast<char>(key.code);
    }
  }
  return shown;
}

// Feeds all units, then lets the escape delay pass.
std::string Decoded(const std::u32string& units, InputUnits kind) {
  // Each call gets its own decoder, so an unfinished sequence or a CR waiting for its LF can't
  // leak from one case into the next.
  KeyDecoder decoder(kind);
  std::deque<Key> keys;
  for (char32_t unit : units) decoder.Feed(unit, keys);
  // Without the flush, a sequence that is still open would give no key: a lone Esc comes out as
  // itself here, and Esc [ as Alt-[, "<26>".
  decoder.Flush(keys);
  return Shown(keys);
}

TEST(KeyDecoder, TerminalInputToDosKeys) {
  struct Case {
    const char* name;
    std::u32string units;
    std::string keys;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x1be" would
  // be the single character 0x1BE, not Esc and e. In the Enter row, CR LF counts once, the next LF
  // once and the last CR once, which makes three keys from four units.
  const std::vector<Case> cases = {
      {"Alt-E as Esc e",
       U"\x1b"
       "e",
       "<18>"},
      {"Alt-E as Esc E",
       U"\x1b"
       "E",
       "<18>"},
      {"Alt-E from a meta terminal", U"\u00e5", "<18>"},
      {"other Alt letters and digits",
       U"\x1bq\x1bX\x1b"
       "1\x1b"
       "0",
       "<16><45><120><129>"},
      {"a lone Esc", U"\x1b", "\x1b"},
      {"Esc Esc e is Esc then Alt-E",
       U"\x1b\x1b"
       "e",
       "\x1b<18>"},
      {"Esc before a blank stays a key", U"\x1b a", "\x1b a"},
      {"cursor keys, both forms", U"\x1b[D\x1b[A\x1bOC\x1bOB", "<75><72><77><80>"},
      {"modified cursor key", U"\x1b[1;5D", "<75>"},
      {"Home, End, Delete, Page Down", U"\x1b[H\x1b[4~\x1b[3~\x1b[6~", "<71><79><83><81>"},
      {"function keys", U"\x1bOP\x1b[15~\x1b[24~", "<59><63><134>"},
      {"an unknown sequence is dropped", U"\x1b[99~x\x1b[1;2Zy", "xy"},
      {"a cut-off sequence is dropped", U"\x1b[1;", ""},
      {"Esc [ alone", U"\x1b[", "<26>"},
      {"Esc O alone is Alt-O", U"\x1bO", "<24>"},
      {"Esc O and a letter", U"\x1bOx", "<24>x"},
      {"Backspace as 8 and 127", U"\b\x7f", "\b\b"},
      {"Enter as CR, LF, and CR LF once", U"\r\n\n\r", "\r\r\r"},
      {"tab and other controls stay", U"\t\x01", "\t\x01"},
      {"code page 437 letters from Unicode", U"\u00e9\u2591\u00c7", "\x82\xb0\x80"},
      {"characters outside code page 437 are dropped", U"a\u4e00b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.units, InputUnits::kUnicode), c.keys) << c.name;
}

TEST(KeyDecoder, BytesPassThroughButTheMetaByte) {
  // Byte input isn't converted: 0xE9 stays 0xE9, while the Unicode table above turns U+00E9 into
  // 0x82.
  EXPECT_EQ(Decoded(U"\x82\xe9\xff", InputUnits::kBytes), "\x82\xe9\xff");
  // 0xE5 is the letter e, 0x65, with the top bit set.
  EXPECT_EQ(Decoded(U"\xe5", InputUnits::kBytes), "<18>");
}

TEST(KeyDecoder, EscWaitsForWhatFollows) {
  KeyDecoder decoder(InputUnits::kUnicode);
  std::deque<Key> keys;
  decoder.Feed(U'\x1b', keys);
  // Esc may begin a longer sequence, so the decoder holds it back and gives no key until another
  // unit or a flush settles it.
  EXPECT_TRUE(decoder.Pending());
  EXPECT_TRUE(keys.empty());
  decoder.Feed(U'e', keys);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Shown(keys), "<18>");
}

TEST(Key, AsText) {
  // An extended key is a zero byte followed by its code, 18 being 0x12. The explicit length is
  // needed because a plain literal would end at the zero.
  EXPECT_EQ(Key::Extended(18).AsText(), std::string("\0\x12", 2));
  EXPECT_EQ(Key::Character(0).AsText(), std::string("\0", 1));
  EXPECT_EQ(Key::Character('A').AsText(), "A");
}

bool Readable(int fd, int timeout_ms = 0) {
  // A timeout of 0 only asks and doesn't wait. Both a time-out (0) and a failed poll (-1) count as
  // not readable.
  pollfd polled{fd, POLLIN, 0};
  return poll(&polled, 1, timeout_ms) == 1;
}

std::string Drained(KeyQueue& queue) {
  // This takes only keys that are already queued; it doesn't call Collect, so a test must do that
  // first.
  std::deque<Key> keys;
  while (queue.Waiting()) keys.push_back(queue.Take());
  return Shown(keys);
}

class PipeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    read_end_ = Descriptor(ends[0]);
    write_end_ = Descriptor(ends[1]);
    // The queue reads through the bare descriptor number, while read_end_ goes on holding the
    // descriptor itself.
    queue_.SetInput(BytesFrom(read_end_.get()));
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(write_end_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  Descriptor read_end_, write_end_;
  // Declared last and so destroyed first, while the descriptor it reads from is still open.
  KeyQueue queue_;
};

TEST_F(PipeInput, TheDescriptorWakesForInputAndForALoneEsc) {
  EXPECT_FALSE(Readable(queue_.descriptor()));
  Send("A\x1b");
  EXPECT_TRUE(Readable(queue_.descriptor()));
  // Collect takes in both bytes, but only A becomes a key; the Esc stays pending in case more
  // follows.
  queue_.Collect();
  EXPECT_EQ(Drained(queue_), "A");
  // Nothing more comes: the escape timer wakes the descriptor, and the Esc
  // is a key of its own.
  EXPECT_TRUE(Readable(queue_.descriptor(), 1000));
  queue_.Collect();
  EXPECT_EQ(Drained(queue_), "\x1b");
  EXPECT_FALSE(Readable(queue_.descriptor()));
}

TEST_F(PipeInput, EscAndALetterInTwoWritesWithinTheDelayAreAltE) {
  Send("\x1b");
  queue_.Collect();
  Send("e");
  // Both Collect calls must run before the escape delay is over, or the Esc would become a key of
  // its own and the e an ordinary letter.
  queue_.Collect();
  EXPECT_EQ(Drained(queue_), "<18>");
}

TEST_F(PipeInput, TheEndOfInputEndsTheLastLine) {
  Send("AB\r");
  queue_.Collect();
  EXPECT_FALSE(queue_.InputEnded());
  Send("CD");
  // Closing the only write end lets the reader meet the end of the pipe, but only after the bytes
  // still in it, so Collect is called twice below.
  write_end_.Reset();
  queue_.Collect();
  queue_.Collect();
  EXPECT_TRUE(queue_.InputEnded());
  // CD was sent without a line end and gets a CR from the end of input; AB already had one.
  EXPECT_EQ(Drained(queue_), "AB\rCD\r");
  // Ended input no longer wakes anyone.
  EXPECT_FALSE(Readable(queue_.descriptor()));
}

TEST(KeyQueue, ReadsARegularFileThatEpollCannotWatch) {
  testing::TempDir directory;
  Descriptor file(open(directory.Write("keys", "1\n").c_str(), O_RDONLY));
  ASSERT_GE(file.get(), 0);
  KeyQueue queue;
  queue.SetInput(BytesFrom(file.get()));
  EXPECT_TRUE(Readable(queue.descriptor()));
  queue.Collect();
  queue.Collect();
  EXPECT_TRUE(queue.InputEnded());
  // The LF arrives as CR, and the end of input adds no second one because the line was already
  // complete.
  EXPECT_EQ(Drained(queue), "1\r");
  EXPECT_FALSE(Readable(queue.descriptor()));
}

}  // namespace
}  // namespace coco
