// One file request: name packet, lookup, file reply, transfer screen.
#include "downloader/file_request.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "basic/coco_form.h"
#include "companion/companion_code.h"
#include "downloader/catalogue.h"
#include "downloader/catalogue_refresh.h"
#include "downloader/dload_typing.h"
#include "downloader/locations.h"
#include "downloader/serving_events.h"
#include "downloader/state.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/serial/serial_line.h"

namespace coco {
namespace {

constexpr unsigned char kNotFoundMark = 0xFF;
constexpr unsigned char kProgramMarkerByte = 0xFF;
constexpr unsigned char kMachineCodeType = 2;
constexpr unsigned char kBasicType = 0;
constexpr char kBinaryExtension[] = "BIN";
constexpr long kBinaryExtensionLength = 3;
constexpr long kFileRecordLength = 128;
constexpr int kOrdinaryFiles = 0;
constexpr char kEndOfAsciiData = 0x00;
// An ASCII file is searched for its end in pieces of this size.
constexpr std::int64_t kSearchPiece = 16384;

constexpr char kAborted[] = "Aborted by receiver";
constexpr char kNotFoundStart[] = "File ";
constexpr char kNotFoundEnd[] = " not found";
constexpr char kTooLargeEnd[] = " is too large for the CoCo";
constexpr char kDamagedEnd[] = " is damaged in the image";
constexpr char kDataEnd[] = " holds data, not a program";
// Why a request is refused, as the log says it.
constexpr char kNotFoundReason[] = "not-found";
constexpr char kDamagedReason[] = "damaged";
constexpr char kDataReason[] = "data";
constexpr char kTooLargeReason[] = "too-large";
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
constexpr ScreenPlace kCompanionNotePlace{14, 10};

constexpr char kCompanionExtension[] = "BIN";
constexpr char kOwnCompanionNote[] =
    "PENDRAKE: the served directory's own file, not the built-in one";

// The host file on channel 2, read where it stands.
class ServedFileData : public BlockData {
 public:
  std::int64_t Position() override { return CurrentBytePosition(kServedFileChannel); }
  std::int64_t Length() override { return FileLength(kServedFileChannel); }
  Text Read(long count) override { return ReadBinaryBytes(kServedFileChannel, count); }
  void SkipToEnd() override { SetBytePosition(kServedFileChannel, FileLength(kServedFileChannel)); }
  void Close() override { CloseChannel(kServedFileChannel); }
};

// The host file on channel 2, read at a position.
class ServedProgramFile : public ProgramFile {
 public:
  std::string Read(std::int64_t position, long count) override {
    SetBytePosition(kServedFileChannel, position);
    return ReadBinaryBytes(kServedFileChannel, count);
  }
  std::int64_t Length() override { return FileLength(kServedFileChannel); }
};

// A tokenized program in the form the CoCo gets it, which quillmarsh --coco
// writes too. The host file is closed once a LIST text is made from it.
class ProgramData : public BlockData {
 public:
  std::int64_t Position() override { return form_.Position(); }
  std::int64_t Length() override { return form_.Length(); }
  Text Read(long count) override { return form_.Next(count); }
  void SkipToEnd() override { form_.SkipToEnd(); }
  void Close() override {
    if (ChannelIsOpen(kServedFileChannel)) CloseChannel(kServedFileChannel);
  }
  // A LIST text goes out exactly as made.
  bool MendLineEnds() const override { return false; }
  bool AsListText() const { return form_.AsListText(); }

 private:
  ServedProgramFile file_;
  CocoForm form_{file_};
};

// A text kept in memory: the DLOADDIR program of an image.
class MemoryData : public BlockData {
 public:
  explicit MemoryData(Text text) : text_(std::move(text)) {}
  std::int64_t Position() override { return position_; }
  std::int64_t Length() override { return static_cast<std::int64_t>(text_.size()); }
  Text Read(long count) override {
    Text piece = text_.substr(static_cast<std::size_t>(position_), count);
    position_ += static_cast<std::int64_t>(piece.size());
    return piece;
  }
  void SkipToEnd() override { position_ = Length(); }
  void Close() override {}

 private:
  Text text_;
  std::int64_t position_ = 0;
};

// A catalogued file that is gone or may not be read is not served.
bool CannotBeServed(int error_number) {
  return error_number == kFileNotFound || error_number == kPathNotFound ||
         error_number == kPathAccessError;
}

// Nor is one whose directory can no longer be read (removed, unmounted):
// serving goes on.
bool DirectoryCannotBeRead(int error_number) {
  return error_number == kPathNotFound || error_number == kPathAccessError ||
         error_number == kDiskNotReady || error_number == kDiskMediaError ||
         error_number == kDeviceUnavailable;
}

enum class Opened {
  kOpened,
  kNotServed,  // gone, or may not be read
  kDamaged,    // a member of an image that cannot be read in full
};

// A member that the image cannot give whole is answered on its own; it is no
// unreadable disk, and serving goes on.
bool ServedFromImage() {
  return Step(location::kAskWhetherServedImage, [] {
    try {
      return IsImageDirectory(Text{});
    } catch (const HostError&) {
      return false;
    }
  });
}

Opened OpenServedFile(const Text& host_name) {
  Step(location::kCloseEarlierFile, [] {
    if (ChannelIsOpen(kServedFileChannel)) CloseChannel(kServedFileChannel);
  });
  // The listing first: a directory that can no longer be read is not found.
  const Text listed = Step(location::kLookForServedFile, [&] {
    try {
      return FirstDirectoryMatch(host_name, kOrdinaryFiles);
    } catch (const HostError& error) {
      if (DirectoryCannotBeRead(error.number())) return Text{};
      throw;
    }
  });
  if (listed.empty()) return Opened::kNotServed;
  const bool in_image = ServedFromImage();
  return Step(location::kOpenServedFile, [&] {
    try {
      OpenChannel(kServedFileChannel, host_name, Mode::kBinary, kFileRecordLength);
      return Opened::kOpened;
    } catch (const HostError& error) {
      if (CannotBeServed(error.number())) return Opened::kNotServed;
      if (in_image && error.number() == kDiskMediaError) return Opened::kDamaged;
      throw;
    }
  });
}

// How the served bytes tell what they are: a host file by its extension and
// first byte, a member of an image by its own file type. A binary data file
// of an image (type 1 or 3 without the ASCII flag) is no program the CoCo
// could load: it is not served.
enum class Judged { kMachineCode, kByFirstByte, kText, kDataOnly };

Judged JudgeServedFile(const Text& extension) {
  if (const std::optional<CocoFileFacts> member = CocoFileOfChannel(kServedFileChannel)) {
    if (member->file_type == kMachineCodeType) return Judged::kMachineCode;
    if (member->ascii) return Judged::kText;
    // A tokenized program: its host form starts with the marker.
    if (member->file_type == kBasicType) return Judged::kByFirstByte;
    return Judged::kDataOnly;
  }
  if (RightPart(extension, kBinaryExtensionLength) == kBinaryExtension) {
    return Judged::kMachineCode;
  }
  return Judged::kByFirstByte;
}

// The extension has been judged by now: only the first byte is left.
FileClass ClassOf(Judged judged, std::optional<unsigned char> first_byte, bool list_text_fits) {
  switch (judged) {
    case Judged::kMachineCode:
      return {FileType::kMachineLanguage, FileFormat::kBinary, DataStart::kFirstByte};
    case Judged::kText:
      return {FileType::kBasic, FileFormat::kAscii, DataStart::kFirstByte};
    default:
      return ClassifyFile(Text{}, first_byte, list_text_fits);
  }
}

std::optional<unsigned char> ReadFirstByte() {
  const Text first = Step(location::kReadFirstByte, [] {
    SetBytePosition(kServedFileChannel, 0);
    return ReadBinaryBytes(kServedFileChannel, 1);
  });
  if (first.empty()) return std::nullopt;
  return static_cast<unsigned char>(first[0]);
}

// ASCII data goes out only up to its first 0x00, and a CR in its place, so
// a file longer than a transfer can carry may still fit: it is searched as
// far as a transfer reaches, and no further.
std::int64_t AsciiBytesToSend(std::int64_t file_length) {
  if (file_length <= kMostDataBytes) return file_length;
  return Step(location::kFindEndOfText, [&] {
    SetBytePosition(kServedFileChannel, 0);
    for (std::int64_t at = 0; at < kMostDataBytes;) {
      const long count = static_cast<long>(std::min(kSearchPiece, kMostDataBytes - at));
      const Text piece = ReadBinaryBytes(kServedFileChannel, count);
      const std::size_t zero = piece.find(kEndOfAsciiData);
      if (zero != Text::npos) return at + static_cast<std::int64_t>(zero) + 1;
      if (piece.empty()) break;
      at += static_cast<std::int64_t>(piece.size());
    }
    return file_length;
  });
}

struct ServedData {
  FileClass file_class{FileType::kBasic, FileFormat::kAscii, DataStart::kFirstByte};
  std::unique_ptr<BlockData> data;
  std::int64_t length = 0;      // shown after "of " and behind the time estimate
  std::int64_t bytes_sent = 0;  // the data the blocks will carry
};

ServedData PrepareProgram(std::int64_t file_length) {
  auto program = Step(location::kReadProgramStart, [] { return std::make_unique<ProgramData>(); });
  const bool list_text = program->AsListText();
  const FileClass file_class = ClassOf(Judged::kByFirstByte, kProgramMarkerByte, list_text);
  const std::int64_t bytes_sent =
      Step(location::kReadProgramLength, [&] { return program->Length(); });
  if (list_text) Step(location::kCloseProgramFile, [] { CloseChannel(kServedFileChannel); });
  // The whole host file is shown, unless a text made from it goes out.
  const std::int64_t shown = list_text ? bytes_sent : file_length;
  return {file_class, std::move(program), shown, bytes_sent};
}

ServedData PrepareData(Judged judged) {
  std::optional<unsigned char> first_byte;
  if (judged == Judged::kByFirstByte) first_byte = ReadFirstByte();
  const std::int64_t file_length =
      Step(location::kReadFileLength, [] { return FileLength(kServedFileChannel); });
  if (first_byte == kProgramMarkerByte) return PrepareProgram(file_length);
  const FileClass file_class = ClassOf(judged, first_byte, false);
  const std::int64_t bytes_sent =
      file_class.format == FileFormat::kAscii ? AsciiBytesToSend(file_length) : file_length;
  Step(location::kPositionAtStart, [] { SetBytePosition(kServedFileChannel, 0); });
  return {file_class, std::make_unique<ServedFileData>(), file_length, bytes_sent};
}

// The DLOADDIR program of an image, from memory.
ServedData ProgramFromMemory() {
  const Text& program = *DloaddirInMemory();
  const auto length = static_cast<std::int64_t>(program.size());
  return {{FileType::kBasic, FileFormat::kAscii, DataStart::kFirstByte},
          std::make_unique<MemoryData>(program),
          length,
          length};
}

// "File NAME not found", or why else nothing is served, and the not-found
// reply.
std::nullopt_t Refuse(const Text& name, const Text& why) {
  PrintLineAt(kMessagePlace, Concatenate(Concatenate(kNotFoundStart, name),
                                         Concatenate(why, Spaces(kNotFoundBlanks))));
  TransferSucceeded() = false;
  WriteToCoco(location::kWriteNotFoundReply, NotFoundReply());
  return std::nullopt;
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

// The built-in companion, served as a file of its own.
ServedData BuiltInCompanion() {
  Text bytes = BuiltInCompanionFile();
  const auto length = static_cast<std::int64_t>(bytes.size());
  return {{FileType::kMachineLanguage, FileFormat::kBinary, DataStart::kFirstByte},
          std::make_unique<MemoryData>(std::move(bytes)),
          length,
          length};
}

// A file named PENDRAKE wins over the built-in one; the screen says so the
// first time it is served.
void NoteOwnCompanionOnce() {
  static bool noted = false;
  if (noted) return;
  noted = true;
  PrintLineAt(kCompanionNotePlace, kOwnCompanionNote);
}

std::optional<TransferResult> SendServed(const Text& name, const Text& extension,
                                         ServedData served);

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
  // Files saved since the catalogue was made are found (and listed).
  const bool directory_read = RefreshCatalogueFor(name);
  // An empty name or "zzzzzzzz" is not found, and neither is a file gone
  // since the start or one whose directory can no longer be read.
  const std::optional<ServedFileName> file =
      directory_read ? FindServedFile(name) : std::optional<ServedFileName>();
  const bool companion = name == kCompanionName;
  if (!file && companion) return SendServed(name, kCompanionExtension, BuiltInCompanion());
  if (!file) {
    Events().Requested({.name = name, .refusal = kNotFoundReason});
    return Refuse(name, kNotFoundEnd);
  }
  if (companion) NoteOwnCompanionOnce();
  ServedData served;
  if (name == kDloaddirName && DloaddirInMemory()) {
    served = ProgramFromMemory();
  } else {
    const Opened opened = OpenServedFile(file->host_name);
    if (opened != Opened::kOpened) {
      const bool damaged = opened == Opened::kDamaged;
      Events().Requested({.name = name, .refusal = damaged ? kDamagedReason : kNotFoundReason});
      return Refuse(name, opened == Opened::kDamaged ? kDamagedEnd : kNotFoundEnd);
    }
    const Judged judged = JudgeServedFile(file->extension);
    if (judged == Judged::kDataOnly) {
      Step(location::kCloseDataFile, [] { CloseChannel(kServedFileChannel); });
      Events().Requested({.name = name, .refusal = kDataReason});
      return Refuse(name, kDataEnd);
    }
    served = PrepareData(judged);
  }
  if (served.bytes_sent > kMostDataBytes) {
    Step(location::kCloseTooLargeFile, [&] { served.data->Close(); });
    Events().Requested({name, true, served.file_class, served.bytes_sent, true, kTooLargeReason});
    return Refuse(name, kTooLargeEnd);
  }
  return SendServed(name, file->extension, std::move(served));
}

namespace {

std::optional<TransferResult> SendServed(const Text& name, const Text& extension,
                                         ServedData served) {
  ShowRequestedFile(name, extension);
  TransferPlaces places = ShowBlockCaptions();
  Events().Requested({name, true, served.file_class, served.length});
  WriteToCoco(location::kWriteFileReply,
              FileReply(served.file_class.type, served.file_class.format));
  const MonoTime start = Now();
  ShowFileFacts(served.length, served.file_class, Settings().estimated_throughput);
  places.end_time = ShowStartTime();
  const TransferResult result = SendBlocks(*served.data, served.file_class.format, places);
  // The end is recorded when the transfer ends, before the beeps.
  Events().TransferEnded({name, result, std::chrono::duration<double>(Now() - start).count()});
  if (result.end == TransferEnd::kCompleted) BeepAtTransferEnd();
  return result;
}

}  // namespace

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

void ShowFileFacts(std::int64_t length, const FileClass& file_class, int bytes_per_second) {
  MoveTo(kLengthPlace);
  PrintText(kLengthCaption);
  PrintNumber(static_cast<double>(length));
  PrintLineEnd();
  const long seconds = TransferSeconds(length, bytes_per_second);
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

Text BuiltInCompanionFile() {
  const std::vector<std::uint8_t> file = CompanionFile(DloadDelayOf(Settings().speed));
  return Text(file.begin(), file.end());
}

}  // namespace coco
