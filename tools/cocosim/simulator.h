// cocosim's engine: the CoCo side of DLOAD, as the CoCo's ROM plays it.
//
// How this works: Dload() runs one DLOAD over a descriptor (a pty master or
// a real serial port): the file request 0x8A, the name packet right after its
// echo, the file reply, then block requests 0x97 with their block-number
// packets right after each echo, until a block of length 0. Every reply must
// start with 0xC8 and carry a right checksum; any failure (no echo, a wrong
// echo, another first byte such as the NAK 0xDE, a bad checksum, a byte
// missing for the byte time-out) starts that exchange again from its request
// byte with the same block number, up to five tries in all, after which the
// abort byte 0xBC goes out and the result is an I/O error. A file type 0xFF
// in the reply means "not found" (no retry). Every block carries 128 data
// bytes whatever its length byte says; only the first `length` are kept,
// and a length above 128 counts as a damaged block. The not-found reply may
// start with 0x00 instead of 0xC8 (hosts differ there).
//
// After a failure the CoCo ignores what is still coming in (the rest of a
// damaged reply) until the line has been quiet for a moment, so that rest is
// not taken for the echo of the next try.
//
// Pacing: with a rate, every byte sent takes 10 bit times on the wire and at
// least two bit times of idle line go before it; received bytes are taken no
// faster than the line could carry them.
//
// Faults are aimed at single bytes or drawn at a rate from a seed; see Fault.
//
//   Dload(fd, name, options)   one DLOAD of `name` (its first 8 bytes, padded
//                              with blanks); never throws for line trouble
//   OutcomeName(outcome)       "loaded", "not-found", "io-error", ...
//   ReportLine(result)         one line "name=... outcome=... type=.. ..."
//   Sent.../Received...()      where the bytes of an undisturbed DLOAD fall,
//                              to aim a single-byte fault at one of them
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cocosim {

constexpr unsigned char kFileRequest = 0x8A;
constexpr unsigned char kBlockRequest = 0x97;
constexpr unsigned char kAbort = 0xBC;
constexpr unsigned char kNak = 0xDE;
constexpr unsigned char kReply = 0xC8;

// The CoCo's ROM times each bit of DLOAD in software: 76.6 + 16 N cycles of
// its 894,886 Hz clock, N the DLOAD delay at address 230 (",1" sets 44, ",0"
// 176; POKE 230,19 gives 2400 baud, POKE 230,7 4800).
constexpr double kCocoClockHz = 894886;
constexpr double CocoBitRate(int dload_delay) {
  return kCocoClockHz / (76.6 + 16.0 * dload_delay);
}
constexpr int kDelay300 = 176;
constexpr int kDelay1200 = 44;
constexpr int kDelay2400 = 19;
constexpr int kDelay4800 = 7;
// The CoCo's real bit rates for its "1200" and "300": about 1146 and 309.
constexpr double kCocoRate1200 = CocoBitRate(kDelay1200);
constexpr double kCocoRate300 = CocoBitRate(kDelay300);

// Which bytes a fault hits. Bytes are counted per DLOAD from 0, separately
// for each direction: `sent` are the CoCo's bytes to the host, `received`
// the host's bytes as they reach the CoCo.
enum class Direction { kSent, kReceived };

enum class FaultKind {
  kCorrupt,  // the byte is changed on the line: xor 0x55 when aimed, random bits at a rate
  kDrop,     // the byte is lost on the line
  kDelay,    // the byte arrives `delay` late
};

struct Fault {
  FaultKind kind = FaultKind::kCorrupt;
  Direction direction = Direction::kSent;
  // A single byte: the n-th byte of that direction. With `rate` instead,
  // each byte of that direction is hit with that probability.
  std::optional<long> byte_index;
  double rate = 0;
  std::chrono::milliseconds delay{0};
};

struct Options {
  // Bits per second for pacing; 0 sends and reads as fast as the line goes.
  double bits_per_second = 0;
  // How long the CoCo waits for each byte it expects (the ROM: about 11 s).
  std::chrono::milliseconds byte_timeout{11000};
  int tries = 5;
  std::vector<Fault> faults;
  std::uint32_t seed = 1;
  // Send the abort byte in place of name byte `abort_in_name` (0..8).
  std::optional<int> abort_in_name;
  // Send the abort byte in place of the request for block `abort_at_block`.
  std::optional<long> abort_at_block;
  // Go silent (send nothing more, return kSilent) before block `silent_at_block`.
  std::optional<long> silent_at_block;
};

enum class Outcome {
  kLoaded,    // the end-of-file block arrived
  kNotFound,  // file type 0xFF
  kIoError,   // five failed tries of one exchange
  kAborted,   // the abort byte was sent on purpose
  kSilent,    // went silent on purpose
  kLineGone,  // the descriptor hung up
};

struct Result {
  std::string name;
  Outcome outcome = Outcome::kIoError;
  int file_type = -1;  // from the file reply, -1 before it
  int file_format = -1;
  std::string data;    // the bytes received, block lengths applied
  long blocks = 0;     // blocks received with a right checksum, the end block too
  long repeats = 0;    // exchanges tried again (any cause)
  long naks = 0;       // NAK bytes received in place of a reply
  double seconds = 0;  // from the file request to the end
};

// Byte indices of an undisturbed DLOAD (no fault before the aimed byte).
// Sent: 0x8A, the 9 name-packet bytes, then per block 0x97 and 3 bytes.
// Received: the echo, the 4-byte file reply, then per block the echo and
// the 131-byte packet.
constexpr long kSentFileRequest = 0;
constexpr long SentNameByte(int i) {
  return 1 + i;
}  // i = 8: the checksum
constexpr long SentBlockRequest(long block) {
  return 10 + 4 * block;
}
constexpr long SentBlockNumberByte(long block, int i) {
  return 11 + 4 * block + i;
}
constexpr long kReceivedFileRequestEcho = 0;
constexpr long ReceivedFileReplyByte(int i) {
  return 1 + i;
}
constexpr long ReceivedBlockEcho(long block) {
  return 5 + 132 * block;
}
constexpr long ReceivedBlockByte(long block, int i) {
  return 6 + 132 * block + i;
}

Result Dload(int fd, const std::string& name, const Options& options);

const char* OutcomeName(Outcome outcome);
std::string ReportLine(const Result& result);

}  // namespace cocosim
