// The CoCo around the 6809 in cocosim, piece by piece: the wire's two
// directions as a UART sees them, machine-code files good and bad, BASIC's
// memory, the stand-ins for ROM routines, the clock, the keyboard, the
// report's forms and our listings against the disassembler.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "m6809/listing.h"
#include "tests/tools/machine_programs.h"
#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/machine/pacer.h"
#include "tools/cocosim/machine/port_format.h"
#include "tools/cocosim/machine/run_report.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/machine/typed_keys.h"
#include "tools/cocosim/machine/wire.h"
#include "tools/cocosim/machine/wire_faults.h"
#include "tools/cocosim/program_options.h"
#include "tools/cocosim/pty_pair.h"

namespace cocosim::machine {
namespace {

// Takes ints so that values above 0x7F can be written without a narrowing error; the cast keeps
// the low 8 bits.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// What the decoder hears of what the encoder sends, the line looked at in
// steps of 1/64 of the sender's bit.
struct Heard {
  std::string bytes;
  long framing_errors;
};
// Sends bytes through a WireEncoder and samples its line into a WireDecoder. Only the sender's
// format is given to the encoder and only the receiver's rate to the decoder, so the two can
// disagree, as two real ports may.
Heard Carry(const std::string& bytes, LineFormat sender, double receiver_bps) {
  WireEncoder encoder;
  // The bytes are queued at time 0 together; the encoder sets them one behind the other without
  // gaps, the hardest case for finding the next start bit.
  for (char byte : bytes) encoder.Queue(static_cast<std::uint8_t>(byte), 0, sender);
  WireDecoder decoder(receiver_bps);
  const double step = 1.0 / sender.bits_per_second / 64;
  // Goes on for 20 bit times after the last stop bit (step * 64 is one bit), so a slower receiver
  // still gets its last samples from the line.
  for (double t = 0; t < encoder.IdleFrom() + 20 * step * 64; t += step) {
    // Reports the level at each step, changed or not, so the decoder must take repeated equal
    // levels as no edge. A real edge reaches it at most about 1/64 of a bit late.
    decoder.Edge(t, encoder.LevelAt(t));
  }
  // Moves the decoder's clock a full second past the end, so that a frame still waiting for its
  // stop bit is judged before the bytes are taken.
  decoder.Advance(encoder.IdleFrom() + 1);
  return {decoder.TakeBytes(), decoder.framing_errors()};
}

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(MachineWire, EveryByteCrossesAtAnyRateAndStopBits) {
  for (double rate : {4800.0, 57600.0, 115200.0}) {
    for (int stop_bits : {1, 2}) {
      SCOPED_TRACE(std::to_string(rate) + " baud, stop bits " + std::to_string(stop_bits));
      // Sender and receiver share the rate here, so 256 bytes sent without a gap must arrive
      // unchanged and without a framing error, whatever their last data bit is.
      const Heard heard = Carry(AllBytes(), {rate, stop_bits}, rate);
      EXPECT_EQ(heard.bytes, AllBytes());
      EXPECT_EQ(heard.framing_errors, 0);
    }
  }
}

TEST(MachineWire, ASenderTenPercentSlowIsNeverGuessedIntoBytes) {
  // The receiver's stop-bit sample falls in the sender's bit 7: 0 in text.
  const Heard heard = Carry("HELLO", {57600 * 0.9, 1}, 57600);
  EXPECT_EQ(heard.bytes, "");
  // The stop bit is sampled 9.5 receiver bits after the start edge, which is 9.5 * 0.9 = 8.55
  // sender bits. Bit 7 lies from 8 to 9 there, and it is 0 in these letters, so the five frames
  // give five errors and no byte.
  EXPECT_EQ(heard.framing_errors, 5);
}

TEST(MachineWire, BytesQueueBehindEachOtherAndIdleAtMarkBetween) {
  WireEncoder encoder;
  const LineFormat format{57600, 2};
  const double bit = 1.0 / 57600;
  // With two stop bits a frame is 11 bits long: the start bit from 0 to 1, data bit n from n + 1
  // to n + 2, the stop bits from 9 to 11. The checks below look at the middle of a bit, so that
  // rounding at an edge does not matter.
  encoder.Queue(0xFF, 0, format);
  encoder.Queue(0x00, 0.5 * bit, format);  // still busy: starts at 11 bits
  EXPECT_DOUBLE_EQ(encoder.IdleFrom(), 22 * bit);
  // Waiting counts bytes whose frame has not begun. At 0.5 bits the first is on the line and one
  // waits; at 11.5 the second has started too.
  EXPECT_EQ(encoder.Waiting(0.5 * bit), 1) << "the second byte waits its turn";
  EXPECT_EQ(encoder.Waiting(11.5 * bit), 0);
  EXPECT_FALSE(encoder.LevelAt(0.5 * bit));   // start bit
  EXPECT_TRUE(encoder.LevelAt(8.5 * bit));    // data bit 7 of 0xFF
  EXPECT_TRUE(encoder.LevelAt(10.5 * bit));   // second stop bit
  EXPECT_FALSE(encoder.LevelAt(11.5 * bit));  // the queued byte's start bit
  EXPECT_FALSE(encoder.LevelAt(19.5 * bit));  // its bit 7
  EXPECT_TRUE(encoder.LevelAt(21.5 * bit));
  // The line has been idle since 22 bits, so this byte begins at the 30 it was queued at and does
  // not close up to the frame before.
  encoder.Queue(0x00, 30 * bit, format);  // after idle line: at its own time
  EXPECT_TRUE(encoder.LevelAt(29.5 * bit));
  EXPECT_FALSE(encoder.LevelAt(30.5 * bit));
}

TEST(MachineWire, FramingErrorsGlitchesAndTheWaitForMark) {
  const double bit = 1.0 / 57600;
  WireDecoder decoder(57600);
  // The start bit is checked again at its middle, 0.5 bits in. The line is high there, so this low
  // is dropped without a byte and without a framing error.
  decoder.Edge(0, false);  // a glitch: high again before the start bit's middle
  decoder.Edge(0.3 * bit, true);
  decoder.Edge(5 * bit, false);  // a break: low through the stop bit and on
  // The break began at 5, so its stop bit is sampled at 14.5 and found low: one framing error. The
  // decoder must then wait for this return to high; taking the low that is still there for a new
  // start bit would give more errors.
  decoder.Edge(20 * bit, true);
  decoder.Edge(30 * bit, false);  // then 0x41: start, 1,0,0,0,0,0,1,0, stop
  decoder.Edge(31 * bit, true);
  decoder.Edge(32 * bit, false);
  decoder.Edge(37 * bit, true);
  decoder.Edge(38 * bit, false);
  decoder.Edge(39 * bit, true);
  // No edge follows the one at 39, so the clock has to be moved past the stop bit's sample at 39.5
  // for the byte to be complete.
  decoder.Advance(50 * bit);
  EXPECT_EQ(decoder.TakeBytes(), "A");
  EXPECT_EQ(decoder.framing_errors(), 1);
  EXPECT_EQ(decoder.bytes_heard(), 1);
}

TEST(MachineWire, TheLatencyTimerHandsBytesOnInBursts) {
  // The release time is the arrival rounded up to a multiple of the latency: 0.003 waits until
  // 0.016, a byte exactly on 0.016 does not wait, and 0.0161 goes on to 0.032. A latency of 0
  // means no timer, and the time is returned as it is.
  EXPECT_DOUBLE_EQ(LatencyRelease(0.003, 0.016), 0.016);
  EXPECT_DOUBLE_EQ(LatencyRelease(0.016, 0.016), 0.016);
  EXPECT_DOUBLE_EQ(LatencyRelease(0.0161, 0.016), 0.032);
  EXPECT_DOUBLE_EQ(LatencyRelease(0.0161, 0), 0.0161);
}

TEST(MachineWire, ThePtyMasterSeesTheRateAndStopBitsThePcSideSet) {
  PtyPair pty;
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  const int pc = ::open(pty.device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pc, 0);
  for (const auto& [speed, bps, two_stop_bits] :
       {std::tuple{B4800, 4800.0, false}, std::tuple{B57600, 57600.0, true},
        std::tuple{B115200, 115200.0, false}}) {
    termios settings{};
    // Starts from the port's current settings, so only the speed and the stop bits change and the
    // other flags stay as they were.
    ASSERT_EQ(::tcgetattr(pc, &settings), 0);
    ::cfsetspeed(&settings, speed);
    // CSTOPB is cleared as well as set. The rounds go one, two, one stop bits, so the last shows
    // that the setting of the round before does not remain.
    settings.c_cflag = two_stop_bits ? (settings.c_cflag | CSTOPB) : (settings.c_cflag & ~CSTOPB);
    ASSERT_EQ(::tcsetattr(pc, TCSANOW, &settings), 0);
    // Read through the master side while the settings were made on the other: this is how the
    // machine learns what format the PC program chose, without a message from it.
    const auto format = ReadPortFormat(pty.master());
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->bits_per_second, bps);
    EXPECT_EQ(format->stop_bits, two_stop_bits ? 2 : 1);
  }
  ::close(pc);
}

TEST(MachineWire, ALostByteLeavesMarkForItsFrameAndTheNextComesAfter) {
  const LineFormat format{57600, 2};
  const double bit = 1.0 / 57600;
  WireEncoder encoder;
  encoder.QueueLost(0, format);
  encoder.Queue(0x00, 0, format);
  // Looks at the middle of the 11 bits one by one, from 0.5 to 10.5. The lost byte was meant to
  // have a start bit at 0 to 1, so a low anywhere here would mean that part of its frame was sent.
  for (double t = 0.5; t < 11; t += 1) EXPECT_TRUE(encoder.LevelAt(t * bit)) << t;
  EXPECT_FALSE(encoder.LevelAt(11.5 * bit)) << "the byte behind starts where the lost one ended";
  EXPECT_EQ(encoder.bytes_sent(), 1) << "only what reached the line is counted";
}

TEST(MachineWire, AHeldByteStartsLateTheOnesBehindFollowAndNoneIsLost) {
  const LineFormat format{57600, 1};
  const double bit = 1.0 / 57600;
  // "A", then "B" held 100 bits, then "C" sent with no hold: A B C, in
  // order, though B's start is long after A's frame is over.
  WireEncoder encoder;
  encoder.Queue('A', 0, format);
  encoder.Queue('B', 0, format, 100 * bit);
  encoder.Queue('C', 0, format);
  // The hold counts from the time of queuing. A takes 0 to 10, B starts at 100 rather than at 10
  // and ends at 110, and C follows from 110 to 120.
  EXPECT_DOUBLE_EQ(encoder.IdleFrom(), 120 * bit);
  WireDecoder decoder(57600);
  std::string when;
  for (double t = 0; t < 130 * bit; t += bit / 16) {
    decoder.Edge(t, encoder.LevelAt(t));
    // Advancing at each step lets a byte appear as soon as its stop bit is judged, so the time
    // noted below is that of its arrival and not of the next edge.
    decoder.Advance(t);
    for (char byte : decoder.TakeBytes()) when += byte + std::to_string(std::lround(t / bit)) + " ";
  }
  // The arrival is the stop bit's sample, 9.5 bits after the start, rounded to a whole bit: 9.5
  // gives 10, 109.5 gives 110 and 119.5 gives 120.
  EXPECT_EQ(when, "A10 B110 C120 ");
}

// A stream of `count` bytes judged one after another at `bps`: the verdicts
// as text, "." untouched, "x" flipped (with its bits), "-" lost, "+" late.
std::string Judged(WireFaults& faults, WireDirection direction, int count, double bps) {
  std::string verdicts;
  for (int i = 0; i < count; ++i) {
    // Judge is called once for a byte, since the call itself moves that direction's count on; a
    // second call would shift the aim of the faults behind it.
    const WireVerdict v = faults.Judge(direction, bps);
    // The order matters when a verdict has more than one part: a loss hides damage, and damage
    // hides lateness, so a character stands for the strongest effect.
    verdicts += v.drop ? "-" : v.flip ? "x" : v.delay_seconds > 0 ? "+" : ".";
  }
  return verdicts;
}

WireFault Aimed(WireFaultKind kind, WireDirection direction, long index, bool fast_only) {
  WireFault fault;
  fault.kind = kind;
  fault.direction = direction;
  fault.byte_index = index;
  fault.fast_only = fast_only;
  // Filled in for each kind, though only kDelay is meant to use it: AimedVerdicts expects a
  // delayed count of 1 while its corrupt and drop faults carry the same 0.06.
  fault.delay_seconds = 0.06;
  return fault;
}

TEST(MachineWireFaults, AnAimedFaultHitsItsByteOfItsDirectionCountedAllOrFast) {
  using enum WireDirection;
  struct Case {
    const char* what;
    WireFault fault;
    const char* to_pc_slow;  // 4 bytes at 4800, then 4 at 57,600 each way
    const char* to_pc_fast;
    const char* from_pc_slow;
    const char* from_pc_fast;
  };
  // Indexes count from 0. sent:5 counts slow and fast bytes alike: four went out at 4800, so
  // number 5 is the second fast one. fast-sent:1 skips the slow ones and hits that same place.
  // received:2 is met among the slow bytes already.
  const Case cases[] = {
      {"sent:5", Aimed(WireFaultKind::kCorrupt, kToPc, 5, false), "....", ".x..", "....", "...."},
      {"fast-sent:1", Aimed(WireFaultKind::kDrop, kToPc, 1, true), "....", ".-..", "....", "...."},
      {"received:2", Aimed(WireFaultKind::kDelay, kFromPc, 2, false), "....", "....", "..+.",
       "...."},
      {"fast-received:0", Aimed(WireFaultKind::kDrop, kFromPc, 0, true), "....", "....", "....",
       "-..."},
      {"fast-sent:9, past the traffic", Aimed(WireFaultKind::kDrop, kToPc, 9, true), "....", "....",
       "....", "...."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The plan holds the faults and the seed 1. An aimed fault does not depend on the seed, so its
    // value is free here.
    WireFaults faults({{c.fault}, 1});
    // The directions interleave, as on the wire; each keeps its own count.
    std::string to_pc, from_pc;
    for (int i = 0; i < 4; ++i) {
      to_pc += Judged(faults, kToPc, 1, 4800);
      from_pc += Judged(faults, kFromPc, 1, 4800);
    }
    EXPECT_EQ(to_pc, c.to_pc_slow);
    EXPECT_EQ(from_pc, c.from_pc_slow);
    // 57,600 one way and 115,200 the other: both count as fast, 4800 does not, and so the fast
    // counts below are 4 each way out of 8 bytes.
    EXPECT_EQ(Judged(faults, kToPc, 4, 57600), c.to_pc_fast);
    EXPECT_EQ(Judged(faults, kFromPc, 4, 115200), c.from_pc_fast);
    // Fast bytes are counted whether or not a fault hits them, so a test can see how much traffic
    // there was to aim at, even when the index lies past it.
    EXPECT_EQ(faults.counts().fast_to_pc, 4);
    EXPECT_EQ(faults.counts().fast_from_pc, 4);
  }
}

TEST(MachineWireFaults, AimedVerdictsTheirCountsAndALostByteTakesNoOtherFault) {
  using enum WireDirection;
  WireFault late = Aimed(WireFaultKind::kDelay, kFromPc, 1, true);
  WireFault damaged = Aimed(WireFaultKind::kCorrupt, kFromPc, 2, true);
  WireFault lost = Aimed(WireFaultKind::kDrop, kFromPc, 2, true);
  // Byte 2 has two faults, with the damage listed before the loss, so the loss must win by rule
  // and not because it comes first.
  WireFaults faults({{late, damaged, lost, Aimed(WireFaultKind::kCorrupt, kFromPc, 3, true)}, 1});
  EXPECT_EQ(Judged(faults, kFromPc, 1, 57600), ".");
  const WireVerdict second = faults.Judge(kFromPc, 57600);
  EXPECT_DOUBLE_EQ(second.delay_seconds, 0.06);
  // A late byte arrives whole: the delay must not bring any damage with it.
  EXPECT_EQ(second.flip, 0);
  const WireVerdict third = faults.Judge(kFromPc, 57600);
  EXPECT_TRUE(third.drop);
  EXPECT_EQ(third.flip, 0) << "a lost byte is not also damaged";
  const WireVerdict fourth = faults.Judge(kFromPc, 57600);
  EXPECT_EQ(fourth.flip, kAimedFlip) << "one bit: an aimed fault shows in any sum";
  // Two corrupt faults came due, at bytes 2 and 3, but the count is 1: damage to a byte that never
  // arrives is not counted.
  EXPECT_EQ(faults.counts().corrupted, 1);
  EXPECT_EQ(faults.counts().dropped, 1);
  EXPECT_EQ(faults.counts().delayed, 1);
}

TEST(MachineWireFaults, FaultsAtARateFollowTheirSeedAndTheirRate) {
  using enum WireDirection;
  // Makes a plan with a single fault that has a rate and no byte index, so chance decides for each
  // byte instead of a position.
  const auto plan = [](WireFaultKind kind, double rate, std::uint32_t seed) {
    WireFault fault;
    fault.kind = kind;
    fault.direction = kFromPc;
    fault.rate = rate;
    fault.delay_seconds = 0.01;
    return WireFaultPlan{{fault}, seed};
  };
  // A new WireFaults for each stream starts the random sequence from the seed again; reusing one
  // would continue it, and equal plans would no longer give equal verdicts.
  const auto stream = [](WireFaultPlan p) {
    WireFaults faults(p);
    return Judged(faults, kFromPc, 2000, 57600);
  };
  const std::string first = stream(plan(WireFaultKind::kCorrupt, 0.1, 7));
  EXPECT_EQ(stream(plan(WireFaultKind::kCorrupt, 0.1, 7)), first);
  EXPECT_NE(stream(plan(WireFaultKind::kCorrupt, 0.1, 8)), first);
  const auto hits = std::count(first.begin(), first.end(), 'x');
  // Of 2000 bytes at a rate of 0.1 about 200 are hit, with a standard deviation near 13 (the root
  // of 2000 * 0.1 * 0.9). The bounds lie more than four of these away, and the fixed seed makes
  // the outcome the same in each run.
  EXPECT_GT(hits, 140);
  EXPECT_LT(hits, 260);
  // The ends of the range are exact: at 1 no byte gets through, at 0 none is touched.
  EXPECT_EQ(stream(plan(WireFaultKind::kDrop, 1, 7)), std::string(2000, '-'));
  EXPECT_EQ(stream(plan(WireFaultKind::kDelay, 0, 7)), std::string(2000, '.'));
  // Only its own direction.
  WireFaults other(plan(WireFaultKind::kDrop, 1, 7));
  EXPECT_EQ(Judged(other, kToPc, 10, 57600), "..........");
}

struct BadFile {
  const char* what;
  std::string bytes;
  // Part of the expected message, looked for inside the whole one.
  const char* message;
};

TEST(MachineCodeFile, SegmentsAndExecOfAWholeFile) {
  // The bytes are two segments, each with 0, a length, an address and its data, then the postamble
  // with $FF, 0, 0 and the exec address. The second segment lies at $7FFF, the last address below
  // the limit of $8000 given here, and must still be taken.
  const MachineCode code =
      ParseMachineCode(Bytes({0x00, 0x00, 0x02, 0x30, 0x00, 0xAA, 0xBB, 0x00, 0x00, 0x01, 0x7F,
                              0xFF, 0xCC, 0xFF, 0x00, 0x00, 0x30, 0x01}),
                       0x8000);
  // Stops the test on a wrong count, since the lines below index both segments.
  ASSERT_EQ(code.segments.size(), 2u);
  EXPECT_EQ(code.segments[0].address, 0x3000);
  EXPECT_EQ(code.segments[0].bytes, (std::vector<std::uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(code.segments[1].address, 0x7FFF);
  EXPECT_EQ(code.exec, 0x3001);
}

TEST(MachineCodeFile, AFileThatIsNotWholeIsRefusedWithItsReason) {
  // The byte positions in the messages count from the start of the file. A segment header takes 5
  // bytes and one data byte follows, so a missing postamble is noticed at byte 6; where it is
  // there, its 5 bytes end at 11, where the extra byte is reported.
  const BadFile bad[] = {
      {"empty", "", "the file is empty"},
      {"header cut", Bytes({0x00, 0x00}), "at byte 0: the file ends inside a segment header"},
      {"data cut", Bytes({0x00, 0x00, 0x04, 0x30, 0x00, 0x01, 0x02}),
       "wants 4 bytes, the file has 2 (cut short?)"},
      {"no postamble", Bytes({0x00, 0x00, 0x01, 0x30, 0x00, 0xAA}), "at byte 6: the file ends"},
      {"empty segment", Bytes({0x00, 0x00, 0x00, 0x30, 0x00, 0xFF, 0x00, 0x00, 0x30, 0x00}),
       "an empty segment"},
      {"past 16K", Bytes({0x00, 0x00, 0x02, 0x3F, 0xFF, 0xAA, 0xBB, 0xFF, 0, 0, 0x3F, 0xFF}),
       "the segment $3FFF-$4000 lies outside RAM (which ends at $3FFF)"},
      {"in ROM", Bytes({0x00, 0x00, 0x01, 0xA0, 0x00, 0xAA, 0xFF, 0, 0, 0xA0, 0x00}),
       "lies outside RAM"},
      {"after the postamble", Bytes({0x00, 0x00, 0x01, 0x30, 0x00, 0xAA, 0xFF, 0, 0, 0x30, 0, 0}),
       "at byte 11: bytes after the postamble"},
      {"postamble alone", Bytes({0xFF, 0, 0, 0x30, 0x00}), "a postamble with no segment"},
  };
  for (const BadFile& file : bad) {
    SCOPED_TRACE(file.what);
    try {
      // The limit is $4000, a 16K machine. So $3FFF is good and a two-byte segment from there
      // reaches $4000, one too far.
      ParseMachineCode(file.bytes, 0x4000);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "taken";
    } catch (const MachineCodeError& error) {
      EXPECT_NE(std::string(error.what()).find(file.message), std::string::npos) << error.what();
    }
  }
}

struct Layout {
  const char* machine;
  MachineKind kind;
  std::uint16_t txttab, fretop, memsiz;
};

TEST(MachineBasicMemory, PointersAsBasicLeavesThemForEachMachine) {
  const Layout layouts[] = {
      {"ECB 32K", {Basic::kExtended, 32, false}, 0x1E01, 0x7F36, 0x7FFE},
      {"ECB 64K shows 32K", {Basic::kExtended, 64, false}, 0x1E01, 0x7F36, 0x7FFE},
      {"ECB 16K", {Basic::kExtended, 16, false}, 0x1E01, 0x3F36, 0x3FFE},
      {"DB 32K", {Basic::kDisk, 32, false}, 0x2601, 0x7F36, 0x7FFE},
      {"DB 16K", {Basic::kDisk, 16, false}, 0x2601, 0x3F36, 0x3FFE},
      {"CB 16K", {Basic::kColor, 16, false}, 0x0601, 0x3F36, 0x3FFE},
      {"CoCo 3", {Basic::kExtended, 128, true}, 0x1E01, 0x7F37, 0x7FFF},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.machine);
    Ram ram{};
    // Fills the RAM with a value that is neither 0 nor one of the expected bytes, so a pointer or
    // zero byte that SetUpBasic leaves unwritten shows up.
    ram.fill(0x55);
    SetUpBasic(ram, layout.kind);
    EXPECT_EQ(Word(ram, kTxttab), layout.txttab);
    for (std::uint16_t pointer : {kVartab, kArytab, kAryend}) {
      // An empty program is just its two closing zeros, so variables, arrays and the end of arrays
      // all begin 2 bytes after TXTTAB: $1E03 for $1E01.
      EXPECT_EQ(Word(ram, pointer), layout.txttab + 2);
    }
    // FRETOP lies 200 bytes of string space below MEMSIZ: $7FFE - $C8 = $7F36. On the CoCo 3 both
    // are one higher.
    EXPECT_EQ(Word(ram, kFretop), layout.fretop);
    EXPECT_EQ(Word(ram, kMemsiz), layout.memsiz);
    EXPECT_EQ(Word(ram, kStrtab), layout.memsiz);
    EXPECT_EQ(Word(ram, kTopram), layout.memsiz);
    // The address EXEC uses before a program has set one. EndsWithTheReasonNamed jumps there and
    // gets ?FC ERROR.
    EXPECT_EQ(Word(ram, kExecjp), 0xB44A);
    // BASIC's text pointer starts on the byte before the program, and that byte must be 0, as the
    // next check wants, since a 0 is what stands before a line.
    EXPECT_EQ(Word(ram, kCharad), layout.txttab - 1);
    EXPECT_EQ(ram[layout.txttab - 1], 0);
    EXPECT_EQ(Word(ram, layout.txttab), 0);
    EXPECT_EQ(Word(ram, kTemppt), 0x01A9);
  }
}

// Runs `code` (a segment at 0x3000, exec there) on a machine with no wire.
struct Ran {
  RunOutcome outcome;
  // A copy made after the run: the machine itself is local to RunCode and gone when the test looks
  // at the memory.
  Ram ram;
  std::string trace;
};
Ran RunCode(const std::string& code, MachineSettings settings = {},
            const std::function<void(Ram&)>& prepare = {}) {
  // Gives a test that names no limit one second of machine time, so that code which loops by
  // mistake still comes back.
  if (!settings.max_seconds) settings.max_seconds = 1;
  Machine machine(settings);
  MachineCode program;
  program.segments.push_back({0x3000, std::vector<std::uint8_t>(code.begin(), code.end())});
  program.exec = 0x3000;
  machine.Load(program);
  // Runs after the load and before the start, so prepare can set up a BASIC program or pointers
  // that the code then finds.
  if (prepare) prepare(machine.bus().ram());
  Ran ran;
  std::ostringstream trace;
  // $3000 is the start; -1 stands where the wire's descriptor would be. The trace is written for
  // each run, though few tests read it.
  ran.outcome = machine.Run(0x3000, -1, &trace);
  ran.trace = trace.str();
  ran.ram = machine.bus().ram();
  return ran;
}

TEST(MachineRun, StartsAsExecAndEndsAtTheReturnToBasic) {
  const Ran ran = RunCode(Bytes({0x86, 0x4F, 0x39}));  // LDA #$4F (2), RTS (5)
  EXPECT_EQ(ran.trace,
            "3000: 86 4F          LDA #$4F                   2            2\n"
            "3002: 39             RTS                        5            7\n");
  EXPECT_EQ(ran.outcome.ending, Ending::kBackInBasic);
  // X holds the exec address, as it does after BASIC's EXEC. S starts at FRETOP, $7F36, less the
  // one byte pushed before the call, and is back at $7F35 once RTS has taken the return address.
  // The cycles are 2 for LDA and 5 for RTS.
  EXPECT_EQ(RegistersLine(ran.outcome.registers, ran.outcome.cycles),
            "A=4F B=00 X=3000 Y=0000 U=0000 S=7F35 DP=00 CC=00 PC=ADC4 cycles=7");
  // Running code also makes its address the one that a later EXEC without an address would use.
  EXPECT_EQ(Word(ran.ram, kExecjp), 0x3000);
  EXPECT_EQ(ran.ram[0x7F35], 0) << "the byte the variable clear pushes";
}

TEST(MachineRun, GreetsThroughChroutAndTakesTheTypedKeyThroughPolcat) {
  MachineSettings settings;
  // One key is enough: greet asks POLCAT until it gets one. The default machine has 32K, hence the
  // $8000 limit below.
  settings.typed_keys = ParseTypedKeys("Y");
  Machine machine(settings);
  const MachineCode code = ParseMachineCode(coco::testing::ProgramFile("greet.lst"), 0x8000);
  machine.Load(code);
  const RunOutcome outcome = machine.Run(code.exec, -1, nullptr);
  EXPECT_EQ(outcome.ending, Ending::kBackInBasic) << outcome.message;
  const std::vector<std::string> rows = ScreenRows(machine.bus().ram());
  EXPECT_EQ(rows[0], "HELLO FROM 6809                 ");
  EXPECT_EQ(rows[1], "Y                               ");
  EXPECT_EQ(machine.bus().ram()[0x3F00], 'Y');
  // The screen begins at $0400 with 32 columns, so the second row is at $0420 and the place after
  // the Y at $0421.
  EXPECT_EQ(Word(machine.bus().ram(), kCursorPointer), 0x0421);
}

TEST(MachineRun, EndsWithTheReasonNamed) {
  struct Case {
    const char* what;
    std::string code;
    Ending ending;
    const char* message;
  };
  // The endings tell the causes apart: what cocosim cannot carry out is kStopped, a bad opcode has
  // an ending of its own, and a jump to $AC73 is a proper return. In the undefined opcode case a
  // NOP comes first, so the message must name the opcode's own address, $3001.
  const Case cases[] = {
      {"a ROM routine with no stand-in", Bytes({0xAD, 0x9F, 0xA0, 0x04}),  // JSR [$A004]
       Ending::kStopped,
       "the program called $A77C in ROM (CSRDON), which cocosim does not stand in"},
      {"ROM space with no routine", Bytes({0x7E, 0xC0, 0x00}),  // JMP $C000
       Ending::kStopped, "called $C000 in ROM, which"},
      {"missing RAM on a 16K machine", Bytes({0x7E, 0x50, 0x00}), Ending::kStopped,
       "ran into $5000, where there is no RAM"},
      {"an undefined opcode", Bytes({0x12, 0x01}), Ending::kUndefinedOpcode,
       "undefined opcode $01 at $3001"},
      {"EXEC's default", Bytes({0x7E, 0xB4, 0x4A}), Ending::kStopped, "?FC ERROR"},
      {"the time limit", Bytes({0x20, 0xFE}), Ending::kTimeLimit, "--max-seconds"},
      {"SWI with BASIC's vector", Bytes({0x3F}), Ending::kStopped,
       "SWI taken through BASIC's jump at $0106"},
      {"back to OK", Bytes({0x7E, 0xAC, 0x73}), Ending::kBackInBasic, "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineSettings settings;
    // 16K puts $5000 outside the RAM for that case; the others use nothing above $3FFF except ROM
    // space.
    settings.kind.ram_kb = 16;
    // A hundredth of a second is plenty for the short programs and keeps the endless BRA from
    // taking long.
    settings.max_seconds = 0.01;
    const Ran ran = RunCode(c.code, settings);
    EXPECT_EQ(ran.outcome.ending, c.ending);
    EXPECT_NE(ran.outcome.message.find(c.message), std::string::npos) << ran.outcome.message;
  }
}

TEST(MachineMemoryMap, UpperRamOfA64kMachineShowsOnlyInTheAllRamMap) {
  // STA $FFDF, LDA #$5A, STA $9000, LDA $9000, STA $3F00, STA $FFDE,
  // LDA $9000, STA $3F01, RTS
  const std::string code =
      Bytes({0xB7, 0xFF, 0xDF, 0x86, 0x5A, 0xB7, 0x90, 0x00, 0xB6, 0x90, 0x00, 0xB7,
             0x3F, 0x00, 0xB7, 0xFF, 0xDE, 0xB6, 0x90, 0x00, 0xB7, 0x3F, 0x01, 0x39});
  for (int ram_kb : {32, 64}) {
    SCOPED_TRACE(ram_kb);
    MachineSettings settings;
    settings.kind.ram_kb = ram_kb;
    const Ran ran = RunCode(code, settings);
    EXPECT_EQ(ran.outcome.ending, Ending::kBackInBasic) << ran.outcome.message;
    // With 64K the store to $9000 landed in upper RAM and is read back. With 32K there is nothing
    // to store into, and the read gives $FF.
    EXPECT_EQ(ran.ram[0x3F00], ram_kb == 64 ? 0x5A : 0xFF);
    // After the store to $FFDE the same address shows $FF on both machines, so the $5A in upper
    // RAM must not shine through.
    EXPECT_EQ(ran.ram[0x3F01], 0xFF) << "ROM space again";
  }
}

TEST(MachineMemoryMap, TheResetVectorTellsACoco3FromACoco1Or2) {
  // LDD $FFFE, STD $3F00, RTS
  const std::string code = Bytes({0xFC, 0xFF, 0xFE, 0xFD, 0x3F, 0x00, 0x39});
  for (bool coco3 : {false, true}) {
    SCOPED_TRACE(coco3);
    MachineSettings settings;
    settings.kind.coco3 = coco3;
    const Ran ran = RunCode(code, settings);
    EXPECT_EQ(ran.outcome.ending, Ending::kBackInBasic) << ran.outcome.message;
    // STD puts the high byte at $3F00, so it is shifted up 8 bits before the low one is joined to
    // it. A program that reads this word can choose its code for the machine.
    EXPECT_EQ(ran.ram[0x3F00] << 8 | ran.ram[0x3F01], coco3 ? 0x8C1B : 0xA027);
  }
}

// A CoCo 3's BASIC runs in RAM at $8000-$FEFF: a program that writes there
// is stopped at the write; on a CoCo 1 or 2 the same write goes nowhere.
TEST(MachineMemoryMap, ACoco3StopsAProgramThatWritesOverItsBasic) {
  // STA $FEFF, RTS
  const std::string code = Bytes({0xB7, 0xFE, 0xFF, 0x39});
  // $FEFF is the last address of that range, so the case also checks its upper end. The store is
  // the first instruction; on a CoCo 3 the RTS behind it is not reached.
  for (bool coco3 : {false, true}) {
    SCOPED_TRACE(coco3);
    MachineSettings settings;
    settings.kind.coco3 = coco3;
    const Ran ran = RunCode(code, settings);
    if (coco3) {
      EXPECT_EQ(ran.outcome.ending, Ending::kStopped);
      EXPECT_NE(ran.outcome.message.find("wrote $FEFF"), std::string::npos) << ran.outcome.message;
    } else {
      EXPECT_EQ(ran.outcome.ending, Ending::kBackInBasic) << ran.outcome.message;
    }
  }
}

TEST(MachineMemoryMap, ARomImageRunsWhereItLiesAndHidesTheStandIns) {
  MachineSettings settings;
  // At $C000: LDA #$41, RTS. At $A000 a vector table of its own: POLCAT at $C000.
  settings.roms.push_back({0xC000, {0x86, 0x41, 0x39}});
  settings.roms.push_back({0xA000, {0xC0, 0x00}});
  // JSR [$A000], STA $3F00, RTS
  const Ran ran = RunCode(Bytes({0xAD, 0x9F, 0xA0, 0x00, 0xB7, 0x3F, 0x00, 0x39}), settings);
  EXPECT_EQ(ran.outcome.ending, Ending::kBackInBasic) << ran.outcome.message;
  EXPECT_EQ(ran.ram[0x3F00], 0x41);
  EXPECT_EQ(ran.outcome.cycles, 12u + 2 + 5 + 5 + 5);
}

TEST(MachineRun, TheSpeedPokeDoublesTheCyclesOfASecond) {
  MachineSettings settings;
  settings.max_seconds = 0.1;
  const Ran slow = RunCode(Bytes({0xB7, 0xFF, 0xD8, 0x20, 0xFE}), settings);  // STA $FFD8
  const Ran fast = RunCode(Bytes({0xB7, 0xFF, 0xD9, 0x20, 0xFE}), settings);  // STA $FFD9
  // 0.1 seconds at 894,886 Hz are 89,489 cycles. The limit is noticed between instructions, so a
  // few cycles more or less are allowed.
  EXPECT_NEAR(static_cast<double>(slow.outcome.cycles), 89489, 5);
  // The STA itself still runs at the slow clock: its 5 cycles take 5 / 894886 of a second, and
  // only the time left is counted at 1,789,772 Hz.
  EXPECT_NEAR(static_cast<double>(fast.outcome.cycles), 5 + (0.1 - 5 / 894886.0) * 1789772, 5);
  settings.clock_hz = kFastClockHz;
  // Without a poke the setting alone must make the machine fast from the first cycle, which gives
  // 0.1 * 1,789,772 = 178,977.
  const Ran started_fast = RunCode(Bytes({0x20, 0xFE}), settings);
  EXPECT_NEAR(static_cast<double>(started_fast.outcome.cycles), 178977, 5);
}

TEST(MachineRun, BasicsSixtyHertzInterruptIsServedAndReturnsFromWithNoStorm) {
  // ANDCC #$EF, then a loop that counts in X: the IRQ comes 60 times a
  // second and BASIC's handler acknowledges it.
  MachineSettings settings;
  settings.max_seconds = 0.1;
  const Ran ran = RunCode(Bytes({0x1C, 0xEF, 0x30, 0x01, 0x20, 0xFC}), settings);
  EXPECT_EQ(ran.outcome.ending, Ending::kTimeLimit) << ran.outcome.message;
  // X starts at the exec address. LEAX 1,X (5) + BRA (3): 8 cycles a count
  // in the 89,489 cycles, less the ANDCC (3) and five interrupts (one every
  // 14,934 cycles) of 19 cycles to enter and 85 to serve and return.
  const double counts = ran.outcome.registers.x - 0x3000;
  // This comes to 11,120.75 counts, so X ends near $5B70 and does not wrap past $FFFF. An
  // interrupt that was not acknowledged would come again after each return and leave the count far
  // lower.
  EXPECT_NEAR(counts, (89489 - 3 - 5 * (19 + 85)) / 8.0, 1.5);
}

TEST(MachineRun, BreakIsHeldInTheKeyboardMatrixWhileItIsTheNextKey) {
  // LDA #$FB, STA $FF02 (strobe column 2), LDA $FF00, STA $3F00, RTS
  const std::string code =
      Bytes({0x86, 0xFB, 0xB7, 0xFF, 0x02, 0xB6, 0xFF, 0x00, 0xB7, 0x3F, 0x00, 0x39});
  MachineSettings settings;
  // With column 2 strobed and no key down, bit 6 of $FF00 reads high. BREAK sits where that column
  // meets row 6 and pulls the bit low in the second run.
  EXPECT_EQ(RunCode(code, settings).ram[0x3F00] & 0x40, 0x40);
  settings.typed_keys = ParseTypedKeys("\\b");
  // The code does not call POLCAT, so the BREAK stays the next key; it has to be seen in the
  // matrix for programs that look there themselves.
  EXPECT_EQ(RunCode(code, settings).ram[0x3F00] & 0x40, 0);
}

TEST(MachineRun, LeavesBasicAsCloadDoesWithVariableClearRelinkAndOk) {
  // JSR $AD21, JSR $ACEF, JMP $AC73 after a two-line program was put at
  // TXTTAB with links that are anything but 0.
  const std::string code = Bytes({0xBD, 0xAD, 0x21, 0xBD, 0xAC, 0xEF, 0x7E, 0xAC, 0x73});
  // From $1E01 the first line takes 6 bytes and the second 7, so the second starts at $1E07 and
  // the closing zeros at $1E0E. With those two the program ends before $1E10.
  const std::string program = Bytes({0x11, 0x11, 0x00, 0x0A, 0x80, 0x00,        // 10 <token>
                                     0x22, 0x22, 0x00, 0x14, 0x41, 0x42, 0x00,  // 20 AB
                                     0x00, 0x00});
  const Ran ran = RunCode(code, {}, [&](Ram& ram) {
    std::copy(program.begin(), program.end(), ram.begin() + 0x1E01);
    // VARTAB is set by whoever loads a program, and the variable clear takes it as given: ARYTAB
    // and ARYEND must come out equal to it.
    SetWord(ram, kVartab, 0x1E01 + program.size());
    // This value and the OLDPTR below are deliberately not what is expected afterwards, so the
    // checks pass only if the clear has written them.
    SetWord(ram, kArytab, 0x1234);
    SetWord(ram, kOldptr, 0x1E05);
  });
  EXPECT_EQ(ran.outcome.ending, Ending::kBackInBasic) << ran.outcome.message;
  EXPECT_EQ(Word(ran.ram, 0x1E01), 0x1E07);
  EXPECT_EQ(Word(ran.ram, 0x1E07), 0x1E0E);
  EXPECT_EQ(Word(ran.ram, 0x1E0E), 0);
  EXPECT_EQ(Word(ran.ram, kArytab), 0x1E10);
  EXPECT_EQ(Word(ran.ram, kAryend), 0x1E10);
  EXPECT_EQ(Word(ran.ram, kOldptr), 0);
  // The stack is back at its starting depth although the code left by a jump and not by RTS.
  EXPECT_EQ(ran.outcome.registers.s, 0x7F35);
  EXPECT_EQ(ScreenRows(ran.ram)[0].substr(0, 3), "OK ");
}

TEST(MachineScreen, WritesAsBasicsDriverDoes) {
  Ram ram{};
  ScreenClear(ram);
  // The backspace takes back the 1, so x lands in its place at $0402; stored as $18 it is lower
  // case like the b. The return then moves the cursor to the second row, $0420.
  for (char c : std::string("Ab1\bx\r")) ScreenPut(ram, static_cast<std::uint8_t>(c));
  EXPECT_EQ(ram[0x0400], 0x41);
  EXPECT_EQ(ram[0x0401], 0x02) << "lower case is inverse upper case";
  EXPECT_EQ(ram[0x0402], 0x18);
  EXPECT_EQ(ScreenRows(ram)[0], "Abx" + std::string(29, ' '));
  EXPECT_EQ(Word(ram, kCursorPointer), 0x0420);
  // The cursor is in row 1, so 14 returns bring it to row 15 and the fifteenth scrolls the screen
  // once. That moves the first row with its text off the top.
  for (int row = 0; row < 15; ++row) ScreenPut(ram, '\r');
  ScreenPut(ram, 'Z');
  EXPECT_EQ(ScreenRows(ram)[0], std::string(32, ' ')) << "scrolled up one row";
  EXPECT_EQ(ScreenRows(ram)[15].substr(0, 2), "Z ");
}

TEST(MachineKeys, EscapesAndTheirErrors) {
  EXPECT_EQ(ParseTypedKeys("RUN\\r\\b\\\\\\x41"), std::string("RUN\r\x03\\A"));
  for (const char* bad : {"\\", "\\q", "\\x4", "\\xZZ"}) {
    EXPECT_THROW(ParseTypedKeys(bad), std::invalid_argument) << bad;
  }
  TypedKeys keys(ParseTypedKeys("A\\b"));
  EXPECT_EQ(keys.Take(0), 'A');
  // A 0 bit in the first argument strobes a column: $FB strobes column 2. With no key down the
  // rows read $7F, and BREAK clears bit 6, leaving $3F.
  EXPECT_EQ(keys.RowsSeen(0xFB, 0), 0x3F) << "BREAK down: row 6 low";
  EXPECT_EQ(keys.RowsSeen(0xFE, 0), 0x7F) << "another column";
  EXPECT_EQ(keys.RowsSeen(0xFB, 0.2), 0x7F) << "released after a tenth of a second";
  // The BREAK was used up by being seen in the matrix and released, so it is not handed out once
  // more as a character.
  EXPECT_EQ(keys.Take(0.2), 0);
}

// A clock that moves only when a test sets it or the pacer sleeps, so the pacer's arithmetic can
// be checked exactly and without waiting.
class FakeRealTime : public RealTime {
 public:
  double Now() override { return now; }
  void SleepUntil(double time) override {
    slept_until = time;
    // Jumps to the time asked for, but not backwards when that time has already passed.
    now = std::max(now, time);
  }
  // Starts away from 0, so a pacer that mistook machine time for host time would ask for 0.010 and
  // not for 100.010.
  double now = 100;
  double slept_until = 0;
};

TEST(MachinePacer, SleepsWhenAheadAndRemembersHowFarItFellBehind) {
  FakeRealTime clock;
  Pacer pacer(clock);
  pacer.KeepUp(0.010);
  EXPECT_DOUBLE_EQ(clock.slept_until, 100.010);
  clock.now = 100.050;  // the host was slow
  // Reset so that a value of 0 afterwards proves that no sleep was asked for.
  clock.slept_until = 0;
  pacer.KeepUp(0.020);
  EXPECT_DOUBLE_EQ(clock.slept_until, 0) << "no sleep while behind";
  // Machine time 0.020 belongs to host time 100.020, and the clock already shows 100.050: 0.030
  // behind.
  EXPECT_NEAR(pacer.max_behind(), 0.030, 1e-9);
  pacer.KeepUp(0.060);
  // The pacer keeps to its first starting point: 0.060 still means 100.060, so the time lost is
  // made up and not added to what follows. The largest lag stays on record.
  EXPECT_DOUBLE_EQ(clock.slept_until, 100.060);
  EXPECT_NEAR(pacer.max_behind(), 0.030, 1e-9);
}

TEST(MachineReport, TheFormsScriptsRead) {
  m6809::Registers r;
  // The registers not set here print as zeros, which also shows that each field keeps its fixed
  // width.
  r.a = 0x4F, r.x = 0x1234, r.s = 0x7F36, r.cc = 0x84, r.pc = 0xB44A;
  EXPECT_EQ(RegistersLine(r, 123456),
            "A=4F B=00 X=1234 Y=0000 U=0000 S=7F36 DP=00 CC=84 PC=B44A cycles=123456");
  // Memory whose content is the low byte of its own address, so a row that begins at the wrong
  // place shows it at once.
  const auto peek = [](std::uint16_t a) { return static_cast<std::uint8_t>(a & 0xFF); };
  const std::vector<std::string> lines = DumpLines(peek, ParseDump("2FFE:0x14"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2FFE: FE FF 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D");
  // 0x14 is 20 bytes: 16 fill the first row and 4 remain. Rows count from the asked address and
  // are not aligned, so the second starts at $2FFE + $10 = $300E.
  EXPECT_EQ(lines[1], "300E: 0E 0F 10 11");
  EXPECT_EQ(ParseDump("$3000:16").length, 16u);
  // Refused are a missing length, a length of 0, an address that is not hex, a length beyond the
  // 65,536 addresses there are, and an address of more than 16 bits.
  for (const char* bad : {"3000", "3000:0", "XYZ:1", "3000:65537", "10000:1"}) {
    EXPECT_THROW(ParseDump(bad), std::invalid_argument) << bad;
  }
}

TEST(MachineListings, EveryInstructionDisassemblesToItsListingText) {
  for (const char* name : {"bitbang57600.lst", "bitbang57600_slow.lst", "greet.lst"}) {
    SCOPED_TRACE(name);
    const m6809::Listing listing = m6809::ParseListing(coco::testing::ListingText(name));
    // An empty list means no line differed. Comparing with an empty vector makes a failure print
    // the lines that did.
    EXPECT_EQ(m6809::CheckDisassembly(listing), std::vector<std::string>{});
    const auto instructions = std::count_if(
        listing.lines.begin(), listing.lines.end(), [](const m6809::ListingLine& line) {
          // FCB lines are data, so they are left out of the count of instructions.
          return !line.instruction.empty() && line.instruction.rfind("FCB", 0) != 0;
        });
    // Guards against a listing that parsed to next to nothing: it would have no differences either
    // and pass the check above.
    EXPECT_GE(instructions, 10);
  }
}

TEST(MachineCommandLine, MachineOptionsReachTheMachine) {
  const ProgramOptions run =
      ParseCommandLine({"--run",         "P.BIN",          "--ram",       "16",
                        "--basic",       "disk",           "--clock",     "1789772",
                        "--type",        "A\\r",           "--dump",      "3000:0x20",
                        "--dump",        "400:512",        "--registers", "--screen",
                        "--trace",       "--max-seconds",  "2.5",         "--wire-baud",
                        "115200",        "--wire-latency", "16",          "--rom",
                        "disk.rom@C000", "/dev/ttyUSB0"});
  EXPECT_EQ(run.mode, Mode::kRun);
  EXPECT_EQ(run.run_file, "P.BIN");
  EXPECT_EQ(run.device, "/dev/ttyUSB0");
  EXPECT_EQ(run.machine.kind.ram_kb, 16);
  EXPECT_EQ(run.machine.kind.basic, Basic::kDisk);
  EXPECT_EQ(run.machine.clock_hz, kFastClockHz);
  EXPECT_EQ(run.machine.typed_keys, "A\r");
  ASSERT_EQ(run.report.dumps.size(), 2u);
  // The address of a dump is read as hex even without a prefix, 400 as $0400, while its length is
  // decimal unless it has 0x, as in the first dump.
  EXPECT_EQ(run.report.dumps[1].address, 0x0400);
  EXPECT_EQ(run.report.dumps[1].length, 512u);
  EXPECT_TRUE(run.report.registers && run.report.screen && run.report.trace);
  EXPECT_EQ(run.machine.max_seconds, 2.5);
  EXPECT_EQ(run.machine.wire_baud, 115200);
  // The option is in milliseconds and the setting in seconds.
  EXPECT_DOUBLE_EQ(run.machine.wire_latency_seconds, 0.016);
  ASSERT_EQ(run.roms.size(), 1u);
  EXPECT_EQ(run.roms[0].path, "disk.rom");
  EXPECT_EQ(run.roms[0].address, 0xC000);

  const ProgramOptions exec = ParseCommandLine({"--exec", "GAME", "--poke", "7", "--pty", "L"});
  EXPECT_EQ(exec.mode, Mode::kExec);
  EXPECT_EQ(exec.exec_name, "GAME");
  EXPECT_EQ(exec.pty_link, "L");
  // The DLOAD rate follows from the poked value: 76.6 + 16 * 7 = 188.6 cycles a bit at 894,886 Hz,
  // about 4745 bits per second.
  EXPECT_NEAR(exec.dload.bits_per_second, 894886 / (76.6 + 16 * 7), 1e-6);
  // --at-ok alone is a machine with nothing loaded; with --run it loads first.
  const ProgramOptions at_ok = ParseCommandLine({"--at-ok", "--type", "RUN\\r", "/dev/ttyS0"});
  EXPECT_EQ(at_ok.mode, Mode::kAtOk);
  EXPECT_TRUE(at_ok.at_ok);
  EXPECT_EQ(at_ok.device, "/dev/ttyS0");
  EXPECT_EQ(at_ok.machine.typed_keys, "RUN\r");
  const ProgramOptions loaded = ParseCommandLine({"--run", "P.BIN", "--at-ok"});
  EXPECT_EQ(loaded.mode, Mode::kRun);
  EXPECT_TRUE(loaded.at_ok);
  const ProgramOptions plain = ParseCommandLine({"--run", "P.BIN"});
  // A machine run needs no device, since a program may use no wire; --exec does, because it has to
  // fetch its program over one, and is refused without it in WrongUsesSayWhat.
  EXPECT_EQ(plain.device, "");
  EXPECT_EQ(plain.machine.kind.ram_kb, 32);
  EXPECT_EQ(plain.machine.kind.basic, Basic::kExtended);
  EXPECT_EQ(plain.machine.clock_hz, kSlowClockHz);
  EXPECT_FALSE(plain.at_ok);
}

// The fault options aim at the machine's wire in a machine run, at the DLOAD
// exchange otherwise.
TEST(MachineCommandLine, FaultsGoToTheWireOfAMachineRun) {
  const std::vector<std::string> faults = {"--corrupt-byte", "fast-received:300",
                                           "--drop-byte",    "sent:4",
                                           "--delay-byte",   "fast-sent:2:60",
                                           "--drop",         "0.01",
                                           "--seed",         "9"};
  std::vector<std::string> args = {"--exec", "GAME", "--pty", "L"};
  args.insert(args.end(), faults.begin(), faults.end());
  const ProgramOptions exec = ParseCommandLine(args);
  // With --exec there are two exchanges, the loading and the program's own. The faults belong to
  // the second only, so the program under test arrives whole.
  EXPECT_TRUE(exec.dload.faults.empty()) << "the DLOADM goes clean";
  const WireFaultPlan& plan = exec.machine.faults;
  EXPECT_EQ(plan.seed, 9u);
  // Four options give five faults: --drop has a rate and no direction, so it becomes one fault for
  // each direction.
  ASSERT_EQ(plan.faults.size(), 5u);
  const auto aimed = [](const WireFault& f) {
    // Puts the fields in a tuple so that one comparison covers them all; -1 stands for a fault
    // with no byte index, which works by its rate.
    return std::tuple(f.kind, f.direction, f.byte_index.value_or(-1), f.fast_only, f.rate,
                      f.delay_seconds);
  };
  using enum WireFaultKind;
  using enum WireDirection;
  EXPECT_EQ(aimed(plan.faults[0]), std::tuple(kCorrupt, kFromPc, 300L, true, 0.0, 0.0));
  EXPECT_EQ(aimed(plan.faults[1]), std::tuple(kDrop, kToPc, 4L, false, 0.0, 0.0));
  EXPECT_EQ(aimed(plan.faults[2]), std::tuple(kDelay, kToPc, 2L, true, 0.0, 0.06));
  EXPECT_EQ(aimed(plan.faults[3]), std::tuple(kDrop, kToPc, -1L, false, 0.01, 0.0));
  EXPECT_EQ(aimed(plan.faults[4]), std::tuple(kDrop, kFromPc, -1L, false, 0.01, 0.0));

  std::vector<std::string> dload_args = {"--drop-byte", "block:1:3", "--corrupt", "0.1", "D", "N"};
  const ProgramOptions dload = ParseCommandLine(dload_args);
  EXPECT_TRUE(dload.machine.faults.faults.empty());
  // Three again from two options: the dropped byte, and --corrupt once for each direction.
  ASSERT_EQ(dload.dload.faults.size(), 3u);
  EXPECT_EQ(dload.dload.faults[0].byte_index, ParseByteTarget("block:1:3").second);
}

TEST(MachineCommandLine, WrongUsesSayWhat) {
  // The last cases show that byte targets belong to a mode: block:1:3 is a place in a DLOAD
  // exchange and is refused with --run, while fast-sent:3 is known only in a machine run.
  const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
      {{"--screen", "/dev/ttyS0", "GAME"}, "--screen goes with --run or --exec"},
      {{"--run", "A", "--exec", "B", "--pty", "L"}, "only one of --run and --exec"},
      {{"--run", "A", "/dev/ttyS0", "GAME"}, "--run takes no NAME"},
      {{"--exec", "GAME"}, "--exec: no DEVICE given"},
      {{"--exec", "TOOLONGNAME", "/dev/ttyS0"}, "NAME must be 1 to 8 bytes"},
      {{"--run", "A", "--ram", "24"}, "--ram: 16, 32 or 64"},
      {{"--run", "A", "--clock", "2000000"}, "--clock: 894886 or 1789772"},
      {{"--run", "A", "--basic", "super"}, "--basic: color, extended or disk"},
      {{"--run", "A", "--coco3", "--ram", "16"}, "--coco3"},
      {{"--run", "A", "--rom", "x.rom@1000"}, "ROM space is $8000-$FEFF"},
      {{"--run", "A", "--rom", "x.rom"}, "--rom wants FILE@ADDRESS"},
      {{"--run", "A", "--type", "\\q"}, "--type: unknown escape"},
      {{"--run", "A", "--dump", "3000"}, "--dump 3000: expected ADDRESS:LENGTH"},
      {{"--at-ok", "/dev/ttyS0", "GAME"}, "--at-ok takes no NAME"},
      {{"--at-ok", "--basic", "color", "--coco3"}, "--coco3: a CoCo 3 has Extended Color BASIC"},
      {{"--run", "A", "--drop-byte", "block:1:3"}, "with --run or --exec, sent:N, received:N"},
      {{"--run", "A", "--drop-byte", "fast-sent:x"}, "byte fast-sent:x: not a number"},
      {{"--drop-byte", "fast-sent:3", "D", "N"}, "unknown byte 'fast-sent:3'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    try {
      ParseCommandLine(args);
      // Reached only when the command line was accepted. The catch takes UsageError alone, so an
      // exception of another type fails the test too.
      ADD_FAILURE() << "taken";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace cocosim::machine
