// The companion's commands: the packet, the plan, the block phase.
#include "downloader/companion_session.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

#include "basic/tokenizer.h"
#include "downloader/catalogue.h"
#include "downloader/catalogue_refresh.h"
#include "downloader/file_request.h"
#include "downloader/locations.h"
#include "downloader/progress_bar.h"
#include "downloader/screen_places.h"
#include "downloader/serving_events.h"
#include "downloader/state.h"
#include "downloader/timed_receive.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/files/kept_copies.h"
#include "services/serial/serial_line.h"
#include "services/wait.h"

namespace coco {
namespace {

constexpr long kPacketRest = 20;  // letter, blank, name, page, TXTTAB, VARTAB, S, rate, check
constexpr long kNameBytes = 8;
constexpr unsigned char kAccepted = 0xC5;
constexpr unsigned char kRate57600 = 1, kRate115200 = 2;
constexpr int kFastStopBits = 2;
constexpr long kBitsPerFastByte = 11;  // start, 8 data, 2 stop
constexpr double kPacketByteSeconds = 1;
constexpr double kSilenceSeconds = 2;
// The CoCo sends its next frame within milliseconds of an answer it took,
// and within 0.15 s of one it found damaged (the quiet it waits for before
// a new try); a USB adapter's latency timer adds at most 16 ms. Quiet for
// longer, it may be waiting for bytes of the answer that were lost.
constexpr double kAnswerQuietSeconds = 0.3;
// The bytes of one frame come back to back, and the CoCo waits 0.6 s or more
// before it sends a frame again: a gap this long inside a frame means bytes
// were lost, and this long a quiet line means the next byte starts a frame.
constexpr double kFrameGapSeconds = 0.2;
constexpr double kAcceptLeavesSeconds = 0.025;  // the CoCo waits 60 ms
// The CoCo listens for the accept byte only once its packet's last stop
// bits are out, 1.5 bits after this side's UART has the byte: an answer
// sent at once can start before it looks, and a data bit is then taken for
// the start bit. One frame's time at the DLOAD speed covers that.
constexpr double kListeningBits = 11;
constexpr long kFrameSize = 4;
constexpr std::uint16_t kResultBlock = 0xFFFF;
constexpr unsigned char kPutTaken = 'K';
constexpr long kMostSegments = 63;
constexpr long kLargestFile = 70000;    // more than any CoCo could hold
constexpr long kSmallestSave = 2;       // an empty program: 00 00
constexpr long kLargestSave = 32768;    // BASIC's memory on any CoCo
constexpr long kListNamesPerPage = 14;  // 7 rows of two
constexpr long kListColumn = 16;
constexpr std::size_t kCocoColumns = 32;
constexpr unsigned kVartabAddress = 0x001B;  // where the CoCo stores a program's end
constexpr unsigned kExecAddress = 0x009D;    // BASIC's EXEC address
// Below it lie the direct page and BASIC's buffers; above a segment's end,
// this much is kept free for the stack, with the companion above it.
constexpr long kLowestLoad = 0x0400;
constexpr long kStackRoom = 64;
constexpr std::size_t kLongestText = 249;  // block 0 from byte 6, with its 00
constexpr char kUsage[] = "L NAME, S NAME OR D";
constexpr char kMoreKey[] = "KEY: MORE";
constexpr unsigned char kProgramMarker = 0xFF;

constexpr ScreenPlace kCompanionPlace{13, 10};
constexpr ScreenPlace kCompanionResultPlace{16, 10};
constexpr ScreenPlace kCompanionSavePlace{17, 10};
constexpr long kRowBlanks = 70;

constexpr char kKeptFolder[] = ".pendrake-kept";

Text Byte(unsigned value) {
  return Text(1, static_cast<char>(value & 0xFF));
}
Text Word(unsigned value) {
  return Byte(value >> 8) + Byte(value);
}
unsigned At(const Text& bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// ---- plans ----

Text PaddedBlock0(Text bytes) {
  bytes.resize(kCompanionBlockSize, '\0');
  return bytes;
}

// F, the number of segments, W and V; the segment table or a text follows.
Text Block0Head(unsigned char does, std::size_t segments, unsigned w, unsigned v) {
  return Byte(does) + Byte(static_cast<unsigned>(segments)) + Word(w) + Word(v);
}

// Block 0 of a text the CoCo prints: a message, or a page of the list.
Text TextBlock0(unsigned char does, const Text& text) {
  return PaddedBlock0(Block0Head(does, 0, 0, 0) + text.substr(0, kLongestText));
}

struct Segment {
  unsigned address;
  Text bytes;
};

// From $0400 up, and ending (without wrapping past $FFFF) far enough below
// the CoCo's stack that neither it nor the companion above it is written
// over.
bool FitsCoco(const Segment& segment, const CocoMemory& memory) {
  const long end = static_cast<long>(segment.address) + static_cast<long>(segment.bytes.size());
  return segment.address >= kLowestLoad && end + kStackRoom <= static_cast<long>(memory.stack);
}

CompanionLoad Refused(const Text& reason, const Text& message) {
  CompanionLoad plan;
  plan.block0 = MessageBlock(message);
  plan.refusal = reason;
  plan.message = message;
  return plan;
}

// The segments go in blocks of 256 bytes, each segment starting a block of
// its own; nothing is sent when one would not fit, so memory stays whole.
CompanionLoad PlanOf(unsigned char does, unsigned w, unsigned v,
                     const std::vector<Segment>& segments, const CocoMemory& memory) {
  const bool fits = std::all_of(segments.begin(), segments.end(),
                                [&](const Segment& segment) { return FitsCoco(segment, memory); });
  if (!fits) return Refused("too-large", "TOO LARGE");
  CompanionLoad plan;
  Text header = Block0Head(does, segments.size(), w, v);
  for (const Segment& segment : segments) {
    header += Word(segment.address) + Word(static_cast<unsigned>(segment.bytes.size()));
    for (std::size_t at = 0; at < segment.bytes.size(); at += kCompanionBlockSize)
      plan.blocks.push_back(segment.bytes.substr(at, kCompanionBlockSize));
    plan.bytes += static_cast<long>(segment.bytes.size());
  }
  plan.block0 = PaddedBlock0(header);
  return plan;
}

// The Disk BASIC form: 0xFF, length, the memory image. It goes to the
// CoCo's own program start; VARTAB is set past it and the lines relinked.
CompanionLoad BasicPlan(const Text& file, const CocoMemory& memory) {
  if (file.size() < 3 || At(file, 0) != kProgramMarker) return Refused("data", "NOT A PROGRAM");
  Text image = file.substr(3);
  // The image ends in the 00 00 of the last link, as LOAD makes sure.
  while (image.size() < 2 || image[image.size() - 1] != '\0' || image[image.size() - 2] != '\0')
    image.push_back('\0');
  if (static_cast<long>(image.size()) > kLargestSave) return Refused("too-large", "TOO LARGE");
  const unsigned end = memory.txttab + static_cast<unsigned>(image.size());
  return PlanOf(kDoesStore | kDoesRelink, kVartabAddress, end, {{memory.txttab, image}}, memory);
}

// Segments 0x00, length, address, bytes; then 0xFF, 0, 0, exec, which the
// CoCo stores as EXEC's address.
CompanionLoad MachineCodePlan(const Text& file, const CocoMemory& memory) {
  std::vector<Segment> segments;
  std::size_t at = 0;
  while (at + 5 <= file.size()) {
    const unsigned mark = At(file, at);
    const unsigned length = At(file, at + 1) << 8 | At(file, at + 2);
    const unsigned address = At(file, at + 3) << 8 | At(file, at + 4);
    if (mark != 0) {
      if (segments.empty()) break;
      CompanionLoad plan = PlanOf(kDoesStore, kExecAddress, address, segments, memory);
      plan.machine_code = !plan.refused();
      return plan;
    }
    if (at + 5 + length > file.size()) break;
    if (length > 0) segments.push_back({address, file.substr(at + 5, length)});
    if (static_cast<long>(segments.size()) > kMostSegments)
      return Refused("too-many-segments", "TOO MANY SEGMENTS");
    at += 5 + length;
  }
  return Refused("not-machine-code", "NOT A MACHINE-CODE FILE");
}

// ---- the wire ----

std::optional<unsigned char> ByteBefore(MonoTime deadline) {
  if (!Step(location::kCompanionWait, [&] { return WaitForSerialBytes(kSerialChannel, deadline); }))
    return std::nullopt;
  const Text byte =
      Step(location::kCompanionRead, [] { return ReadSerialBytes(kSerialChannel, 1); });
  return static_cast<unsigned char>(byte[0]);
}

std::optional<Text> BytesBefore(long count, double seconds_each) {
  Text bytes;
  while (static_cast<long>(bytes.size()) < count) {
    const std::optional<unsigned char> byte = ByteBefore(DelayEnd(seconds_each));
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

// What the line holds now, unread.
void DropWaitingBytes() {
  Step(location::kCompanionDrop, [] {
    while (BytesWaiting(kSerialChannel) > 0) ReadSerialBytes(kSerialChannel, 1);
  });
}

// Whatever comes until the line has been quiet for a frame gap (2 seconds at
// most): the rest of a frame that made no sense, which could otherwise be
// read as frames of its own.
void DropUntilQuiet() {
  const MonoTime give_up = DelayEnd(kSilenceSeconds);
  while (Now() < give_up && Step(location::kCompanionWait, [] {
           return WaitForSerialBytes(kSerialChannel, DelayEnd(kFrameGapSeconds));
         })) {
    DropWaitingBytes();
  }
}

void Answer(std::uint16_t block, const Text& bytes) {
  WriteToCoco(location::kCompanionAnswer, CompanionAnswer(block, bytes));
}

// A wait shorter than the clock's tick.
void Pause(double seconds) {
  WaitForDescriptors({}, Now() + std::chrono::duration_cast<MonoClock::duration>(
                                     std::chrono::duration<double>(seconds)));
}

void ShowLine(ScreenPlace place, const Text& text) {
  PrintLineAt(
      place,
      Concatenate(text, Spaces(std::max<long>(0, kRowBlanks - static_cast<long>(text.size())))));
}

// ---- commands ----

struct Command {
  char letter = 0;  // as typed: any byte
  Text name;        // trailing blanks gone
  unsigned page = 0;
  CocoMemory memory;
  long rate = kCompanionFastRate;  // bits per second of the block phase
};

// The fast rate a packet asks for; 0 for one this side does not know.
long FastRateOf(unsigned char code) {
  if (code == kRate57600) return kCompanionFastRate;
  if (code == kRate115200) return kCompanionFasterRate;
  return 0;
}

// The name as typed: up to the first 00 of its 8 bytes.
Text TypedName(const Text& bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

std::optional<Command> ReadPacket() {
  const std::optional<Text> packet = BytesBefore(kPacketRest, kPacketByteSeconds);
  if (!packet) return std::nullopt;
  const Text body = packet->substr(0, kPacketRest - 1);
  if (XorChecksum(body) != At(*packet, kPacketRest - 1)) return std::nullopt;
  const long rate = FastRateOf(static_cast<unsigned char>(body[18]));
  if (rate == 0) return std::nullopt;
  const auto word_at = [&](std::size_t i) { return At(body, i) << 8 | At(body, i + 1); };
  return Command{body[0], TypedName(body.substr(2, kNameBytes)), word_at(10),
                 CocoMemory{word_at(12), word_at(14), word_at(16)}, rate};
}

// L NAME, S NAME or D alone; the CoCo sends whatever letter was typed.
bool Understood(const Command& command) {
  if (command.letter == 'L' || command.letter == 'S') return !command.name.empty();
  return command.letter == 'D' && command.name.empty();
}

bool CocoName(const Text& name) {
  if (name.empty() || static_cast<long>(name.size()) > kNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A DLOAD leaves the file it served open until the next request.
void OpenFileChannel(const Text& name, Mode mode) {
  if (ChannelIsOpen(kServedFileChannel)) CloseChannel(kServedFileChannel);
  OpenChannel(kServedFileChannel, name, mode, 128);
}

Text ReadWholeFile(const Text& host_name, bool& machine_code, bool& text, bool& data) {
  return Step(location::kCompanionReadFile, [&] {
    OpenFileChannel(host_name, Mode::kBinary);
    const std::optional<CocoFileFacts> member = CocoFileOfChannel(kServedFileChannel);
    const std::int64_t length = FileLength(kServedFileChannel);
    Text bytes;
    if (length <= kLargestFile)
      bytes = ReadBinaryBytes(kServedFileChannel, static_cast<long>(length));
    CloseChannel(kServedFileChannel);
    if (member) {
      machine_code = member->file_type == 2;
      text = member->ascii;
      data = !member->ascii && (member->file_type == 1 || member->file_type == 3);
    }
    if (length > kLargestFile) bytes.clear();
    return bytes;
  });
}

CompanionLoad PlanLoad(const Command& command) {
  if (!CocoName(command.name)) return Refused("bad-name", "BAD NAME");
  const bool listed = RefreshCatalogueFor(command.name);
  const std::optional<ServedFileName> file =
      listed ? FindServedFile(command.name) : std::optional<ServedFileName>();
  if (!file) {
    if (command.name == kCompanionName)
      return MachineCodePlan(BuiltInCompanionFile(), command.memory);
    return Refused("not-found", "NOT FOUND");
  }
  bool machine_code = RightPart(file->extension, 3) == "BIN";
  bool text = false, data = false;
  const Text bytes = ReadWholeFile(file->host_name, machine_code, text, data);
  if (bytes.empty()) return Refused("too-large", "TOO LARGE OR EMPTY");
  if (data) return Refused("data", "NOT A PROGRAM");
  if (machine_code) return MachineCodePlan(bytes, command.memory);
  if (!text && At(bytes, 0) == kProgramMarker) return BasicPlan(bytes, command.memory);
  // BASIC text goes tokenized; any other text is no program.
  const TokenizedProgram program = TokenizeProgram(bytes);
  if (!program.ok) return Refused("data", "NOT A PROGRAM");
  return BasicPlan(program.file, command.memory);
}

// The CoCo prints a text as it comes: a short last row is ended, so that
// what follows starts a row of its own.
Text EndedAtRowStart(Text text) {
  if (text.size() % kCocoColumns != 0) text.push_back('\r');
  return text;
}

// A page of the list as the CoCo prints it, 32 characters a row; with
// another page to come, it asks for a key.
Text ListPage(unsigned page, bool& more) {
  std::vector<Text> names;
  const FileCatalogue& catalogue = Catalogue();
  for (long entry = 1; entry <= catalogue.file_count && entry <= kCatalogueLast; ++entry) {
    Text name = TrimRight(catalogue.names.At(entry));
    const Text extension = TrimRight(catalogue.extensions.At(entry));
    if (!extension.empty()) name = Concatenate(Concatenate(name, "."), extension);
    names.push_back(name);
  }
  const std::size_t first = static_cast<std::size_t>(page) * kListNamesPerPage;
  Text text;
  for (std::size_t i = first; i < names.size() && i < first + kListNamesPerPage; ++i) {
    Text cell = names[i].substr(0, kListColumn - 1);
    cell.resize(kListColumn, ' ');
    text += cell;
  }
  if (text.empty()) text = first == 0 ? "NO FILES" : "NO MORE FILES";
  text = EndedAtRowStart(text);
  more = names.size() > first + kListNamesPerPage;
  if (more) text += kMoreKey;
  return text;
}

// What became of a save: the log's reason ("" when written), the message
// the CoCo prints and the screen's line.
struct SaveOutcome {
  Text reason;
  Text coco;
  Text screen;
};

// The save's blocks as they come; the file once all are there.
struct SaveState {
  Text name;
  unsigned length = 0;
  std::vector<Text> blocks;
  std::optional<SaveOutcome> outcome;
  Text written, kept;
};

long BlocksFor(unsigned length) {
  return static_cast<long>((length + kCompanionBlockSize - 1) / kCompanionBlockSize);
}

// The data in the first `count` of `blocks`.
long BytesIn(const std::vector<Text>& blocks, std::size_t count) {
  long bytes = 0;
  for (std::size_t i = 0; i < count && i < blocks.size(); ++i)
    bytes += static_cast<long>(blocks[i].size());
  return bytes;
}

long BytesCame(const SaveState& save) {
  return BytesIn(save.blocks, save.blocks.size());
}

Text TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// A name as the screen may show it: bytes outside the CoCo's printable ones
// become "?", so that no byte from the line reaches the terminal raw.
Text Printable(const Text& name) {
  Text shown = name;
  for (char& c : shown)
    if (c < ' ' || c > '~') c = '?';
  return shown;
}

SaveOutcome NotSaved(const Text& reason, const Text& coco, const Text& why) {
  return {reason, coco, Concatenate("Not saved: ", why)};
}

Text OfBytes(long came, unsigned length) {
  return std::to_string(came) + " of " + std::to_string(length) + " bytes";
}

// The program in the CoCo's memory: from TXTTAB to VARTAB.
long SaveLength(const CocoMemory& memory) {
  return static_cast<long>(memory.vartab) - static_cast<long>(memory.txttab);
}

// Why a save cannot even start, checked before block 0; nothing when it may.
std::optional<SaveOutcome> RefusedSave(const Command& command) {
  if (!CocoName(command.name))
    return NotSaved("bad-name", "BAD NAME", "the name is not 1 to 8 of A-Z, 0-9 and -");
  const long length = SaveLength(command.memory);
  if (length < 0)
    return NotSaved("no-program", "NO PROGRAM", "the program's end lies below its start");
  if (length > kLargestSave)
    return NotSaved("too-large", "TOO LARGE",
                    std::to_string(length) + " bytes, more than a CoCo holds");
  if (length < kSmallestSave)
    return NotSaved("no-program", "NO PROGRAM", std::to_string(length) + " bytes, not a program");
  const bool image = Step(location::kCompanionImage, [] {
    try {
      return IsImageDirectory(Text{});
    } catch (const HostError&) {
      return false;
    }
  });
  if (image)
    return NotSaved("image", "CANNOT SAVE INTO AN IMAGE", "the served directory is an image");
  return std::nullopt;
}

void WriteFile(const Text& name, const Text& bytes) {
  Step(location::kCompanionWriteFile, [&] {
    OpenFileChannel(name, Mode::kOutput);
    try {
      WriteText(kServedFileChannel, bytes);
    } catch (const HostError&) {
      // The close after a failed write removes the new file, keeps the old
      // one, and frees the channel for the next command.
      try {
        CloseChannel(kServedFileChannel);
      } catch (const HostError&) {
      }
      throw;
    }
    CloseChannel(kServedFileChannel);
  });
}

// NAME.BAS once every byte is there: the file it replaces kept first, then
// the new one written to a file of its own and renamed over the old.
SaveOutcome FinishSave(SaveState& save) {
  Text image;
  for (const Text& block : save.blocks) image += block;
  if (image.size() != save.length)
    return NotSaved("cut-short", "CUT SHORT: NOT SAVED",
                    OfBytes(static_cast<long>(image.size()), save.length) + " came");
  if (image[image.size() - 1] != '\0' || image[image.size() - 2] != '\0')
    return NotSaved("no-program-end", "NO PROGRAM END: NOT SAVED",
                    "the bytes do not end as a program does");
  const Text file_name = Concatenate(save.name, ".BAS");
  // Failures are answered here, on the CoCo and the screen, not by the
  // error handler: the old file is whole whatever failed.
  const StepErrorsToCaller answered_here;
  try {
    const Text old =
        Step(location::kCompanionFindOld, [&] { return FirstDirectoryMatch(file_name, 0); });
    if (!old.empty())
      save.kept = Step(location::kCompanionKeepOld,
                       [&] { return KeepCopyOf(old, kKeptFolder, TimeStamp()); });
    WriteFile(file_name, Byte(kProgramMarker) + Word(save.length) + image);
    save.written = file_name;
  } catch (const HostError& error) {
    return NotSaved("pc-error", "PC ERROR: NOT SAVED", error.detail());
  }
  Text line =
      Concatenate(Concatenate("Saved ", file_name), ", " + std::to_string(save.length) + " bytes");
  if (!save.kept.empty())
    line = Concatenate(Concatenate(line, "; the old one kept as "), save.kept);
  return {"", Concatenate("SAVED AS ", file_name), line};
}

// The frames of one command at the fast rate, until it ends.
class FastPhase {
 public:
  FastPhase(Text block0, std::vector<Text> blocks, std::optional<SaveState> save)
      : block0_(std::move(block0)), blocks_(std::move(blocks)), save_(std::move(save)) {}

  // The progress bar of `total` bytes, from the first frame on.
  void ShowProgressOf(std::int64_t total) {
    total_ = total;
    barred_ = true;
  }

  // Completed at the CoCo's end frame, aborted at its abort frame, timed
  // out after 2 seconds of silence.
  TransferEnd Run() {
    if (barred_) bar_.Start(total_);
    const TransferEnd end = Frames();
    if (barred_ && end == TransferEnd::kCompleted) bar_.Finish();
    if (barred_ && end != TransferEnd::kCompleted) bar_.DrawAsItStands();
    return end;
  }

  long answered() const { return answered_; }
  long repeats() const { return repeats_; }
  long naks() const { return naks_; }

 private:
  TransferEnd Frames() {
    for (;;) {
      if (barred_) bar_.DrawIfDue();
      const std::optional<Text> frame = NextFrameStart();
      if (!frame) return TransferEnd::kTimedOut;
      // A frame cut short is dropped: the CoCo sends it again.
      std::optional<Text> rest = BytesBefore(kFrameSize - 1, kFrameGapSeconds);
      if (!rest) continue;
      const Text whole = *frame + *rest;
      if (XorChecksum(whole.substr(0, 3)) != At(whole, 3)) {
        ++naks_;
        DropUntilQuiet();
        continue;
      }
      const auto block = static_cast<std::uint16_t>(At(whole, 1) << 8 | At(whole, 2));
      switch (whole[0]) {
        case 'E':
          return TransferEnd::kCompleted;
        case 'X':
          return TransferEnd::kAborted;
        case 'G':
          Get(block);
          break;
        case 'P':
          Put(block);
          break;
        default:
          break;
      }
    }
  }

  // The first byte of the CoCo's next frame, 2 seconds at most. The CoCo's
  // tight loop waits for every byte of an answer once its lead-in has come;
  // when the line stays quiet after an answer, bytes of it may have been
  // lost, so as many 0xFF bytes as the answer held complete it: its check
  // fails and the CoCo asks again. Elsewhere 0xFF bytes are harmless: a
  // start bit alone is no lead-in, and the CoCo's quiet wait before a new
  // try outlasts them.
  std::optional<Text> NextFrameStart() {
    const long completion = std::exchange(completion_, 0);
    if (completion == 0) return BytesBefore(1, kSilenceSeconds);
    if (std::optional<Text> byte = BytesBefore(1, kAnswerQuietSeconds)) return byte;
    WriteToCoco(location::kCompanionCompletion, Text(static_cast<std::size_t>(completion), '\xFF'));
    return BytesBefore(1, kSilenceSeconds - kAnswerQuietSeconds);
  }

  void AnswerAndWatch(std::uint16_t block, const Text& bytes) {
    Answer(block, bytes);
    completion_ = static_cast<long>(bytes.size()) + 2;
  }

  void Get(std::uint16_t block) {
    if (block == 0) return AnswerAndWatch(0, block0_);
    if (block == kResultBlock && save_) {
      if (save_->outcome) ++repeats_;
      if (!save_->outcome) save_->outcome = FinishSave(*save_);
      return AnswerAndWatch(block, MessageBlock(save_->outcome->coco));
    }
    if (block <= blocks_.size()) {
      if (block <= answered_) ++repeats_;
      answered_ = std::max<long>(answered_, block);
      AnswerAndWatch(block, blocks_[block - 1]);
      if (barred_) bar_.Update(BytesThrough(block));
      ShowLine(kCompanionResultPlace,
               "Sending block " + std::to_string(block) + " of " + std::to_string(blocks_.size()));
    }
  }

  void Put(std::uint16_t block) {
    if (!save_ || block == 0 || static_cast<long>(block) > BlocksFor(save_->length)) return;
    const long size = std::min<long>(
        kCompanionBlockSize,
        static_cast<long>(save_->length) - (static_cast<long>(block) - 1) * kCompanionBlockSize);
    const std::optional<Text> data = BytesBefore(size + 2, kFrameGapSeconds);
    if (!data) return;
    const Text bytes = data->substr(0, size);
    if (CompanionCheck(block, bytes) != (At(*data, size) << 8 | At(*data, size + 1))) {
      ++naks_;
      return;
    }
    if (block <= save_->blocks.size()) ++repeats_;
    if (block == save_->blocks.size() + 1) save_->blocks.push_back(bytes);
    if (block <= save_->blocks.size()) {
      answered_ = static_cast<long>(save_->blocks.size());
      AnswerAndWatch(block, Byte(kPutTaken));
      if (barred_) bar_.Update(BytesThrough(block));
      ShowLine(kCompanionResultPlace, "Receiving block " + std::to_string(block) + " of " +
                                          std::to_string(BlocksFor(save_->length)));
    }
  }

  // The data in blocks 1 to `block`, of a load or of a save.
  std::int64_t BytesThrough(std::uint16_t block) const {
    return BytesIn(save_ ? save_->blocks : blocks_, block);
  }

  Text block0_;
  std::vector<Text> blocks_;
  std::optional<SaveState> save_;
  ProgressBar bar_;
  std::int64_t total_ = 0;
  bool barred_ = false;
  long answered_ = 0;    // the highest data block answered
  long repeats_ = 0;     // frames answered again
  long naks_ = 0;        // frames and blocks dropped for a wrong check
  long completion_ = 0;  // 0xFF bytes that would complete the last answer

 public:
  const std::optional<SaveState>& save() const { return save_; }
};

// A load's or a save's program, for the rows a DLOAD transfer shows.
struct Transferred {
  long bytes = 0;
  FileType type = FileType::kBasic;
};

// Rows 18 to 23 as a DLOAD transfer has them: the size, the time it should
// take at the wire's own pace, the type (a tokenized program or machine
// code: binary either way) and the start time; the progress bar comes with
// the block phase.
void ShowTransferRows(const Transferred& transferred, long rate) {
  ShowFileFacts(transferred.bytes, {transferred.type, FileFormat::kBinary, DataStart::kFirstByte},
                static_cast<int>(rate / kBitsPerFastByte));
  ShowStartTime();
}

// What a command sends and shows, all of it planned before the rate changes.
struct CommandPlan {
  Text block0;
  std::vector<Text> blocks;
  std::optional<SaveState> save;
  Text what;                               // row 13's words
  std::optional<Transferred> transferred;  // a load or a save that goes on
  std::optional<SaveOutcome> refused_save;
};

CommandPlan PlannedLoad(const Command& command, CompanionFacts& facts) {
  CompanionLoad load = PlanLoad(command);
  facts.refusal = load.refusal;
  facts.detail = load.message;
  facts.bytes = load.bytes;
  CommandPlan plan;
  plan.block0 = load.block0;
  plan.blocks = std::move(load.blocks);
  const Text name = Printable(command.name);
  if (load.refused()) {
    plan.what = Concatenate("Refused ", name);
    return plan;
  }
  plan.transferred =
      Transferred{load.bytes, load.machine_code ? FileType::kMachineLanguage : FileType::kBasic};
  plan.what = Concatenate(Concatenate("Sending ", name),
                          Concatenate(", ", std::to_string(load.bytes) + " bytes"));
  return plan;
}

CommandPlan PlannedList(const Command& command) {
  bool more = false;
  const Text page = ListPage(command.page, more);
  CommandPlan plan;
  plan.block0 = TextBlock0(more ? kDoesMorePages : 0, page);
  plan.what = "Sending the list of files";
  return plan;
}

CommandPlan PlannedSave(const Command& command) {
  CommandPlan plan;
  plan.what = Concatenate(Concatenate("Receiving ", Printable(command.name)), ".BAS");
  plan.refused_save = RefusedSave(command);
  if (plan.refused_save) {
    plan.block0 = MessageBlock(plan.refused_save->coco);
    return plan;
  }
  const auto length = static_cast<unsigned>(SaveLength(command.memory));
  plan.block0 =
      PaddedBlock0(Block0Head(kDoesSave, 1, 0, 0) + Word(command.memory.txttab) + Word(length));
  plan.save = SaveState{command.name, length, {}, std::nullopt, {}, {}};
  plan.transferred = Transferred{static_cast<long>(length), FileType::kBasic};
  return plan;
}

// A command pendrake does not take is answered with the three it does; it
// logs as a load refused, whatever its letter.
CommandPlan PlannedUsage(const Command& command, CompanionFacts& facts) {
  facts.command = 0;
  facts.refusal = "bad-command";
  facts.detail = kUsage;
  Text typed(1, command.letter);
  if (!command.name.empty()) typed = Concatenate(Concatenate(typed, " "), command.name);
  CommandPlan plan;
  plan.block0 = MessageBlock(kUsage);
  plan.what = Concatenate("Refused ", Printable(typed));
  return plan;
}

CommandPlan PlanCommand(const Command& command, CompanionFacts& facts) {
  if (!Understood(command)) return PlannedUsage(command, facts);
  if (command.letter == 'L') return PlannedLoad(command, facts);
  if (command.letter == 'D') return PlannedList(command);
  return PlannedSave(command);
}

// The accept byte, once the CoCo listens, then the fast rate once it has
// left.
void AcceptAndGoFast(long rate) {
  Step(location::kCompanionListening,
       [] { Pause(kListeningBits / static_cast<double>(LineRate(kSerialChannel))); });
  WriteToCoco(location::kCompanionAccept, Byte(kAccepted));
  // A driver may report the byte gone while the adapter still sends it.
  Step(location::kCompanionAcceptLeaves, [] { Pause(kAcceptLeavesSeconds); });
  // What waits came at the DLOAD speed: the same packet again, sent while
  // the result of the last command stood and nothing was read.
  Step(location::kCompanionFastRate, [&] { SwitchLineRate(kSerialChannel, rate, kFastStopBits); });
  DropWaitingBytes();
}

// The block phase, and the line back at the DLOAD speed however it ends.
TransferEnd RunAtFastRate(FastPhase& phase) {
  TransferEnd end = TransferEnd::kTimedOut;
  try {
    end = phase.Run();
  } catch (...) {
    Step(location::kCompanionSlowRate, [] { RestoreLineRate(kSerialChannel); });
    throw;
  }
  Step(location::kCompanionSlowRate, [] { RestoreLineRate(kSerialChannel); });
  return end;
}

// What became of a save, on row 17 and in the facts for the log.
void NoteSave(const CommandPlan& plan, const FastPhase& phase, CompanionFacts& facts) {
  const std::optional<SaveState>& saved = phase.save();
  SaveOutcome outcome = plan.refused_save ? *plan.refused_save : SaveOutcome{};
  if (saved && saved->outcome) outcome = *saved->outcome;
  if (saved && !saved->outcome)
    outcome = NotSaved("stopped", "",
                       "the CoCo stopped after " + OfBytes(BytesCame(*saved), saved->length));
  ShowLine(kCompanionSavePlace, outcome.screen);
  facts.refusal = outcome.reason;
  facts.detail = outcome.screen;
  if (saved) {
    facts.written = saved->written;
    facts.kept = saved->kept;
    facts.bytes = saved->written.empty() ? BytesCame(*saved) : static_cast<long>(saved->length);
  }
}

void RunCommand(const Command& command) {
  CompanionFacts facts;
  facts.command = command.letter;
  facts.name = command.name;
  CommandPlan plan = PlanCommand(command, facts);
  ShowLine(kCompanionPlace, Concatenate(Concatenate("Companion: ", plan.what),
                                        " at " + std::to_string(command.rate) + " baud"));
  if (plan.transferred) ShowTransferRows(*plan.transferred, command.rate);
  AcceptAndGoFast(command.rate);
  FastPhase phase(plan.block0, std::move(plan.blocks), plan.save);
  if (plan.transferred) phase.ShowProgressOf(plan.transferred->bytes);
  const MonoTime start = Now();
  const TransferEnd end = RunAtFastRate(phase);
  ShowLine(kCompanionResultPlace, end == TransferEnd::kCompleted ? "Companion command completed"
                                                                 : "Companion command ended early");
  facts.end = end;
  facts.seconds = std::chrono::duration<double>(Now() - start).count();
  facts.blocks = phase.answered();
  facts.repeats = phase.repeats();
  facts.naks = phase.naks();
  if (plan.transferred) facts.type = plan.transferred->type;
  if (facts.command == 'S') NoteSave(plan, phase, facts);
  Events().CompanionCommand(facts);
}

}  // namespace

std::uint16_t CompanionCheck(std::uint16_t block, const Text& bytes) {
  unsigned sum = block;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint16_t>(sum);
}

Text CompanionAnswer(std::uint16_t block, const Text& bytes) {
  // The check low byte first: the CoCo's loop stores the first in its
  // count and pushes the second above it, a word to compare.
  const std::uint16_t check = CompanionCheck(block, bytes);
  return Byte(0) + bytes + Byte(check) + Byte(check >> 8) + Byte(0xFF) + Byte(0xFF);
}

CompanionLoad LoadPlan(const Text& file, bool machine_code, const CocoMemory& memory) {
  return machine_code ? MachineCodePlan(file, memory) : BasicPlan(file, memory);
}

Text MessageBlock(const Text& text) {
  return TextBlock0(0, EndedAtRowStart(text));
}

bool ServeCompanionCommand() {
  const std::optional<Command> command = ReadPacket();
  if (!command) return false;
  RunCommand(*command);
  return true;
}

}  // namespace coco
