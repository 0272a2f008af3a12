// The companion's commands: the packet, the plan, the block phase.
#include "downloader/companion_session.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

#include "basic/tokenizer.h"
#include "companion/companion_code.h"
#include "downloader/catalogue.h"
#include "downloader/catalogue_refresh.h"
#include "downloader/locations.h"
#include "downloader/screen_places.h"
#include "downloader/serving_events.h"
#include "downloader/state.h"
#include "downloader/timed_receive.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/serial/serial_line.h"
#include "services/wait.h"

namespace coco {
namespace {

constexpr long kPacketRest = 13;  // command, name, length, rate, check
constexpr long kNameBytes = 8;
constexpr unsigned char kAccepted = 0xC5;
constexpr unsigned char kRate57600 = 1, kRate115200 = 2;
constexpr int kFastStopBits = 2;
constexpr double kPacketByteSeconds = 1;
constexpr double kSilenceSeconds = 2;
// The bytes of one frame come back to back, and the CoCo waits 0.6 s or more
// before it sends a frame again: a gap this long inside a frame means bytes
// were lost, and this long a quiet line means the next byte starts a frame.
constexpr double kFrameGapSeconds = 0.2;
constexpr double kAcceptLeavesSeconds = 0.025;  // the CoCo waits 60 ms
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
constexpr unsigned char kKindMessage = 0, kKindBasic = 1, kKindMachineCode = 2, kKindList = 3,
                        kKindSave = 4;
constexpr unsigned char kProgramMarker = 0xFF;

constexpr ScreenPlace kCompanionPlace{13, 10};
constexpr ScreenPlace kCompanionResultPlace{16, 10};
constexpr long kRowBlanks = 70;

constexpr char kCompanionName[] = "PENDRAKE";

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

struct Segment {
  unsigned address;  // 0 for a BASIC program: the CoCo's own start
  Text bytes;
};

CompanionLoad PlanOf(unsigned char kind, unsigned exec, const std::vector<Segment>& segments) {
  CompanionLoad plan;
  Text header = Byte(kind) + Byte(static_cast<unsigned>(segments.size())) + Word(exec);
  for (const Segment& segment : segments) {
    header += Word(segment.address) + Word(static_cast<unsigned>(segment.bytes.size()));
    for (std::size_t at = 0; at < segment.bytes.size(); at += kCompanionBlockSize)
      plan.blocks.push_back(segment.bytes.substr(at, kCompanionBlockSize));
    plan.bytes += static_cast<long>(segment.bytes.size());
  }
  plan.block0 = PaddedBlock0(header);
  return plan;
}

CompanionLoad Refused(const Text& why) {
  CompanionLoad plan;
  plan.block0 = MessageBlock(why);
  plan.refused = true;
  return plan;
}

// The Disk BASIC form: 0xFF, length, the memory image.
CompanionLoad BasicPlan(const Text& file) {
  if (file.size() < 3 || At(file, 0) != kProgramMarker) return Refused("NOT A PROGRAM");
  Text image = file.substr(3);
  // The image ends in the 00 00 of the last link, as LOAD makes sure.
  while (image.size() < 2 || image[image.size() - 1] != '\0' || image[image.size() - 2] != '\0')
    image.push_back('\0');
  if (static_cast<long>(image.size()) > kLargestSave) return Refused("TOO LARGE");
  return PlanOf(kKindBasic, 0, {{0, image}});
}

// Segments 0x00, length, address, bytes; then 0xFF, 0, 0, exec.
CompanionLoad MachineCodePlan(const Text& file) {
  std::vector<Segment> segments;
  std::size_t at = 0;
  while (at + 5 <= file.size()) {
    const unsigned mark = At(file, at);
    const unsigned length = At(file, at + 1) << 8 | At(file, at + 2);
    const unsigned address = At(file, at + 3) << 8 | At(file, at + 4);
    if (mark != 0) {
      if (segments.empty()) break;
      return PlanOf(kKindMachineCode, address, segments);
    }
    if (at + 5 + length > file.size()) break;
    if (length > 0) segments.push_back({address, file.substr(at + 5, length)});
    if (static_cast<long>(segments.size()) > kMostSegments) return Refused("TOO MANY SEGMENTS");
    at += 5 + length;
  }
  return Refused("NOT A MACHINE-CODE FILE");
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

// Whatever comes until the line has been quiet for a frame gap (2 seconds at
// most): the rest of a frame that made no sense, which could otherwise be
// read as frames of its own.
void DropUntilQuiet() {
  const MonoTime give_up = DelayEnd(kSilenceSeconds);
  while (Now() < give_up && Step(location::kCompanionWait, [] {
           return WaitForSerialBytes(kSerialChannel, DelayEnd(kFrameGapSeconds));
         })) {
    Step(location::kCompanionDrop, [] {
      while (BytesWaiting(kSerialChannel) > 0) ReadSerialBytes(kSerialChannel, 1);
    });
  }
}

void Answer(std::uint16_t block, const Text& bytes) {
  WriteToCoco(location::kCompanionAnswer, CompanionAnswer(block, bytes));
}

void ShowLine(ScreenPlace place, const Text& text) {
  PrintLineAt(
      place,
      Concatenate(text, Spaces(std::max<long>(0, kRowBlanks - static_cast<long>(text.size())))));
}

// ---- commands ----

struct Command {
  char letter = 0;
  Text name;  // trailing blanks gone
  unsigned length = 0;
  long rate = kCompanionFastRate;  // bits per second of the block phase
};

// The fast rate a packet asks for; 0 for one this side does not know.
long FastRateOf(unsigned char code) {
  if (code == kRate57600) return kCompanionFastRate;
  if (code == kRate115200) return kCompanionFasterRate;
  return 0;
}

std::optional<Command> ReadPacket() {
  const std::optional<Text> packet = BytesBefore(kPacketRest, kPacketByteSeconds);
  if (!packet) return std::nullopt;
  const Text body = packet->substr(0, kPacketRest - 1);
  if (XorChecksum(body) != At(*packet, kPacketRest - 1)) return std::nullopt;
  const long rate = FastRateOf(static_cast<unsigned char>(body[11]));
  if (rate == 0) return std::nullopt;
  Command command{body[0], TrimRight(body.substr(1, kNameBytes)), At(body, 9) << 8 | At(body, 10),
                  rate};
  if (command.letter != 'L' && command.letter != 'S' && command.letter != 'D') return std::nullopt;
  return command;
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
  const bool listed = RefreshCatalogueFor(command.name);
  const std::optional<ServedFileName> file =
      listed ? FindServedFile(command.name) : std::optional<ServedFileName>();
  if (!file) {
    if (command.name == kCompanionName) {
      const std::vector<std::uint8_t> code = CompanionFile();
      return MachineCodePlan(Text(code.begin(), code.end()));
    }
    return Refused("NOT FOUND");
  }
  bool machine_code = RightPart(file->extension, 3) == "BIN";
  bool text = false, data = false;
  const Text bytes = ReadWholeFile(file->host_name, machine_code, text, data);
  if (bytes.empty()) return Refused("TOO LARGE OR EMPTY");
  if (data) return Refused("NOT A PROGRAM");
  if (machine_code) return MachineCodePlan(bytes);
  if (!text && At(bytes, 0) == kProgramMarker) return BasicPlan(bytes);
  // BASIC text goes tokenized; any other text is no program.
  const TokenizedProgram program = TokenizeProgram(bytes);
  if (!program.ok) return Refused("NOT A PROGRAM");
  return BasicPlan(program.file);
}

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
  // A short last row ends, so that the prompt starts a row of its own.
  if (text.size() % kCocoColumns != 0) text.push_back('\r');
  more = names.size() > first + kListNamesPerPage;
  return text;
}

// The save's blocks as they come; the file once all are there.
struct SaveState {
  Text name;
  unsigned length = 0;
  std::vector<Text> blocks;
  std::optional<Text> result;
  Text written, kept;
};

long BlocksFor(unsigned length) {
  return static_cast<long>((length + kCompanionBlockSize - 1) / kCompanionBlockSize);
}

Text TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

Text CopyOfFile(const Text& host_name) {
  return Step(location::kCompanionKeepOld, [&] {
    OpenFileChannel(host_name, Mode::kBinary);
    const std::int64_t length = FileLength(kServedFileChannel);
    const Text bytes = length <= kLargestFile
                           ? ReadBinaryBytes(kServedFileChannel, static_cast<long>(length))
                           : Text{};
    CloseChannel(kServedFileChannel);
    return bytes;
  });
}

void WriteFile(const Text& name, const Text& bytes) {
  Step(location::kCompanionWriteFile, [&] {
    OpenFileChannel(name, Mode::kOutput);
    WriteText(kServedFileChannel, bytes);
    CloseChannel(kServedFileChannel);
  });
}

Text FinishSave(SaveState& save) {
  Text image;
  for (const Text& block : save.blocks) image += block;
  if (image.size() != save.length) return "CUT SHORT: NOT SAVED";
  if (image.size() < 2 || image[image.size() - 1] != '\0' || image[image.size() - 2] != '\0')
    return "NO PROGRAM END: NOT SAVED";
  const Text file_name = Concatenate(save.name, ".BAS");
  try {
    // The old file is kept, hidden beside the new one, before it is replaced.
    const Text old =
        Step(location::kCompanionFindOld, [&] { return FirstDirectoryMatch(file_name, 0); });
    if (!old.empty()) {
      const Text kept = Concatenate(Concatenate(".", file_name), Concatenate(".", TimeStamp()));
      WriteFile(kept, CopyOfFile(old));
      save.kept = kept;
    }
    WriteFile(file_name, Byte(kProgramMarker) + Word(save.length) + image);
    save.written = file_name;
  } catch (const HostError&) {
    return "PC ERROR: NOT SAVED";
  }
  return Concatenate("SAVED AS ", file_name);
}

// The frames of one command at the fast rate, until it ends.
class FastPhase {
 public:
  FastPhase(Text block0, std::vector<Text> blocks, std::optional<SaveState> save)
      : block0_(std::move(block0)), blocks_(std::move(blocks)), save_(std::move(save)) {}

  // True when the CoCo ended the command with its end frame.
  bool Run() {
    for (;;) {
      const std::optional<Text> frame = BytesBefore(1, kSilenceSeconds);
      if (!frame) return false;
      // A frame cut short is dropped: the CoCo sends it again.
      std::optional<Text> rest = BytesBefore(kFrameSize - 1, kFrameGapSeconds);
      if (!rest) continue;
      const Text whole = *frame + *rest;
      if (XorChecksum(whole.substr(0, 3)) != At(whole, 3)) {
        DropUntilQuiet();
        continue;
      }
      const auto block = static_cast<std::uint16_t>(At(whole, 1) << 8 | At(whole, 2));
      switch (whole[0]) {
        case 'E':
          return true;
        case 'X':
          return false;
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

 private:
  void Get(std::uint16_t block) {
    if (block == 0) return Answer(0, block0_);
    if (block == kResultBlock && save_) {
      if (!save_->result) save_->result = FinishSave(*save_);
      return Answer(block, MessageBlock(*save_->result));
    }
    if (block <= blocks_.size()) {
      Answer(block, blocks_[block - 1]);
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
    if (CompanionCheck(block, bytes) != (At(*data, size) << 8 | At(*data, size + 1))) return;
    if (block == save_->blocks.size() + 1) save_->blocks.push_back(bytes);
    if (block <= save_->blocks.size()) {
      Answer(block, Byte(kPutTaken));
      ShowLine(kCompanionResultPlace, "Receiving block " + std::to_string(block) + " of " +
                                          std::to_string(BlocksFor(save_->length)));
    }
  }

  Text block0_;
  std::vector<Text> blocks_;
  std::optional<SaveState> save_;

 public:
  const std::optional<SaveState>& save() const { return save_; }
};

void RunCommand(const Command& command) {
  Text block0;
  std::vector<Text> blocks;
  std::optional<SaveState> save;
  Text what;
  CompanionFacts facts;
  facts.command = command.letter;
  facts.name = command.name;
  if (command.letter == 'L') {
    CompanionLoad plan = PlanLoad(command);
    if (plan.refused) facts.refusal = plan.block0.substr(4, plan.block0.find('\0', 4) - 4);
    facts.bytes = plan.bytes;
    block0 = plan.block0;
    blocks = std::move(plan.blocks);
    what = plan.refused ? Concatenate("Refused ", command.name)
                        : Concatenate(Concatenate("Sending ", command.name),
                                      Concatenate(", ", std::to_string(plan.bytes) + " bytes"));
  } else if (command.letter == 'D') {
    bool more = false;
    const Text page = ListPage(command.length, more);
    block0 = PaddedBlock0(Byte(kKindList) + Byte(more ? 1 : 0) + Word(0) + page);
    what = "Sending the list of files";
  } else {
    what = Concatenate(Concatenate("Receiving ", command.name), ".BAS");
    if (!CocoName(command.name)) {
      facts.refusal = "BAD NAME";
    } else if (command.length < kSmallestSave || command.length > kLargestSave) {
      facts.refusal = "TOO LARGE";
    } else if (Step(location::kCompanionImage, [] {
                 try {
                   return IsImageDirectory(Text{});
                 } catch (const HostError&) {
                   return false;
                 }
               })) {
      facts.refusal = "CANNOT SAVE INTO AN IMAGE";
    } else {
      block0 = PaddedBlock0(Byte(kKindSave));
      save = SaveState{command.name, command.length, {}, std::nullopt, {}, {}};
    }
    if (!facts.refusal.empty()) block0 = MessageBlock(facts.refusal);
  }
  ShowLine(kCompanionPlace, Concatenate(Concatenate("Companion: ", what),
                                        " at " + std::to_string(command.rate) + " baud"));
  WriteToCoco(location::kCompanionAccept, Byte(kAccepted));
  // A driver may report the byte gone while the adapter still sends it.
  Step(location::kCompanionAcceptLeaves, [] {
    WaitForDescriptors({}, Now() + std::chrono::duration_cast<MonoClock::duration>(
                                       std::chrono::duration<double>(kAcceptLeavesSeconds)));
  });
  // What waits came at the DLOAD speed: the same packet again, sent while
  // the result of the last command stood and nothing was read.
  Step(location::kCompanionFastRate, [&] {
    SwitchLineRate(kSerialChannel, command.rate, kFastStopBits);
    while (BytesWaiting(kSerialChannel) > 0) ReadSerialBytes(kSerialChannel, 1);
  });
  FastPhase phase(std::move(block0), std::move(blocks), std::move(save));
  const MonoTime start = Now();
  bool ended = false;
  try {
    ended = phase.Run();
  } catch (...) {
    Step(location::kCompanionSlowRate, [] { RestoreLineRate(kSerialChannel); });
    throw;
  }
  Step(location::kCompanionSlowRate, [] { RestoreLineRate(kSerialChannel); });
  ShowLine(kCompanionResultPlace,
           ended ? "Companion command completed" : "Companion command ended early");
  facts.ended = ended;
  facts.seconds = std::chrono::duration<double>(Now() - start).count();
  if (const std::optional<SaveState>& saved = phase.save()) {
    facts.written = saved->written;
    facts.kept = saved->kept;
    facts.bytes = saved->written.empty() ? 0 : static_cast<long>(saved->length);
    if (saved->written.empty() && saved->result) facts.refusal = *saved->result;
  }
  Events().CompanionCommand(facts);
}

}  // namespace

std::uint16_t CompanionCheck(std::uint16_t block, const Text& bytes) {
  unsigned sum = block;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint16_t>(sum);
}

Text CompanionAnswer(std::uint16_t block, const Text& bytes) {
  return Byte(0) + bytes + Word(CompanionCheck(block, bytes)) + Byte(0xFF) + Byte(0xFF);
}

CompanionLoad LoadPlan(const Text& file, bool machine_code) {
  return machine_code ? MachineCodePlan(file) : BasicPlan(file);
}

Text MessageBlock(const Text& text) {
  return PaddedBlock0(Byte(kKindMessage) + Byte(0) + Word(0) + text.substr(0, 200));
}

bool ServeCompanionCommand() {
  const std::optional<Command> command = ReadPacket();
  if (!command) return false;
  RunCommand(*command);
  return true;
}

}  // namespace coco
