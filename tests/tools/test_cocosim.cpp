// cocosim's engine against hosts of our own on a real pty pair: a scripted
// host that checks every byte the CoCo sends, and a plain reference host that
// answers any block request, for the fault and retry cases.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/cocosim/line_pacer.h"
#include "tools/cocosim/program_options.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace cocosim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Tests the CoCo side of a DLOAD by playing the PC side over a pty. Small builders make the
// packets; HostEnd sends and checks them step by step in the scripted tests, where StartDload runs
// the engine in the background, while ReferenceHost answers from its own thread, so that Dload can
// run in the foreground with faults injected. The later tests check line pacing with made-up
// times, the report line, command-line parsing, and the cocosim program as a child process.
// Time-outs tie the parts together: a host must give up on a broken packet before the CoCo
// retries.
std::string Hex(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X ", c);
    text += part;
  }
  return text;
}

// Takes ints so that values above 0x7F can be written plainly, and keeps zero bytes, which would
// end a string built from a C literal.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// XOR over the bytes, starting from 0. Appending the result to the same bytes makes the XOR of the
// whole 0. The unsigned return type lets callers compare it with a received byte without sign
// trouble.
unsigned char Xor(const std::string& bytes) {
  unsigned char sum = 0;
  for (unsigned char c : bytes) sum ^= c;
  return sum;
}

// The checksum covers type and format but not the leading reply byte: type 0x02 with format 0x00
// gives C8 02 00 02.
std::string FileReply(int type, int format) {
  return Bytes({kReply, type, format, type ^ format});
}

// 0xC8, the length, the data padded with blanks to 128, the checksum.
std::string BlockPacket(const std::string& data, int length) {
  // `length` is passed apart from the data so that a test can claim an impossible length, such as
  // 129, under a checksum that is still right. The body is the length byte and 128 data bytes, 129
  // in all; with the lead and the checksum the packet has 131. Longer data would be cut by the
  // resize.
  std::string body(1, static_cast<char>(length));
  body += data;
  body.resize(129, ' ');
  return std::string(1, static_cast<char>(kReply)) + body + static_cast<char>(Xor(body));
}
std::string BlockPacket(const std::string& data) {
  // The ordinary case, where the length byte tells the truth. The data must not exceed 128 bytes.
  return BlockPacket(data, static_cast<int>(data.size()));
}
// A block of length 0 whose data and checksum are zero as well. The XOR of 129 zeros is 0, so it
// has the same 131 bytes and the same checksum rule as a data block.
std::string EndPacket() {
  return std::string(1, static_cast<char>(kReply)) + std::string(130, '\0');
}

// The number travels as two base-128 digits and their XOR. Block 300 is 2 * 128 + 44, so it goes
// out as 2, 44 and 46.
std::string BlockNumber(long block) {
  const int high = static_cast<int>(block / 128), low = static_cast<int>(block % 128);
  return Bytes({high, low, high ^ low});
}

// Pads the name with blanks to 8 characters, or cuts it there, and adds the XOR of those 8: nine
// bytes in all. The blanks are part of the checksum.
std::string NamePacket(std::string name) {
  name.resize(8, ' ');
  return name + static_cast<char>(Xor(name));
}

// The PC end of the line: a device opened as a host program opens its port,
// or a borrowed descriptor (a pty master, when cocosim opens the device).
class HostEnd {
 public:
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test program.
  explicit HostEnd(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)), owned_(true) {
    EXPECT_GE(fd_, 0) << "cannot open " << path;
    // A host empties its receive buffer when it opens the port: a CoCo that
    // sent before the host was there has lost its request.
    ::tcflush(fd_, TCIOFLUSH);
  }
  explicit HostEnd(const PtyPair& pty) : HostEnd(pty.device_path()) {}
  // A borrowed descriptor is neither flushed here nor closed later; its owner must keep it open as
  // long as this object uses it.
  explicit HostEnd(int borrowed_fd) : fd_(borrowed_fd), owned_(false) {}
  ~HostEnd() { Close(); }
  HostEnd(const HostEnd&) = delete;
  HostEnd& operator=(const HostEnd&) = delete;

  void Close() {
    // Setting fd_ to -1 makes a second call harmless, so the destructor may follow an explicit
    // Close.
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
  }

  void Write(const std::string& bytes) {
    // A short write counts as a failure too. The assertion leaves Write but not the calling test,
    // which runs on to its next step.
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Up to `count` bytes, as many as come before `patience` passes in silence.
  std::string Read(std::size_t count, std::chrono::milliseconds patience = 3000ms) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      // The patience starts afresh for each byte, so a full read can take up to `count` times as
      // long. A time-out or a poll error ends the read with what has come so far.
      if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) break;
      char c;
      // One byte at a time, so that nothing beyond `count` is taken from the line and lost to the
      // next Read.
      if (::read(fd_, &c, 1) != 1) break;
      bytes.push_back(c);
    }
    return bytes;
  }

  // Reads just as many bytes as it expects, so a surplus byte shows up in the next Expect or in a
  // later Read for silence. The hexadecimal form makes a mismatch readable.
  void Expect(const std::string& bytes) { EXPECT_EQ(Hex(Read(bytes.size())), Hex(bytes)); }

  // The file request, the echo, the name packet and `reply`.
  void AnswerFileRequest(const std::string& name, const std::string& reply) {
    // The order is the protocol's: the name packet is awaited only once the echo has gone out.
    // `reply` may be a NAK or a damaged reply, which is how the retry cases use it.
    Expect(Bytes({kFileRequest}));
    Write(Bytes({kFileRequest}));
    Expect(NamePacket(name));
    Write(reply);
  }

  // One block request for `block`, its echo and `packet` as the answer.
  void AnswerBlock(long block, const std::string& packet) {
    // Checking the number against `block` proves that a retry asks for the same block again. An
    // empty `packet` plays a host that falls silent after taking the number.
    Expect(Bytes({kBlockRequest}));
    Write(Bytes({kBlockRequest}));
    Expect(BlockNumber(block));
    Write(packet);
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = true;
};

// Runs Dload on the CoCo end in the background.
std::future<Result> StartDload(const PtyPair& pty, const std::string& name, Options options) {
  // Name and options are copied into the task, but the descriptor still belongs to `pty`, which
  // must outlive the future. The future of std::async waits in its destructor, so a test that
  // leaves early still blocks until Dload returns.
  return std::async(std::launch::async,
                    [fd = pty.master(), name, options] { return Dload(fd, name, options); });
}

Options Quick() {
  Options options;
  // Keeps cases that wait for a time-out short. The checks for silence in these tests wait 500 ms
  // or 700 ms, longer than this, so a retry would fall inside them.
  options.byte_timeout = 300ms;
  return options;
}

std::string Pattern(std::size_t size) {
  std::string bytes;
  // Starts 03 0A 11 and runs through all 256 values before it repeats, as 7 is odd. Neighbouring
  // 128-byte blocks differ (block 0 starts with 0x03, block 1 with 0x83), so a block repeated or
  // skipped shows in the data.
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  return bytes;
}

// A plain host: any name in `files` is served as a machine-language file,
// any block request gets that block (or the end packet past the end), a bad
// checksum gets the NAK. Like a sound host it gives up on a name packet
// sooner than the CoCo gives up on its reply (kNamePatience against
// kCocoTimeout), so the CoCo's next try always finds it listening.
constexpr auto kCocoTimeout = 400ms;
// Must stay below kCocoTimeout: after a lost name byte the host has to be back at waiting for a
// file request when the CoCo's next one comes.
constexpr auto kNamePatience = 150ms;
constexpr auto kPacketPatience = 3000ms;

class ReferenceHost {
 public:
  // `Where` is whatever a HostEnd constructor takes: a device path, a PtyPair, or a borrowed
  // descriptor.
  template <typename Where>
  ReferenceHost(const Where& where, std::map<std::string, std::string> files)
      : end_(where), files_(std::move(files)), thread_([this] { Serve(); }) {}
  ~ReferenceHost() {
    // Next looks at the flag about every 10 ms, so the join does not wait out a long patience.
    // Joining here also ends the thread before the members it uses are destroyed.
    stop_ = true;
    thread_.join();
  }

  long file_requests() const { return file_requests_; }
  long bytes_seen() const { return bytes_seen_; }

 private:
  std::optional<unsigned char> Next(std::chrono::milliseconds patience) {
    // The wait is cut into slices of 10 ms to notice stop_ in between. Nothing is returned both
    // when the patience runs out and when the host is being stopped.
    for (auto waited = 0ms; !stop_ && waited < patience; waited += 10ms) {
      const std::string byte = end_.Read(1, 10ms);
      if (!byte.empty()) {
        ++bytes_seen_;
        return static_cast<unsigned char>(byte[0]);
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> NextBytes(std::size_t count, std::chrono::milliseconds patience) {
    std::string bytes;
    while (bytes.size() < count) {
      const auto byte = Next(patience);
      // The patience holds for each byte, not for the packet. Bytes already taken are dropped when
      // the next one does not come, so the sender has to start its exchange again.
      if (!byte) return std::nullopt;
      bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
  }

  // -1 for no byte: an optional held across the loop trips a false
  // maybe-uninitialized warning of g++ 12 at -O2.
  static int AsInt(const std::optional<unsigned char>& byte) {
    // Byte values are 0 to 255, so -1 cannot be mistaken for one.
    return byte.has_value() ? int{*byte} : -1;
  }

  void Serve() {
    int byte = -1;
    while (!stop_) {
      // Reads only when no byte is left over. A file request that ended the block phase is still
      // in `byte` and is served at once, since its sender will not send it again before its
      // time-out.
      if (byte < 0) byte = AsInt(Next(kPacketPatience));
      // An abort, noise or silence leaves -1, which makes the next round read from the line.
      byte = byte == kFileRequest ? AsInt(FileRequest()) : -1;
    }
  }

  // Returns a byte that ended the block phase and still needs handling.
  std::optional<unsigned char> FileRequest() {
    ++file_requests_;
    // The echo goes out before the name is read, because the CoCo holds the name back until it has
    // heard it.
    end_.Write(Bytes({kFileRequest}));
    const auto packet = NextBytes(9, kNamePatience);
    // The abort byte may stand at any of the nine places. An abort that cuts the packet short ends
    // in a time-out instead; both ways the host goes back to waiting without an answer.
    if (!packet || packet->find(static_cast<char>(kAbort)) != std::string::npos) return {};
    if (Xor(packet->substr(0, 8)) != static_cast<unsigned char>((*packet)[8])) {
      end_.Write(Bytes({kNak}));
      return {};
    }
    std::string name = packet->substr(0, 8);
    // Takes the padding off for the lookup: "GAME" and four blanks become "GAME". For a name of
    // blanks alone, npos + 1 wraps to 0 and the name becomes empty.
    name.erase(name.find_last_not_of(' ') + 1);
    const auto file = files_.find(name);
    if (file == files_.end()) {
      // Type and format are both 0xFF, and their XOR is 0x00, so the checksum of this not-found
      // answer is right.
      end_.Write(Bytes({0x00, 0xFF, 0xFF, 0x00}));
      return {};
    }
    end_.Write(FileReply(0x02, 0x00));
    return Blocks(file->second);
  }

  std::optional<unsigned char> Blocks(const std::string& data) {
    while (!stop_) {
      const auto byte = Next(kPacketPatience);
      // An empty optional equals no byte, so silence falls through to the `continue` below and the
      // host keeps listening. A file request is handed back to Serve, as the CoCo may have begun a
      // new DLOAD.
      if (byte == kAbort || byte == kFileRequest) return byte;
      if (byte != kBlockRequest) continue;
      end_.Write(Bytes({kBlockRequest}));
      const auto number = NextBytes(3, kPacketPatience);
      // The part of the number that did come is gone; the CoCo must repeat the request from its
      // first byte.
      if (!number) continue;
      if (Xor(number->substr(0, 2)) != static_cast<unsigned char>((*number)[2])) {
        end_.Write(Bytes({kNak}));
        continue;
      }
      // The two base-128 digits, then 128 bytes a block: 0x01 0x01 is block 129 and offset 16,512.
      const std::size_t offset = (static_cast<unsigned char>((*number)[0]) * std::size_t{128} +
                                  static_cast<unsigned char>((*number)[1])) *
                                 128;
      // A file of exactly 256 bytes fills blocks 0 and 1, and block 2 gets the end packet. An
      // empty file gets it at block 0.
      end_.Write(offset < data.size() ? BlockPacket(data.substr(offset, 128)) : EndPacket());
    }
    return {};
  }

  HostEnd end_;
  std::map<std::string, std::string> files_;
  // Atomic, like the two counters, because the test's thread and the serving thread both use them.
  std::atomic<bool> stop_{false};
  std::atomic<long> file_requests_{0};
  std::atomic<long> bytes_seen_{0};
  // Declared last so that it starts last: Serve uses the members above, which must be built before
  // the thread runs.
  std::thread thread_;
};

TEST(CocosimDload, WholeExchangeSendsExactlyTheRomsBytes) {
  PtyPair pty;
  HostEnd host(pty);
  // 300 bytes make two full blocks and one of 44, so both the full and the padded form are sent.
  const std::string file = Pattern(300);
  auto coco = StartDload(pty, "MY GAME", Quick());
  host.AnswerFileRequest("MY GAME", FileReply(0x02, 0x00));
  host.AnswerBlock(0, BlockPacket(file.substr(0, 128)));
  host.AnswerBlock(1, BlockPacket(file.substr(128, 128)));
  host.AnswerBlock(2, BlockPacket(file.substr(256)));
  host.AnswerBlock(3, EndPacket());
  const Result result = coco.get();
  // Read after Dload has returned, so a late extra request or abort byte would be caught here.
  EXPECT_EQ(host.Read(1, 500ms), "") << "nothing may follow the end packet";
  EXPECT_EQ(result.outcome, Outcome::kLoaded);
  EXPECT_EQ(result.data, file);
  EXPECT_EQ(result.file_type, 0x02);
  EXPECT_EQ(result.file_format, 0x00);
  // Three data blocks and the end packet, which counts as a block.
  EXPECT_EQ(result.blocks, 4);
  EXPECT_EQ(result.repeats, 0);
  EXPECT_EQ(result.naks, 0);
}

// Bytes that came in before the DLOAD began (late echoes for an earlier one
// that gave up) never reach the CoCo, which hears the line only while it
// waits: they cannot pass for the echo of the new request.
TEST(CocosimDload, BytesFromBeforeTheDloadAreNotHeard) {
  PtyPair pty;
  HostEnd host(pty);
  // If these were heard, the leading 0x97 would be a wrong echo of the file request and cost a
  // repeat, which the zero below rules out.
  host.Write(Bytes({0x97, 0x97, 0x8A}));
  std::this_thread::sleep_for(100ms);
  auto coco = StartDload(pty, "GAME", Quick());
  host.AnswerFileRequest("GAME", FileReply(0x02, 0x00));
  host.AnswerBlock(0, EndPacket());
  const Result result = coco.get();
  EXPECT_EQ(result.outcome, Outcome::kLoaded);
  EXPECT_EQ(result.repeats, 0);
}

// Short blocks may come anywhere, and block numbers from 128 on carry the
// high part: block 129 is asked for as 0x01 0x01 0x00.
TEST(CocosimDload, ShortBlocksAnywhereAndHighBlockNumbers) {
  PtyPair pty;
  HostEnd host(pty);
  auto coco = StartDload(pty, "LONG", Quick());
  host.AnswerFileRequest("LONG", FileReply(0x00, 0xFF));
  std::string expected;
  for (long block = 0; block < 130; ++block) {
    // Lengths go 1, 2, 3 and round again, with a letter that changes from block to block: block 4
    // is "EE". Padding taken for data, or blocks out of order, would spoil the joined result.
    const std::string data(1 + block % 3, static_cast<char>('A' + block % 26));
    expected += data;
    host.AnswerBlock(block, BlockPacket(data));
  }
  host.AnswerBlock(130, EndPacket());
  const Result result = coco.get();
  EXPECT_EQ(result.outcome, Outcome::kLoaded);
  EXPECT_EQ(result.data, expected);
  EXPECT_EQ(result.file_format, 0xFF);
  // Checks the test's own helper against the worked number above, since AnswerBlock relies on it.
  EXPECT_EQ(BlockNumber(129), Bytes({0x01, 0x01, 0x00}));
}

// One bad answer, then the same exchange again from its request byte.
struct BadTry {
  const char* label;
  // True if the file request must succeed before `answer` runs; false if `answer` spoils the file
  // request itself.
  bool in_block_phase;
  std::function<void(HostEnd&)> answer;
  // The NAKs the CoCo should count: 1 where the bad answer is a NAK, and 0 for damage or silence,
  // which cost a repeat but are no NAK.
  long naks;
};

// GoogleTest finds this by argument-dependent lookup and prints the label rather than the raw
// bytes of the struct.
void PrintTo(const BadTry& bad, std::ostream* out) {
  *out << bad.label;
}

void BadEcho(HostEnd& host, unsigned char request) {
  host.Expect(Bytes({request}));
  // One bit off, 0x8B for 0x8A. The script's next Expect is for the request byte again, so it also
  // proves that no name or block number followed the wrong echo.
  host.Write(Bytes({request ^ 1}));
}

// Each case spoils one thing and leaves the rest right, so that a single check in the engine has
// to catch it. The test replays the good exchange afterwards.
const BadTry kBadTries[] = {
    {"NameNak", false, [](HostEnd& h) { h.AnswerFileRequest("GAME", Bytes({kNak})); }, 1},
    {"NoEchoOfFileRequest", false, [](HostEnd& h) { h.Expect(Bytes({kFileRequest})); }, 0},
    {"WrongEchoOfFileRequest", false, [](HostEnd& h) { BadEcho(h, kFileRequest); }, 0},
    {"FileReplyBadChecksum", false,
     [](HostEnd& h) {
       // 0x02 ^ 0x00 is 0x02, so the last byte is off by one bit.
       h.AnswerFileRequest("GAME", Bytes({kReply, 0x02, 0x00, 0x03}));
     },
     0},
    {"FileReplyWithoutReplyByte", false,
     [](HostEnd& h) {
       // The checksum is right here; just the lead byte is wrong.
       h.AnswerFileRequest("GAME", Bytes({0x00, 0x02, 0x00, 0x02}));
     },
     0},
    {"BlockBadChecksum", true,
     [](HostEnd& h) {
       std::string packet = BlockPacket("HELLO");
       // Index 130 is the last of the 131 bytes, the checksum.
       packet[130] ^= 0x01;
       h.AnswerBlock(0, packet);
     },
     0},
    {"BlockDataDamaged", true,
     [](HostEnd& h) {
       std::string packet = BlockPacket("HELLO");
       // Index 0 is the lead, 1 the length and 2 the first data byte, so this damages the E of
       // HELLO and leaves the checksum as it was.
       packet[3] ^= 0x40;
       h.AnswerBlock(0, packet);
     },
     0},
    {"BlockNak", true, [](HostEnd& h) { h.AnswerBlock(0, Bytes({kNak})); }, 1},
    {"BlockLeadNotReplyByte", true,
     [](HostEnd& h) {
       std::string packet = BlockPacket("HELLO");
       // 0x48 is 0xC8 without its top bit. The checksum does not cover the lead byte, so it still
       // agrees and cannot reveal this.
       packet[0] = 0x48;
       h.AnswerBlock(0, packet);
     },
     0},
    {"BlockLengthOver128", true, [](HostEnd& h) { h.AnswerBlock(0, BlockPacket("HELLO", 129)); },
     0},
    {"BlockShort", true, [](HostEnd& h) { h.AnswerBlock(0, BlockPacket("HELLO").substr(0, 100)); },
     0},
    {"BlockNoAnswer", true, [](HostEnd& h) { h.AnswerBlock(0, ""); }, 0},
    {"WrongEchoOfBlockRequest", true, [](HostEnd& h) { BadEcho(h, kBlockRequest); }, 0},
    {"EndPacketDamaged", true,
     [](HostEnd& h) {
       // This case has to serve block 0 itself, because the packet it damages belongs to block 1.
       h.AnswerBlock(0, BlockPacket("HELLO"));
       std::string packet = EndPacket();
       // One byte set among the zeros: the length still says 0, but the checksum no longer fits,
       // so the packet must not be taken as the end of the file.
       packet[60] = 0x01;
       h.AnswerBlock(1, packet);
     },
     0},
};

class CocosimRetry : public ::testing::TestWithParam<BadTry> {};

TEST_P(CocosimRetry, StartsTheExchangeAgainWithTheSameBytes) {
  const BadTry& bad = GetParam();
  PtyPair pty;
  HostEnd host(pty);
  auto coco = StartDload(pty, "GAME", Quick());
  // The good file exchange stands before the bad answer in the block cases and after it in the
  // others, where it serves as the successful retry.
  if (bad.in_block_phase) host.AnswerFileRequest("GAME", FileReply(0x00, 0x00));
  bad.answer(host);
  if (!bad.in_block_phase) host.AnswerFileRequest("GAME", FileReply(0x00, 0x00));
  // Here `answer` has already delivered block 0. Answering it again would wait for a request that
  // does not come, since the retry repeats the failed block and not the file.
  const bool end_retried = std::string(bad.label) == "EndPacketDamaged";
  if (!end_retried) host.AnswerBlock(0, BlockPacket("HELLO"));
  host.AnswerBlock(1, EndPacket());
  const Result result = coco.get();
  EXPECT_EQ(result.outcome, Outcome::kLoaded);
  EXPECT_EQ(result.data, "HELLO");
  EXPECT_EQ(result.repeats, 1);
  EXPECT_EQ(result.naks, bad.naks);
  EXPECT_EQ(result.blocks, 2) << "only blocks with a right checksum count";
}

// The labels become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, CocosimRetry, ::testing::ValuesIn(kBadTries),
                         [](const auto& info) { return std::string(info.param.label); });

// Five failed tries of one exchange, then the abort byte and an I/O error.
TEST(CocosimDload, FiveTriesThenTheAbortByte) {
  {
    PtyPair pty;
    HostEnd host(pty);
    auto coco = StartDload(pty, "GAME", Quick());
    // All five tries meet a NAK, but the first is no repeat: hence five NAKs and four repeats
    // below.
    for (int attempt = 0; attempt < 5; ++attempt) host.AnswerFileRequest("GAME", Bytes({kNak}));
    host.Expect(Bytes({kAbort}));
    const Result result = coco.get();
    EXPECT_EQ(result.outcome, Outcome::kIoError);
    EXPECT_EQ(result.naks, 5);
    EXPECT_EQ(result.repeats, 4);
  }
  {
    PtyPair pty;
    HostEnd host(pty);
    auto coco = StartDload(pty, "GAME", Quick());
    host.AnswerFileRequest("GAME", FileReply(0x02, 0x00));
    host.AnswerBlock(0, BlockPacket("X"));
    // Silence costs the CoCo one byte time-out a try, 300 ms, well within the 3 s that Expect
    // waits for the next request.
    for (int attempt = 0; attempt < 5; ++attempt) host.AnswerBlock(1, "");
    host.Expect(Bytes({kAbort}));
    const Result result = coco.get();
    EXPECT_EQ(result.outcome, Outcome::kIoError);
    // What arrived before the failure stays in the result, although the load as a whole failed.
    EXPECT_EQ(result.data, "X");
    EXPECT_EQ(result.repeats, 4);
  }
}

TEST(CocosimDload, NotFoundReplyEndsWithoutRetry) {
  // Either lead byte must be understood: 0x00, as ReferenceHost sends it, and the ordinary reply
  // byte. In both the 0xFF type marks the missing file.
  for (int lead : {0x00, int{kReply}}) {
    SCOPED_TRACE(lead);
    PtyPair pty;
    HostEnd host(pty);
    auto coco = StartDload(pty, "NOSUCH", Quick());
    host.AnswerFileRequest("NOSUCH", Bytes({lead, 0xFF, 0xFF, 0x00}));
    const Result result = coco.get();
    EXPECT_EQ(host.Read(1, 700ms), "") << "a missing file is not asked for again";
    EXPECT_EQ(result.outcome, Outcome::kNotFound);
    EXPECT_EQ(result.file_type, 0xFF);
    EXPECT_EQ(result.repeats, 0);
  }
}

// The planned ends: what the host sees last, and the outcome.
TEST(CocosimDload, AbortAndSilenceOnPurpose) {
  struct Case {
    const char* label;
    std::function<void(Options&)> set;
    std::string tail;  // the bytes after the first block exchange
    Outcome outcome;
  };
  const Case cases[] = {
      {"AbortAtBlock1", [](Options& o) { o.abort_at_block = 1; }, Bytes({kAbort}),
       Outcome::kAborted},
      {"SilentAtBlock1", [](Options& o) { o.silent_at_block = 1; }, "", Outcome::kSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PtyPair pty;
    HostEnd host(pty);
    Options options = Quick();
    c.set(options);
    auto coco = StartDload(pty, "GAME", options);
    host.AnswerFileRequest("GAME", FileReply(0x02, 0x00));
    host.AnswerBlock(0, BlockPacket("X"));
    // Asks for one byte more than the longest tail, so that a second byte after the abort would
    // show. For the silent case it waits 700 ms, longer than the 300 ms after which a retry would
    // come.
    EXPECT_EQ(Hex(host.Read(2, 700ms)), Hex(c.tail));
    EXPECT_EQ(coco.get().outcome, c.outcome);
  }
  // The abort byte takes the place of the name byte at this position: before the first one, after
  // "GAM", and, at 8, where the checksum would stand.
  for (int position : {0, 3, 8}) {
    SCOPED_TRACE(position);
    PtyPair pty;
    HostEnd host(pty);
    Options options = Quick();
    options.abort_in_name = position;
    auto coco = StartDload(pty, "GAME", options);
    host.Expect(Bytes({kFileRequest}));
    host.Write(Bytes({kFileRequest}));
    EXPECT_EQ(Hex(host.Read(10, 700ms)), Hex(NamePacket("GAME").substr(0, position) + "\xBC"));
    EXPECT_EQ(coco.get().outcome, Outcome::kAborted);
  }
}

TEST(CocosimDload, HangUpEndsAtOnce) {
  PtyPair pty;
  Options options;
  // Far longer than the 10 s allowed below, so a byte time-out cannot be what ends the DLOAD.
  options.byte_timeout = 60s;
  std::future<Result> coco;
  {
    HostEnd host(pty);
    coco = StartDload(pty, "GAME", options);
    host.Expect(Bytes({kFileRequest}));
    // The host's own descriptor closes at the end of this block. A pty's master sees the hang-up
    // once no descriptor for the device side is open.
    pty.CloseDeviceSide();
  }
  ASSERT_EQ(coco.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(coco.get().outcome, Outcome::kLineGone);
}

Options AgainstReferenceHost() {
  Options options;
  // The CoCo waits longer for a byte than the host waits for the next byte of a name, as
  // kNamePatience needs.
  options.byte_timeout = kCocoTimeout;
  return options;
}

// Builds a fault that hits a single byte, chosen by its place in the stream of its direction,
// counted from 0. The delay matters for kDelay alone, so the other kinds leave it out.
Fault OneByte(FaultKind kind, Direction direction, long index,
              std::chrono::milliseconds delay = 0ms) {
  Fault fault;
  fault.kind = kind;
  fault.direction = direction;
  fault.byte_index = index;
  fault.delay = delay;
  return fault;
}

// One chosen byte lost, damaged or late: the CoCo's retries bring the file
// in whole, with the retries that this byte costs.
struct ByteFaultCase {
  const char* label;
  Fault fault;
  long repeats;
  long naks;
};

void PrintTo(const ByteFaultCase& c, std::ostream* out) {
  *out << c.label;
}

// The last two delays stay below what the waiting side allows, 100 ms against the host's 150 ms
// and 200 ms against the CoCo's 400 ms, and therefore cost no repeat.
const ByteFaultCase kByteFaults[] = {
    {"NameChecksumDamaged", OneByte(FaultKind::kCorrupt, Direction::kSent, SentNameByte(8)), 1, 1},
    {"BlockRequestLost", OneByte(FaultKind::kDrop, Direction::kSent, SentBlockRequest(1)), 1, 0},
    // The host takes the next try's 0x97 as the missing byte and NAKs the
    // packet; the CoCo reads that NAK as a wrong echo and tries once more.
    {"BlockNumberByteLost", OneByte(FaultKind::kDrop, Direction::kSent, SentBlockNumberByte(0, 1)),
     2, 1},
    // The host reads the next try's 0x8A as a name byte, so that try gets no
    // echo; the one after it finds the host listening again.
    {"FileEchoDamaged",
     OneByte(FaultKind::kCorrupt, Direction::kReceived, kReceivedFileRequestEcho), 2, 0},
    // The host waits for a block number, which the next three tries' lone
    // 0x97 bytes fill; its NAK then reads as a wrong echo; the fifth try
    // goes through.
    {"BlockEchoLost", OneByte(FaultKind::kDrop, Direction::kReceived, ReceivedBlockEcho(1)), 4, 1},
    {"FileReplyDamaged",
     OneByte(FaultKind::kCorrupt, Direction::kReceived, ReceivedFileReplyByte(3)), 1, 0},
    {"BlockByteLost", OneByte(FaultKind::kDrop, Direction::kReceived, ReceivedBlockByte(0, 77)), 1,
     0},
    {"EndPacketDamaged",
     OneByte(FaultKind::kCorrupt, Direction::kReceived, ReceivedBlockByte(2, 9)), 1, 0},
    {"SentByteLate", OneByte(FaultKind::kDelay, Direction::kSent, SentNameByte(0), 100ms), 0, 0},
    {"ReceivedByteLate",
     OneByte(FaultKind::kDelay, Direction::kReceived, ReceivedBlockByte(0, 0), 200ms), 0, 0},
};

class CocosimByteFault : public ::testing::TestWithParam<ByteFaultCase> {};

TEST_P(CocosimByteFault, LoadsTheWholeFileAfterRetries) {
  const ByteFaultCase& c = GetParam();
  PtyPair pty;
  // 200 bytes are block 0 in full, 72 bytes in block 1, and the end packet as block 2, which is
  // the block the EndPacketDamaged case aims at.
  const std::string file = Pattern(200);
  ReferenceHost host(pty, {{"GAME", file}});
  Options options = AgainstReferenceHost();
  options.faults = {c.fault};
  const Result result = Dload(pty.master(), "GAME", options);
  EXPECT_EQ(result.outcome, Outcome::kLoaded) << ReportLine(result);
  EXPECT_EQ(result.data, file);
  EXPECT_EQ(result.repeats, c.repeats);
  EXPECT_EQ(result.naks, c.naks);
  if (c.fault.kind == FaultKind::kDelay) {
    // Proves that the fault took place: with no repeats to count, an ignored delay would pass the
    // other checks.
    EXPECT_GE(result.seconds, std::chrono::duration<double>(c.fault.delay).count());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CocosimByteFault, ::testing::ValuesIn(kByteFaults),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CocosimFaultRate, EveryByteLostMeansFiveTriesAndAnIoError) {
  PtyPair pty;
  ReferenceHost host(pty, {{"GAME", "X"}});
  Options options = AgainstReferenceHost();
  Fault drop;
  drop.kind = FaultKind::kDrop;
  drop.direction = Direction::kSent;
  // Hits each sent byte. The CoCo hears no echo, so its five tries end one by one in a time-out.
  drop.rate = 1.0;
  options.faults = {drop};
  const Result result = Dload(pty.master(), "GAME", options);
  EXPECT_EQ(result.outcome, Outcome::kIoError);
  EXPECT_EQ(result.repeats, 4);
  // Gives the host's thread time to read and count a byte that did get through.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.bytes_seen(), 0) << "not even the abort byte gets through";
}

TEST(CocosimFaultRate, ASeedGivesTheSameFaultsEveryTime) {
  const std::string file = Pattern(1000);
  std::string first_report;
  for (int run = 0; run < 2; ++run) {
    // A new pty and a new host for each run, so that nothing left on the line can make the runs
    // differ.
    PtyPair pty;
    ReferenceHost host(pty, {{"GAME", file}});
    Options options = AgainstReferenceHost();
    for (Direction direction : {Direction::kSent, Direction::kReceived}) {
      Fault corrupt;
      corrupt.direction = direction;
      corrupt.rate = 0.004;
      options.faults.push_back(corrupt);
    }
    // This seed damages about ten bytes, a NAK among the answers, and no
    // exchange more than four times (some seeds do: that is an I/O error).
    options.seed = 1;
    Result result = Dload(pty.master(), "GAME", options);
    EXPECT_EQ(result.outcome, Outcome::kLoaded) << ReportLine(result);
    EXPECT_EQ(result.data, file);
    EXPECT_GT(result.repeats, 0) << "the rate hit no byte; pick another seed";
    // The elapsed time varies from run to run, so it is cleared before the report lines are
    // compared.
    result.seconds = 0;
    // The first run compares the line with itself; the second is the real check that repeats, NAKs
    // and blocks are the same.
    if (run == 0) first_report = ReportLine(result);
    EXPECT_EQ(ReportLine(result), first_report);
  }
}

TEST(CocosimFaultRate, DelayedBytesTakeTheirTime) {
  PtyPair pty;
  ReferenceHost host(pty, {{"GAME", "X"}});
  Options options = AgainstReferenceHost();
  Fault delay;
  delay.kind = FaultKind::kDelay;
  delay.direction = Direction::kSent;
  delay.rate = 1.0;
  // Well under the host's 150 ms for a name byte, so the delays slow the load but cause no retry.
  delay.delay = 20ms;
  options.faults = {delay};
  const Result result = Dload(pty.master(), "GAME", options);
  EXPECT_EQ(result.outcome, Outcome::kLoaded);
  // 0x8A, 9 name bytes, two block requests of 4 bytes: 18 late bytes.
  EXPECT_GE(result.seconds, 18 * 0.020);
}

TEST(CocosimPacing, PacerSpacesBytesAsTheWireDoes) {
  using Clock = LinePacer::Clock;
  // Times are made up from a fixed start, so the results are exact and nothing here sleeps.
  const Clock::time_point t0{};
  LinePacer pacer(1000);  // 1 ms a bit, 10 ms a byte
  EXPECT_EQ(pacer.ByteTime(), 10ms);
  EXPECT_EQ(pacer.SendDone(t0 + 100ms), t0 + 110ms) << "a quiet line sends at once";
  // Asked for at the same moment as the byte before, which holds the line until 110 ms: two idle
  // bits bring it to 112 ms and ten frame bits to 122 ms.
  EXPECT_EQ(pacer.SendDone(t0 + 100ms), t0 + 122ms) << "two idle bits, then ten";
  EXPECT_EQ(pacer.SendDone(t0 + 200ms), t0 + 210ms);

  EXPECT_EQ(pacer.ReceiveDone(t0), t0 + 10ms);
  // Tells the pacer that the first byte was complete at 10 ms. The next, although it was waiting
  // since t0, can then end no sooner than 20 ms.
  pacer.TakeReceived(t0 + 10ms);
  EXPECT_EQ(pacer.ReceiveDone(t0), t0 + 20ms) << "queued bytes come one byte time apart";
  EXPECT_EQ(pacer.ReceiveDone(t0 + 50ms), t0 + 60ms);

  // A rate of 0 switches pacing off: a byte is done at the moment it is asked for.
  LinePacer unpaced(0);
  EXPECT_EQ(unpaced.SendDone(t0 + 5ms), t0 + 5ms);
  EXPECT_EQ(unpaced.ReceiveDone(t0 + 5ms), t0 + 5ms);
}

TEST(CocosimPacing, BytesFromAPortWithTwoStopBitsTakeElevenBitTimes) {
  using Clock = LinePacer::Clock;
  const Clock::time_point t0{};
  // The second argument is the frame length in bits for received bytes alone; the sending side
  // keeps ten.
  LinePacer pacer(1000, 11);
  EXPECT_EQ(pacer.SendDone(t0 + 100ms), t0 + 110ms) << "the CoCo's own frame is unchanged";
  EXPECT_EQ(pacer.ReceiveDone(t0), t0 + 11ms);
  pacer.TakeReceived(t0 + 11ms);
  EXPECT_EQ(pacer.ReceiveDone(t0), t0 + 22ms);
}

TEST(CocosimPacing, AWholeDloadTakesAtLeastItsWireTime) {
  PtyPair pty;
  ReferenceHost host(pty, {{"GAME", "X"}});
  Options options = AgainstReferenceHost();
  options.bits_per_second = 9600;
  const Result result = Dload(pty.master(), "GAME", options);
  EXPECT_EQ(result.outcome, Outcome::kLoaded);
  // Received: echo, file reply, two echoes and two block packets.
  const double received_bits = (1 + 4 + 2 * 132) * 10.0;
  // 1 + 4 + 2 * 132 is 269 bytes, or 2,690 bits, about 0.28 s at 9600. This is a lower bound,
  // since the CoCo's own bytes take time as well.
  EXPECT_GE(result.seconds, received_bits / 9600);
}

// The port's frame is read off the device: a pty's master sees the stop
// bits set on its device side.
TEST(CocosimPacing, ADloadFromAPortWithTwoStopBitsTakesElevenBitsAByte) {
  PtyPair pty;
  const int device = ::open(pty.device_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(device, &settings), 0);
  // Set before Dload starts and while this descriptor is open, so that the setting is in force
  // when the engine looks at the line.
  settings.c_cflag |= CSTOPB;
  ASSERT_EQ(::tcsetattr(device, TCSANOW, &settings), 0);
  // Exactly ten full blocks, so an eleventh request is needed to get the end packet.
  ReferenceHost host(pty, {{"GAME", std::string(10 * 128, 'x')}});
  Options options = AgainstReferenceHost();
  options.bits_per_second = 19200;
  const Result result = Dload(pty.master(), "GAME", options);
  ::close(device);
  EXPECT_EQ(result.outcome, Outcome::kLoaded);
  // Received: echo, file reply, eleven echoes and block packets (the last
  // empty), in frames of 11 bits.
  const double received_bits = (1 + 4 + 11 * 133) * 11.0;
  EXPECT_GE(result.seconds, received_bits / 19200);
}

TEST(CocosimReport, OneParsableLine) {
  Result result;
  // The blank and the percent sign have to be escaped, as %20 and %25, so that the line can be
  // split at blanks and the name decoded without doubt.
  result.name = "MY 100%";
  result.outcome = Outcome::kLoaded;
  result.file_type = 0x00;
  result.file_format = 0xFF;
  result.data = std::string(2048, 'x');
  result.blocks = 17;
  result.repeats = 2;
  result.naks = 1;
  result.seconds = 1.234;
  EXPECT_EQ(ReportLine(result),
            "name=MY%20100%25 outcome=loaded type=0x00 format=0xff blocks=17 repeats=2 naks=1 "
            "seconds=1.23 bytes=2048");
  // With no file reply there is no type or format to show, and the fields say "none" instead of a
  // number that could be a real value.
  Result none;
  none.name = "GAME";
  none.outcome = Outcome::kLineGone;
  EXPECT_EQ(ReportLine(none),
            "name=GAME outcome=line-gone type=none format=none blocks=0 repeats=0 naks=0 "
            "seconds=0.00 bytes=0");
}

TEST(CocosimCommandLine, NamedBytesFallWhereTheExchangePutsThem) {
  struct Case {
    const char* where;
    Direction direction;
    long index;
  };
  // Sent bytes: the file request is 0, the name packet 1 to 9, then 4 bytes a block, so block
  // request 2 is 10 + 2 * 4 = 18. Received bytes: the echo is 0, the reply 1 to 4, then 132 a
  // block (echo and 131), so block echo 1 is 5 + 132 = 137 and byte 130 of that packet is 268. The
  // counts hold for an exchange without repeats.
  const Case cases[] = {
      {"sent:5", Direction::kSent, 5},
      {"received:1000", Direction::kReceived, 1000},
      {"file-request", Direction::kSent, 0},
      {"name:8", Direction::kSent, 9},
      {"block-request:2", Direction::kSent, 18},
      {"block-number:1:2", Direction::kSent, 17},
      {"file-echo", Direction::kReceived, 0},
      {"reply:3", Direction::kReceived, 4},
      {"block-echo:1", Direction::kReceived, 137},
      {"block:1:130", Direction::kReceived, 268},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const auto [direction, index] = ParseByteTarget(c.where);
    EXPECT_EQ(direction, c.direction);
    EXPECT_EQ(index, c.index);
  }
  // The numbers one past the end matter most here: a name packet ends at index 8 and a block
  // packet at 130.
  for (const char* bad : {"name:9", "block:1", "block:1:131", "sent:-1", "sent:x", "echo", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseByteTarget(bad), UsageError);
  }
}

// The ROM's bit loop: 894886 / (76.6 + 16 N) bits per second for a delay N.
TEST(CocosimCommandLine, BaudAndPokePaceAtTheCocosRealRates) {
  struct Case {
    std::vector<std::string> args;
    double bits_per_second;
  };
  // A delay of 44 gives 894886 / (76.6 + 704) = 1146.4, the real rate behind a nominal 1200. A
  // poke decides the pace even beside --baud, --exact takes the nominal figure as it is, and with
  // none of these options the rate is 0, which means no pacing.
  const Case cases[] = {
      {{"D", "N"}, 0},
      {{"--baud", "1200", "D", "N"}, 1146.4},
      {{"--baud", "300", "D", "N"}, 309.4},
      {{"--baud", "2400", "D", "N"}, 2351.3},
      {{"--baud", "4800", "D", "N"}, 4744.9},
      {{"--poke", "44", "D", "N"}, 1146.4},
      {{"--poke", "176", "D", "N"}, 309.4},
      {{"--poke", "19", "D", "N"}, 2351.3},
      {{"--poke", "7", "D", "N"}, 4744.9},
      {{"--poke", "6", "D", "N"}, 5184.7},
      {{"--poke", "0", "D", "N"}, 11682.6},
      // A CoCo left at 1200 baud on a line set to 4800.
      {{"--baud", "4800", "--poke", "44", "D", "N"}, 1146.4},
      {{"--baud", "1200", "--exact", "D", "N"}, 1200},
      {{"--exact", "--baud", "4800", "D", "N"}, 4800},
      {{"--rate", "9600", "D", "N"}, 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // The expected rates are rounded to one decimal, hence the tolerance of half a unit there.
    EXPECT_NEAR(ParseCommandLine(c.args).dload.bits_per_second, c.bits_per_second, 0.05);
  }
  // The nominal speed is kept apart from the pace, so 300 stays 300 here although the bytes run at
  // 309.4. A poke alone names no nominal speed.
  EXPECT_EQ(ParseCommandLine({"--baud", "300", "D", "N"}).baud, 300);
  EXPECT_EQ(ParseCommandLine({"--baud", "4800", "D", "N"}).baud, 4800);
  EXPECT_EQ(ParseCommandLine({"--poke", "7", "D", "N"}).baud, std::nullopt);
  // An unknown speed, pokes outside 0 to 255 or not a number, and options that would each set the
  // pace and contradict one another.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--baud", "9600", "D", "N"},
           {"--poke", "256", "D", "N"},
           {"--poke", "-1", "D", "N"},
           {"--poke", "x", "D", "N"},
           {"--poke", "7", "--rate", "4800", "D", "N"},
           {"--baud", "4800", "--poke", "7", "--exact", "D", "N"},
       }) {
    SCOPED_TRACE(bad[0] + " " + bad[1]);
    EXPECT_THROW(ParseCommandLine(bad), UsageError);
  }
}

TEST(CocosimCommandLine, OptionsReachTheEngine) {
  const ProgramOptions p = ParseCommandLine({"--corrupt",
                                             "0.25",
                                             "--delay",
                                             "0.5:20",
                                             "--drop-byte",
                                             "block:0:5",
                                             "--delay-byte",
                                             "name:0:300",
                                             "--seed",
                                             "9",
                                             "--byte-timeout",
                                             "500",
                                             "--abort-name",
                                             "4",
                                             "--abort-block",
                                             "2",
                                             "--silent-after",
                                             "3",
                                             "--wait",
                                             "1.5",
                                             "--out",
                                             "/tmp/x",
                                             "--pty",
                                             "/tmp/link",
                                             "A",
                                             "B"});
  EXPECT_EQ(p.pty_link, "/tmp/link");
  EXPECT_EQ(p.device, "");
  EXPECT_EQ(p.names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(p.out_dir, "/tmp/x");
  EXPECT_EQ(p.wait.count(), 1.5);
  EXPECT_EQ(p.dload.seed, 9u);
  EXPECT_EQ(p.dload.byte_timeout, 500ms);
  EXPECT_EQ(p.dload.abort_in_name, 4);
  EXPECT_EQ(p.dload.abort_at_block, 2);
  EXPECT_EQ(p.dload.silent_at_block, 3);
  // The rate options --corrupt and --delay make two faults each, one a direction, and the two
  // single-byte options one each, in the order given: 0 and 1, 2 and 3, then 4 and 5.
  ASSERT_EQ(p.dload.faults.size(), 6u);
  // A rate fault hits both directions.
  EXPECT_EQ(p.dload.faults[0].kind, FaultKind::kCorrupt);
  EXPECT_EQ(p.dload.faults[0].rate, 0.25);
  EXPECT_NE(p.dload.faults[0].direction, p.dload.faults[1].direction);
  EXPECT_EQ(p.dload.faults[2].kind, FaultKind::kDelay);
  EXPECT_EQ(p.dload.faults[2].delay, 20ms);
  EXPECT_EQ(p.dload.faults[4].kind, FaultKind::kDrop);
  EXPECT_EQ(p.dload.faults[4].byte_index, ReceivedBlockByte(0, 5));
  EXPECT_EQ(p.dload.faults[5].direction, Direction::kSent);
  EXPECT_EQ(p.dload.faults[5].byte_index, SentNameByte(0));
  EXPECT_EQ(p.dload.faults[5].delay, 300ms);
  EXPECT_EQ(ParseCommandLine({"D", "N"}).dload.byte_timeout, 11000ms) << "the ROM's wait";
}

TEST(CocosimCommandLine, BadUsage) {
  // Among them: no arguments, a device without a name, --exact without --baud, a name of nine
  // characters, an empty name, a rate above 1, a delay without its milliseconds, and an option
  // whose value is missing.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/dev/ttyUSB0"},
      {"--pty", "/tmp/link"},
      {"--baud", "600", "D", "N"},
      {"--exact", "D", "N"},
      {"D", "TOOLONGNA"},
      {"D", ""},
      {"D", "A/B"},
      {"--corrupt", "2", "D", "N"},
      {"--delay", "0.5", "D", "N"},
      {"--abort-name", "9", "D", "N"},
      {"--frobnicate", "D", "N"},
      {"D", "N", "--byte-timeout"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    EXPECT_THROW(ParseCommandLine(args), UsageError);
  }
}

// The program itself, run as a user runs it.
struct ProgramRun {
  // Stays -1 when the program did not end by a normal exit, for instance after a signal.
  int status = -1;
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  // Reads until the end of the pipe, which comes once every copy of its write end is closed; a
  // read error ends it too.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

ProgramRun RunCocosim(const std::vector<std::string>& args) {
  const char* program = std::getenv("COCOSIM");
  if (program == nullptr) {
    ADD_FAILURE() << "COCOSIM is not set";
    return {};
  }
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, so that vector must not change or go away before the
  // spawn.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child must not keep the read ends: otherwise a write after the parent has closed its side
  // would not fail.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes are drained at once. Read one after the other, a child that fills the second pipe
  // would block and never close the first. The parent's copies of the write ends are closed by
  // now, or neither read would see the end.
  auto err_text = std::async(std::launch::async, [fd = err[0]] { return ReadAll(fd); });
  ProgramRun run;
  run.out = ReadAll(out[0]);
  run.err = err_text.get();
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(CocosimProgram, HelpVersionAndBadUsage) {
  const ProgramRun help = RunCocosim({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("null-modem"), std::string::npos);
  EXPECT_NE(help.out.find("--corrupt-byte"), std::string::npos);
  const ProgramRun version = RunCocosim({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("cocosim ") + COCO_VERSION + "\n");
  const ProgramRun bad = RunCocosim({"--baud", "600", "/dev/null", "GAME"});
  // Wrong usage exits with 2 and a port that cannot be opened with 1, so a script can tell them
  // apart. Messages go to standard error, and standard output stays empty for wrong usage.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("--baud"), std::string::npos);
  const ProgramRun missing = RunCocosim({"/nonexistent/tty", "GAME"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open /nonexistent/tty"), std::string::npos);
}

TEST(CocosimProgram, PublishedPtyServesEachNameInTurn) {
  coco::testing::TempDir dir;
  const std::string link = (dir.path() / "coco-line").string();
  const std::string file = Pattern(300);
  // Captures by reference, which works because `run` is declared after `dir`, `link` and `file`,
  // so its future is waited for before they are destroyed.
  auto run = std::async(std::launch::async, [&] {
    return RunCocosim(
        {"--pty", link, "--out", dir.path().string(), "--byte-timeout", "400", "GAME", "NOSUCH"});
  });
  // Waits up to 5 s for the link, which shows that the pty is there to be opened.
  for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  std::this_thread::sleep_for(300ms);  // cocosim must still be waiting: repeats=0 below
  ProgramRun result;
  {
    // Opened through the link, as a host program would open its port. Opening flushes the line, so
    // a request sent earlier would be lost and show up as a repeat.
    ReferenceHost host(link, {{"GAME", file}});
    // Fetched inside the block so that the host keeps serving until cocosim has ended.
    result = run.get();
  }
  // One missing file is enough for status 1, although GAME was loaded.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.out.find("name=GAME outcome=loaded type=0x02 format=0x00 blocks=4 repeats=0 "
                            "naks=0 seconds="),
            std::string::npos)
      << result.out;
  // Matching across the line break checks that the reports come one to a line and in the order of
  // the names.
  EXPECT_NE(result.out.find("bytes=300\nname=NOSUCH outcome=not-found type=0xff format=0xff "
                            "blocks=0"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(dir.Read("GAME"), file);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "NOSUCH"));
  EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes when cocosim ends";
}

TEST(CocosimProgram, DeviceWithAFaultLoadsAfterARetry) {
  coco::testing::TempDir dir;
  PtyPair pty;
  const std::string file = Pattern(200);
  // The roles are swapped here: the host works on the borrowed master, and cocosim opens the
  // device by its path.
  ReferenceHost host(pty.master(), {{"GAME", file}});
  // Loses the request for the second block. The host notices nothing, and the CoCo asks again
  // after its 400 ms, which makes the one repeat.
  const ProgramRun run = RunCocosim({"--byte-timeout", "400", "--drop-byte", "block-request:1",
                                     "--out", dir.path().string(), pty.device_path(), "GAME"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("outcome=loaded"), std::string::npos) << run.out;
  // The blank after the number keeps counts such as 10 or 12 from matching.
  EXPECT_NE(run.out.find("repeats=1 "), std::string::npos) << run.out;
  EXPECT_EQ(dir.Read("GAME"), file);
}

}  // namespace
}  // namespace cocosim
