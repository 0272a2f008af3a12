// The block phase of a transfer: the CoCo asks for each 128-byte block by
// number, and gets a block packet, a repeat of the last one, a NAK, or at the
// end of the data the end-of-file packet.
//
// How this works: SendBlocks waits (60 s, so the CoCo's own retries always
// find it listening) for a request byte, shows it after "file req = ", echoes
// a block request and reads the block-number packet under the same time-out
// counted from the request byte; a request byte inside that packet is the
// CoCo's retry and starts the packet again. The expected block gets the next
// piece of the data from one read of at most 128 bytes; any other number gets
// the last packet again (nothing before the first). ASCII data is cut at its
// first 0x00 and ends in CR; in a host text file a line feed that does not
// follow a CR goes out as CR, because the CoCo ends lines only at CR (a LIST
// text goes out exactly as made). The line mark is 206 while a request is
// awaited, 207 from its arrival, 208 after each block-number byte and 299
// once the end-of-file packet went out. Block numbers are two 7-bit halves,
// so at most 16,384 blocks, the end-of-file packet's one included, can be
// asked for: kMostDataBytes is the most data a transfer can carry. Row 21
// shows how far along the data is (progress_bar.h).
//
//   BlockPacket(data, format)    0xC8, length, data and blanks, checksum
//   EndOfFilePacket()            0xC8 and 130 bytes 0x00
//   LineEndsForCoco              lone LFs as CR, across block boundaries
//   SendBlocks(data, fmt, at)    the whole phase; how it ended
//   BeepAtTransferEnd()          the two beeps of a completed transfer, which
//                                its caller sounds once the end is recorded:
//                                they take most of a second, and are no part
//                                of the transfer's own time
//   ShowTimedOut()               "Timed out waiting for response" at row 16,
//                                column 10 (also for a name packet)
//   AnswerRepeatedEndRequest(b)  a late request for the end block, while
//                                idle: echo, then the block number, awaited
//                                only briefly (the CoCo sends it at once),
//                                and the end-of-file packet again; a file
//                                request in its place is a new DLOAD
//
// The transfer-succeeded flag is set at the end-of-file packet and cleared
// at any other end. Failures of the serial line and of the host file are
// numbered errors, each in its own step.
#pragma once

#include <cstdint>

#include "downloader/screen_places.h"
#include "downloader/timed_receive.h"
#include "services/text.h"

namespace coco {

constexpr long kBlockSize = 128;
constexpr long kPacketSize = 131;
constexpr long kMostBlocks = 128 * 128;
constexpr std::int64_t kMostDataBytes = (kMostBlocks - 1) * kBlockSize;
// How long a late request for the end block waits for its block number.
constexpr long kLateBlockNumberTimeOut = 2;

enum class FileFormat : unsigned char { kBinary = 0x00, kAscii = 0xFF };

// Where the bytes of a transfer come from: the host file, or a text made
// from it. The position counts bytes already taken.
class BlockData {
 public:
  virtual ~BlockData() = default;
  virtual std::int64_t Position() = 0;
  virtual std::int64_t Length() = 0;
  // Up to `count` bytes from the position on; fewer near the end.
  virtual Text Read(long count) = 0;
  virtual void SkipToEnd() = 0;
  // At a time-out or an abort: the host file is closed.
  virtual void Close() = 0;
  // True for a host text file, whose lone LFs go out as CR.
  virtual bool MendLineEnds() const { return true; }
};

struct TransferPlaces {
  ScreenPlace requested_block;  // row 16, column 32
  ScreenPlace sent_block;       // row 16, column 65
  ScreenPlace end_time;         // row 23, column 34
};

enum class TransferEnd {
  kCompleted,       // the end-of-file packet went out
  kTimedOut,        // silence for the block-phase time-out
  kAborted,         // the abort byte in place of a request
  kNewFileRequest,  // the CoCo started a new DLOAD: 0x8A in place of a request
};

struct TransferResult {
  TransferEnd end = TransferEnd::kTimedOut;
  long end_block = 0;  // the block answered with the end-of-file packet
  // For the record of the transfer: data blocks and bytes sent, last
  // packets sent again, NAKs for damaged block-number packets.
  long long bytes = 0;
  long repeats = 0;
  long naks = 0;
};

// Turns each LF that does not follow a CR into a CR; remembers the last
// byte, so a CR at the end of one block keeps the LF that starts the next.
class LineEndsForCoco {
 public:
  void Convert(Text& bytes);

 private:
  bool after_carriage_return_ = false;
};

// `data` holds 1 to 128 meaningful bytes; an ASCII block shorter than 128
// that does not end in CR gets one.
Text BlockPacket(const Text& data, FileFormat format);
Text EndOfFilePacket();

TransferResult SendBlocks(BlockData& data, FileFormat format, const TransferPlaces& places);

// The CoCo asks again for the end block when the end-of-file packet reached
// it damaged. Called with the block-request byte taken while idle.
enum class LateRequestEnd {
  kAnswered,        // the end-of-file packet again, a NAK, or nothing
  kNewFileRequest,  // 0x8A in place of the block number: a new DLOAD
};
LateRequestEnd AnswerRepeatedEndRequest(long end_block);

void BeepAtTransferEnd();
void ShowTimedOut();

}  // namespace coco
