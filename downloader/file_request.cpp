// One file request: name packet, lookup, file reply, transfer screen.
#include "downloader/file_request.h"

#include <cmath>
#include <memory>
#include <string>

#include "basic/list_form.h"
#include "downloader/catalogue.h"
#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/channels.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/directories.h"
#include "services/errors.h"
#include "services/serial_line.h"

namespace coco {
namespace {

constexpr unsigned char kNotFoundMark = 0xFF;
constexpr unsigned char kProgramMarkerByte = 0xFF;
constexpr char kBinaryExtension[] = "BIN";
constexpr long kBinaryExtensionLength = 3;
constexpr long kFileRecordLength = 128;
constexpr int kOrdinaryFiles = 0;
// The host file is read whole for its LIST text in pieces of this size.
constexpr long kProgramReadSize = 4096;

constexpr char kAborted[] = "Aborted by receiver";
constexpr char kNotFoundStart[] = "File ";
constexpr char kNotFoundEnd[] = " not found";
constexpr long kNotFoundBlanks = 30;
constexpr char kRequested[] = "CoCo requested ";
constexpr char kSending[] = ".  Sending ";
constexpr char kRequestedBlock[] = "CoCo requested block: ";
constexpr long kRequestedBlockBlanks = 40;
constexpr char kSendingBlock[] = "Sending block: ";
constexpr char kLengthCaption[] = "of ";
constexpr char kTimeCaption[] = "Transfer time: ";
constexpr char kTypeCaption[] = "File type: ";
constexpr char kFormatCaption[] = "    File format: ";
constexpr char kStartCaption[] = "Start: ";
constexpr char kEndCaption[] = "End: ";
constexpr long kTimeRowBlanks = 50;
constexpr long kSecondsPerMinute = 60;

constexpr ScreenPlace kMessagePlace{16, 10};
constexpr ScreenPlace kRequestedPlace{13, 10};
constexpr ScreenPlace kRequestedBlockPlace{16, 10};
constexpr ScreenPlace kSendingBlockPlace{16, 50};
constexpr ScreenPlace kLengthPlace{18, 40};
constexpr ScreenPlace kTimePlace{19, 1};
constexpr ScreenPlace kTypePlace{20, 1};
constexpr ScreenPlace kTimesPlace{23, 1};

// The host file on channel 2, read where it stands.
class ServedFileData : public BlockData {
 public:
  std::int64_t Position() override { return CurrentBytePosition(kServedFileChannel); }
  std::int64_t Length() override { return FileLength(kServedFileChannel); }
  Text Read(long count) override { return ReadBinaryBytes(kServedFileChannel, count); }
  void SkipToEnd() override { SetBytePosition(kServedFileChannel, FileLength(kServedFileChannel)); }
  void Close() override { CloseChannel(kServedFileChannel); }
};

// A text made from the host file, which is already closed.
class TextData : public BlockData {
 public:
  explicit TextData(std::string text) : text_(std::move(text)) {}
  std::int64_t Position() override { return position_; }
  std::int64_t Length() override { return static_cast<std::int64_t>(text_.size()); }
  Text Read(long count) override {
    Text piece = text_.substr(position_, count);
    position_ += static_cast<std::int64_t>(piece.size());
    return piece;
  }
  void SkipToEnd() override { position_ = Length(); }
  void Close() override {}

 private:
  std::string text_;
  std::int64_t position_ = 0;
};

// A catalogued file that is gone or may not be read is not served.
bool CannotBeServed(int error_number) {
  return error_number == kFileNotFound || error_number == kPathNotFound ||
         error_number == kPathAccessError;
}

bool OpenServedFile(const Text& host_name) {
  Step(location::kCloseEarlierFile, [] {
    if (ChannelIsOpen(kServedFileChannel)) CloseChannel(kServedFileChannel);
  });
  // Opening in binary mode creates a missing file: a file gone since the
  // start must not come back empty.
  const Text listed = Step(location::kLookForServedFile,
                           [&] { return FirstDirectoryMatch(host_name, kOrdinaryFiles); });
  if (listed.empty()) return false;
  return Step(location::kOpenServedFile, [&] {
    try {
      OpenChannel(kServedFileChannel, host_name, Mode::kBinary, kFileRecordLength);
      return true;
    } catch (const HostError& error) {
      if (CannotBeServed(error.number())) return false;
      throw;
    }
  });
}

std::optional<unsigned char> ReadFirstByte() {
  const Text first = Step(location::kReadFirstByte, [] {
    SetBytePosition(kServedFileChannel, 0);
    return ReadBinaryBytes(kServedFileChannel, 1);
  });
  if (first.empty()) return std::nullopt;
  return static_cast<unsigned char>(first[0]);
}

std::string ReadWholeFile() {
  return Step(location::kReadWholeProgram, [] {
    SetBytePosition(kServedFileChannel, 0);
    std::string bytes;
    for (;;) {
      const Text piece = ReadBinaryBytes(kServedFileChannel, kProgramReadSize);
      bytes += piece;
      if (static_cast<long>(piece.size()) < kProgramReadSize) return bytes;
    }
  });
}

struct ServedData {
  FileClass file_class;
  std::unique_ptr<BlockData> data;
  std::int64_t length;  // shown after "of " and behind the time estimate
};

ServedData PrepareData(const Text& extension) {
  std::optional<unsigned char> first_byte;
  std::optional<std::string> list_text;
  if (RightPart(extension, kBinaryExtensionLength) != kBinaryExtension) {
    first_byte = ReadFirstByte();
    if (first_byte == kProgramMarkerByte) list_text = ListTextOfProgram(ReadWholeFile());
  }
  const FileClass file_class = ClassifyFile(extension, first_byte, list_text.has_value());
  const std::int64_t file_length =
      Step(location::kReadFileLength, [] { return FileLength(kServedFileChannel); });
  switch (file_class.start) {
    case DataStart::kListText: {
      Step(location::kCloseProgramFile, [] { CloseChannel(kServedFileChannel); });
      const auto length = static_cast<std::int64_t>(list_text->size());
      return {file_class, std::make_unique<TextData>(std::move(*list_text)), length};
    }
    case DataStart::kSecondByte:
      Step(location::kPositionAfterMarker, [] { SetBytePosition(kServedFileChannel, 1); });
      break;
    case DataStart::kFirstByte:
      Step(location::kPositionAtStart, [] { SetBytePosition(kServedFileChannel, 0); });
      break;
  }
  return {file_class, std::make_unique<ServedFileData>(), file_length};
}

void ShowNotFound(const Text& name) {
  PrintLineAt(kMessagePlace, Concatenate(Concatenate(kNotFoundStart, name),
                                         Concatenate(kNotFoundEnd, Spaces(kNotFoundBlanks))));
}

void ShowRequestedFile(const Text& name, const Text& extension) {
  Text line = Concatenate(Concatenate(kRequested, name), kSending);
  line = Concatenate(Concatenate(line, name), Concatenate(".", TrimRight(extension)));
  PrintLineAt(kRequestedPlace, line);
}

TransferPlaces ShowBlockCaptions() {
  TransferPlaces places;
  MoveTo(kRequestedBlockPlace);
  PrintText(kRequestedBlock);
  places.requested_block = CursorPlace();
  PrintText(Spaces(kRequestedBlockBlanks));
  MoveTo(kSendingBlockPlace);
  PrintText(kSendingBlock);
  places.sent_block = CursorPlace();
  return places;
}

void ShowFileFacts(std::int64_t length, const FileClass& file_class) {
  MoveTo(kLengthPlace);
  PrintText(kLengthCaption);
  PrintNumber(static_cast<double>(length));
  PrintLineEnd();
  const long seconds = TransferSeconds(length, Settings().estimated_throughput);
  PrintLineAt(kTimePlace, Concatenate(kTimeCaption, TransferTimeText(seconds)));
  const Text type = file_class.type == FileType::kMachineLanguage ? "ml" : "basic";
  const Text format = file_class.format == FileFormat::kAscii ? "ascii" : "binary";
  PrintLineAt(kTypePlace,
              Concatenate(Concatenate(kTypeCaption, type), Concatenate(kFormatCaption, format)));
}

ScreenPlace ShowStartTime() {
  MoveTo(kTimesPlace);
  PrintText(Concatenate(kStartCaption, TimeOfDayText()));
  PrintNextZone();
  PrintText(kEndCaption);
  return CursorPlace();
}

}  // namespace

NameRequest ReceiveFileName() {
  WriteToCoco(location::kEchoFileRequest, Text(1, static_cast<char>(kFileRequest)));
  const StartMark mark = TakeStartMark();
  Text packet;
  while (static_cast<long>(packet.size()) < kNamePacketSize) {
    const std::optional<unsigned char> byte = ReadPacketByte(mark, kResponseTimeOut);
    if (!byte) {
      ShowTimedOut();
      return {NameOutcome::kTimedOut, {}};
    }
    if (*byte == kAbortByte) {
      PrintLineAt(kMessagePlace, kAborted);
      return {NameOutcome::kAborted, {}};
    }
    packet.push_back(static_cast<char>(*byte));
  }
  const Text name = packet.substr(0, kNameSize);
  if (static_cast<unsigned char>(packet[kNameSize]) != XorChecksum(name)) {
    return {NameOutcome::kBadChecksum, {}};
  }
  // Only trailing blanks go: inner blanks and letter case are the name's.
  return {NameOutcome::kValid, TrimRight(name)};
}

std::optional<TransferResult> ServeFile(const Text& name) {
  MoveTo(kTimesPlace);
  PrintText(Spaces(kTimeRowBlanks));
  // An empty name or "zzzzzzzz" is not found, and neither is a file gone
  // since the start.
  const std::optional<ServedFileName> file = FindServedFile(name);
  if (!file || !OpenServedFile(file->host_name)) {
    ShowNotFound(name);
    TransferSucceeded() = false;
    WriteToCoco(location::kWriteNotFoundReply, NotFoundReply());
    return std::nullopt;
  }
  ShowRequestedFile(name, file->extension);
  TransferPlaces places = ShowBlockCaptions();
  ServedData served = PrepareData(file->extension);
  WriteToCoco(location::kWriteFileReply,
              FileReply(served.file_class.type, served.file_class.format));
  ShowFileFacts(served.length, served.file_class);
  places.end_time = ShowStartTime();
  return SendBlocks(*served.data, served.file_class.format, places);
}

FileClass ClassifyFile(const Text& extension, std::optional<unsigned char> first_byte,
                       bool list_text_fits) {
  if (RightPart(extension, kBinaryExtensionLength) == kBinaryExtension) {
    return {FileType::kMachineLanguage, FileFormat::kBinary, DataStart::kFirstByte};
  }
  if (first_byte == kProgramMarkerByte) {
    if (list_text_fits) return {FileType::kBasic, FileFormat::kAscii, DataStart::kListText};
    return {FileType::kBasic, FileFormat::kBinary, DataStart::kSecondByte};
  }
  return {FileType::kBasic, FileFormat::kAscii, DataStart::kFirstByte};
}

long TransferSeconds(std::int64_t length, int bytes_per_second) {
  if (bytes_per_second <= 0) return 0;
  // nearbyint takes an exact half to the even neighbour.
  return static_cast<long>(
      std::nearbyint(static_cast<double>(length) / static_cast<double>(bytes_per_second)));
}

Text TransferTimeText(long seconds) {
  return std::to_string(seconds / kSecondsPerMinute) + ":" +
         std::to_string(seconds % kSecondsPerMinute);
}

Text FileReply(FileType type, FileFormat format) {
  const auto type_byte = static_cast<char>(type);
  const auto format_byte = static_cast<char>(format);
  const Text facts{type_byte, format_byte};
  return Concatenate(Text(1, static_cast<char>(kReplyByte)),
                     Concatenate(facts, Text(1, static_cast<char>(XorChecksum(facts)))));
}

Text NotFoundReply() {
  const Text marks(2, static_cast<char>(kNotFoundMark));
  return Concatenate(Text(1, static_cast<char>(kReplyByte)),
                     Concatenate(marks, Text(1, static_cast<char>(XorChecksum(marks)))));
}

}  // namespace coco
