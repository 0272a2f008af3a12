// The block phase: block requests, block packets, repeats and the end.
#include "downloader/block_transfer.h"

#include <optional>

#include "downloader/locations.h"
#include "downloader/progress_bar.h"
#include "downloader/state.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/serial/serial_line.h"

namespace coco {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr char kEndOfAsciiData = 0x00;
constexpr char kPadding = 0x20;
constexpr long kBlockNumberBytes = 3;
constexpr long kBlockNumberHighFactor = 128;

constexpr int kAwaitingRequest = 206;
constexpr int kRequestArrived = 207;
constexpr int kBlockNumberByteRead = 208;
constexpr int kEndOfFileSent = 299;

constexpr char kFileRequestCaption[] = "file req = ";
constexpr char kBytesCaption[] = "bytes =";
constexpr char kTimedOut[] = "Timed out waiting for response";
constexpr long kTimedOutBlanks = 30;
constexpr char kIoError[] = "I/O Error";

constexpr ScreenPlace kFileRequestPlace{18, 1};
constexpr ScreenPlace kBytesPlace{18, 20};
constexpr ScreenPlace kMessagePlace{16, 10};
constexpr ScreenPlace kIoErrorPlace{20, 10};

Text OneByte(unsigned char byte) {
  return Text(1, static_cast<char>(byte));
}

// The three bytes of a block-number packet.
struct BlockNumberPacket {
  Text bytes;
  bool checksum_right() const {
    return static_cast<unsigned char>(bytes[2]) == XorChecksum(bytes.substr(0, 2));
  }
  long number() const {
    return static_cast<unsigned char>(bytes[0]) * kBlockNumberHighFactor +
           static_cast<unsigned char>(bytes[1]);
  }
};

enum class PacketEnd { kComplete, kTimedOut, kFileRequest };

struct PacketRead {
  PacketEnd end = PacketEnd::kTimedOut;
  BlockNumberPacket packet;
};

// How a block-number packet is awaited: in the block phase, or late, after
// the end-of-file packet went out. Only late is a file request the start of
// a new DLOAD: in the block phase it may be a damaged packet byte, and the
// NAK that it gets lets the CoCo try again without losing the transfer.
struct PacketWait {
  long time_out;
  bool mark_lines;
  bool file_request_ends;
};
constexpr PacketWait kInTransfer{kBlockPhaseTimeOut, true, false};
constexpr PacketWait kAfterTransfer{kLateBlockNumberTimeOut, false, true};

// Block numbers and their checksums stay below 0x80, so a block-request
// byte inside the packet is the CoCo trying the request again (its echo was
// lost or damaged, or a byte of the packet was): it is echoed and the packet
// read afresh, instead of filling the packet with request bytes until the
// CoCo's tries run out.
PacketRead ReadBlockNumberPacket(StartMark mark, const PacketWait& wait) {
  PacketRead read;
  Text& bytes = read.packet.bytes;
  while (static_cast<long>(bytes.size()) < kBlockNumberBytes) {
    const std::optional<unsigned char> byte = ReadPacketByte(mark, wait.time_out);
    if (!byte) return {PacketEnd::kTimedOut, {}};
    if (*byte == kBlockRequest) {
      if (wait.mark_lines) SetLineMark(kRequestArrived);
      mark = TakeStartMark();
      WriteToCoco(location::kEchoRetriedBlockRequest, OneByte(kBlockRequest));
      bytes.clear();
      continue;
    }
    if (*byte == kFileRequest && wait.file_request_ends) return {PacketEnd::kFileRequest, {}};
    bytes.push_back(static_cast<char>(*byte));
    if (wait.mark_lines) SetLineMark(kBlockNumberByteRead);
  }
  read.end = PacketEnd::kComplete;
  return read;
}

// The bar's last state, drawn while the CoCo is slow to ask for a block.
class BarDrawing : public WaitChore {
 public:
  explicit BarDrawing(ProgressBar& bar) : bar_(bar) {}
  std::optional<MonoTime> DueAt() const override { return bar_.DrawDueAt(); }
  void Do() override { bar_.DrawIfDue(); }

 private:
  ProgressBar& bar_;
};

class BlockSender {
 public:
  BlockSender(BlockData& data, FileFormat format, const TransferPlaces& places)
      : data_(data), format_(format), places_(places) {}

  TransferResult Run() {
    progress_bar_.Start(
        Step(location::kMeasureBlockData, [&] { return data_.Length() - data_.Position(); }));
    for (;;) {
      SetLineMark(kAwaitingRequest);
      BarDrawing bar_drawing(progress_bar_);
      const std::optional<Response> response = WaitForResponse(kBlockPhaseTimeOut, &bar_drawing);
      if (!response) return TimedOut();
      SetLineMark(kRequestArrived);
      const auto request = static_cast<unsigned char>(response->bytes[0]);
      ShowRequestByte(request);
      if (request == kAbortByte) return Aborted();
      // The CoCo sends 0x8A only to start a DLOAD: it was reset, or lost
      // the file reply, and the user typed DLOAD again.
      if (request == kFileRequest) return Ended(TransferEnd::kNewFileRequest);
      if (request != kBlockRequest) continue;
      if (std::optional<TransferResult> end = AnswerBlockRequest(response->mark)) return *end;
    }
  }

 private:
  std::optional<TransferResult> AnswerBlockRequest(StartMark mark) {
    WriteToCoco(location::kEchoBlockRequest, OneByte(kBlockRequest));
    const PacketRead read = ReadBlockNumberPacket(mark, kInTransfer);
    if (read.end != PacketEnd::kComplete) return TimedOut();
    if (!read.packet.checksum_right()) {
      WriteToCoco(location::kNakBlockNumber, OneByte(kNakByte));
      ++naks_;
      return std::nullopt;
    }
    const long requested = read.packet.number();
    ShowNumberAt(places_.requested_block, requested);
    if (requested != expected_block_) {
      // A repeat of the block just sent; any other number gets the same.
      if (!last_packet_.empty()) {
        WriteToCoco(location::kRepeatLastPacket, last_packet_);
        ++repeats_;
      }
      return std::nullopt;
    }
    if (Exhausted()) return Completed();
    SendNextBlock();
    return std::nullopt;
  }

  bool Exhausted() {
    return Step(location::kCheckEndOfData, [&] { return data_.Position() >= data_.Length(); });
  }

  void SendNextBlock() {
    ShowNumberAt(places_.sent_block, expected_block_);
    Text bytes = Step(location::kReadBlockData, [&] { return data_.Read(kBlockSize); });
    if (format_ == FileFormat::kAscii) PrepareAsciiData(bytes);
    bytes_sent_ += static_cast<long long>(bytes.size());
    MoveTo(kBytesPlace);
    PrintText(kBytesCaption);
    PrintNumber(static_cast<double>(bytes_sent_));
    last_packet_ = BlockPacket(bytes, format_);
    WriteToCoco(location::kWriteBlockPacket, last_packet_);
    ++expected_block_;
    progress_bar_.Update(bytes_sent_);
  }

  // ASCII data ends at its first 0x00, with a CR; the rest is never sent.
  void PrepareAsciiData(Text& bytes) {
    const std::size_t end = bytes.find(kEndOfAsciiData);
    if (end != Text::npos) bytes.erase(end);
    if (data_.MendLineEnds()) line_ends_.Convert(bytes);
    if (end == Text::npos) return;
    if (bytes.empty() || static_cast<unsigned char>(bytes.back()) != kCarriageReturn) {
      bytes.push_back(static_cast<char>(kCarriageReturn));
    }
    Step(location::kSkipRestOfData, [&] { data_.SkipToEnd(); });
  }

  TransferResult Completed() {
    MoveTo(places_.sent_block);
    PrintNumber(static_cast<double>(expected_block_));
    PrintLineEnd();
    WriteToCoco(location::kWriteEndOfFilePacket, EndOfFilePacket());
    progress_bar_.Finish();
    MoveTo(places_.end_time);
    PrintText(TimeOfDayText());
    PrintLineEnd();
    SetLineMark(kEndOfFileSent);
    TransferSucceeded() = true;
    return ResultOf(TransferEnd::kCompleted);
  }

  TransferResult TimedOut() {
    TransferResult result = Ended(TransferEnd::kTimedOut);
    ShowTimedOut();
    return result;
  }

  TransferResult Aborted() {
    TransferResult result = Ended(TransferEnd::kAborted);
    PrintLineAt(kIoErrorPlace, kIoError);
    return result;
  }

  TransferResult Ended(TransferEnd end) {
    progress_bar_.DrawAsItStands();
    Step(location::kCloseAfterEarlyEnd, [&] { data_.Close(); });
    TransferSucceeded() = false;
    return ResultOf(end);
  }

  TransferResult ResultOf(TransferEnd end) const {
    return {end, expected_block_, bytes_sent_, repeats_, naks_};
  }

  void ShowRequestByte(unsigned char request) {
    MoveTo(kFileRequestPlace);
    PrintText(Concatenate(kFileRequestCaption, HexText(request)));
  }

  void ShowNumberAt(ScreenPlace place, long number) {
    MoveTo(place);
    PrintNumber(static_cast<double>(number));
  }

  BlockData& data_;
  FileFormat format_;
  TransferPlaces places_;
  long expected_block_ = 0;
  long long bytes_sent_ = 0;
  Text last_packet_;
  LineEndsForCoco line_ends_;
  ProgressBar progress_bar_;
  long repeats_ = 0;
  long naks_ = 0;
};

}  // namespace

void LineEndsForCoco::Convert(Text& bytes) {
  for (char& byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == kLineFeed && !after_carriage_return_) byte = static_cast<char>(kCarriageReturn);
    after_carriage_return_ = value == kCarriageReturn;
  }
}

Text BlockPacket(const Text& data, FileFormat format) {
  Text body = data;
  if (format == FileFormat::kAscii && static_cast<long>(body.size()) < kBlockSize &&
      (body.empty() || static_cast<unsigned char>(body.back()) != kCarriageReturn)) {
    body.push_back(static_cast<char>(kCarriageReturn));
  }
  Text packet = OneByte(kReplyByte);
  packet.push_back(static_cast<char>(body.size()));
  body.resize(kBlockSize, kPadding);
  packet += body;
  packet.push_back(static_cast<char>(XorChecksum(packet.substr(1))));
  return packet;
}

Text EndOfFilePacket() {
  return Concatenate(OneByte(kReplyByte), Text(kPacketSize - 1, '\0'));
}

TransferResult SendBlocks(BlockData& data, FileFormat format, const TransferPlaces& places) {
  return BlockSender(data, format, places).Run();
}

LateRequestEnd AnswerRepeatedEndRequest(long end_block) {
  const StartMark mark = TakeStartMark();
  WriteToCoco(location::kEchoLateBlockRequest, OneByte(kBlockRequest));
  const PacketRead read = ReadBlockNumberPacket(mark, kAfterTransfer);
  if (read.end == PacketEnd::kFileRequest) return LateRequestEnd::kNewFileRequest;
  if (read.end == PacketEnd::kTimedOut) return LateRequestEnd::kAnswered;
  if (!read.packet.checksum_right()) {
    WriteToCoco(location::kNakLateBlockNumber, OneByte(kNakByte));
  } else if (read.packet.number() == end_block) {
    WriteToCoco(location::kRepeatEndOfFilePacket, EndOfFilePacket());
  }
  return LateRequestEnd::kAnswered;
}

void BeepAtTransferEnd() {
  Step(location::kFirstEndBeep, [] { Beep(); });
  Step(location::kSecondEndBeep, [] { Beep(); });
}

void ShowTimedOut() {
  PrintLineAt(kMessagePlace, Concatenate(kTimedOut, Spaces(kTimedOutBlanks)));
}

}  // namespace coco
