// Fault-injection soak: cocosim drives real pendrakes over ptys through
// hundreds of transfers with corrupted, dropped and delayed bytes, aborts
// and silences. Every completed transfer must carry exactly what the CoCo is
// owed; every other one must leave pendrake serving; pendrake must never
// end on its own, must touch no served file and must go back to idle CPU.
// Beside the DLOADs, the companion (fetched from each pendrake once) runs on
// cocosim's 6809 and loads machine code and BASIC and saves programs through
// the same faults on the machine's wire: a load that completes is byte-exact
// in RAM, a save that completes byte-exact in pendrake's file, one that
// fails shows the CoCo's message and leaves the file as it was, and pendrake
// is back at the DLOAD speed after every command.
//
// The ordinary run is a short soak; COCO_SOAK=1 (set by .ci/run) runs the
// full one of at least 300 transfers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basic/list_form.h"
#include "basic/tokenizer.h"
#include "downloader/timed_receive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/machine/port_format.h"
#include "tools/cocosim/machine/run_report.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ShellQuote;
using testing::TempDir;
using testing::TmuxSession;

constexpr char kCarriageReturn = 0x0D;
constexpr char kLineFeed = 0x0A;
constexpr long kBlockBytes = 128;
constexpr long kLargestFile = 40 * 1024;
constexpr const char* kInstructionText = "at CoCo keyboard";

// ---- What the CoCo is owed -------------------------------------------------

// Every LF that does not directly follow a CR goes as CR.
std::string WithCocoLineEnds(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (text[i] == kLineFeed && (i == 0 || text[i - 1] != kCarriageReturn)) {
      out[i] = kCarriageReturn;
    }
  }
  return out;
}

// The data of an ASCII transfer, block by block: the text stops at its first
// 0x00, and a last block that does not end in CR gets one.
std::string AsciiDataFor(const std::string& file) {
  const std::string text = WithCocoLineEnds(file);
  std::string data;
  for (std::size_t at = 0; at < text.size(); at += kBlockBytes) {
    std::string block = text.substr(at, kBlockBytes);
    const std::size_t zero = block.find('\0');
    const bool cut = zero != std::string::npos;
    if (cut) block.resize(zero);
    const bool last = cut || block.size() < kBlockBytes;
    if (last && (block.empty() || block.back() != kCarriageReturn)) block += kCarriageReturn;
    data += block;
    if (cut) break;
  }
  return data;
}

// What a completed DLOAD of `file` (under `extension`) hands the CoCo.
std::string DataTheCocoGets(const std::string& extension, const std::string& file) {
  if (extension.size() >= 3 && extension.substr(extension.size() - 3) == "BIN") return file;
  if (!file.empty() && static_cast<unsigned char>(file[0]) == 0xFF) {
    if (auto listed = ListTextOfProgram(file)) return AsciiDataFor(*listed);
    return file.substr(1);  // a line the CoCo could not type back: binary reply
  }
  return AsciiDataFor(file);
}

// ---- Generated files --------------------------------------------------------

struct ServedFile {
  std::string name;       // catalogue name, as DLOAD asks for it
  std::string extension;  // catalogue extension
  std::string bytes;
  fs::file_time_type written;
};

class FileMaker {
 public:
  explicit FileMaker(unsigned seed) : rng_(seed) {}

  long Size() {
    // Edge sizes first, then anything up to the largest.
    static constexpr long kEdges[] = {0, 1, 127, 128, 129, 256, kLargestFile};
    if (edge_ < std::size(kEdges)) return kEdges[edge_++];
    return std::uniform_int_distribution<long>(0, kLargestFile)(rng_);
  }

  std::string Binary(long size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(Byte());
    return bytes;
  }

  // Text lines with LF, CR LF or CR ends; sometimes a 0x00 inside.
  std::string Text(long size, bool with_zero) {
    static constexpr const char* kEnds[] = {"\n", "\r\n", "\r"};
    const char* end = kEnds[Pick(3)];
    std::string text;
    while (static_cast<long>(text.size()) < size) {
      text += std::to_string(10 * (text.size() / 20 + 1)) + " PRINT \"LINE\"" + end;
    }
    text.resize(size);
    if (with_zero && size > 0) text[Pick(size)] = '\0';
    return text;
  }

  // A tokenized program of about `size` bytes: marker, declared length,
  // lines of link, rising line number, tokens and characters, 0x00; one line
  // in four programs is too long for the CoCo to type back.
  std::string Program(long size, bool with_long_line) {
    std::string body;
    int number = 10;
    while (static_cast<long>(body.size()) + 8 < std::max(size, 8L)) {
      std::string text;
      const int length = with_long_line && number == 20 ? 300 : 1 + Pick(40);
      while (static_cast<int>(text.size()) < length) text += ProgramPiece();
      body += "\x1e\x1e";  // the link: read and not used
      body += static_cast<char>(number >> 8);
      body += static_cast<char>(number & 0xFF);
      body += text;
      body += '\0';
      number += 10;
    }
    body += std::string(2, '\0');
    std::string file = "\xff";
    file += static_cast<char>(body.size() >> 8);
    file += static_cast<char>(body.size() & 0xFF);
    return file + body;
  }

  int Pick(long n) { return std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(rng_); }

 private:
  int Byte() { return Pick(256); }

  std::string ProgramPiece() {
    switch (Pick(4)) {
      case 0:
        return std::string(1, static_cast<char>(0x80 + Pick(0x4E)));  // a statement token
      case 1:
        return std::string("\xff") + static_cast<char>(0x80 + Pick(0x28));  // a function
      case 2:
        return "\"A:B\"";  // characters in quotes
      default:
        return std::string(1, static_cast<char>('A' + Pick(26)));
    }
  }

  std::mt19937 rng_;
  std::size_t edge_ = 0;
};

std::vector<ServedFile> MakeServedFiles(const TempDir& dir, unsigned seed, int count) {
  FileMaker maker(seed);
  std::vector<ServedFile> files;
  for (int i = 0; i < count; ++i) {
    const long size = maker.Size();
    char name[16];
    std::snprintf(name, sizeof name, "F%03d", i);
    ServedFile file{name, "", "", {}};
    switch (i % 4) {
      case 0:
        file.extension = "BIN";
        file.bytes = maker.Binary(size);
        break;
      case 1:
        file.extension = "BAS";
        file.bytes = maker.Program(size, i % 16 == 5);
        break;
      case 2:
        file.extension = "TXT";
        file.bytes = maker.Text(size, i % 8 == 6);
        break;
      default:
        file.extension = "DAT";  // binary bytes served as ASCII
        file.bytes = maker.Binary(size);
        if (!file.bytes.empty() && static_cast<unsigned char>(file.bytes[0]) == 0xFF) {
          file.bytes[0] = 'X';
        }
        break;
    }
    const fs::path path = dir.Write(file.name + "." + file.extension, file.bytes);
    file.written = fs::last_write_time(path);
    files.push_back(file);
  }
  return files;
}

// ---- Files for the companion -------------------------------------------------

namespace cm = cocosim::machine;

constexpr std::uint16_t kProgramStart = 0x1E01;  // BASIC's on a 32K Extended BASIC CoCo

// A program image with its links as BASIC's relink makes them at `start`.
std::string Relinked(std::string image, std::uint16_t start) {
  for (std::size_t line = 0; image[line] != 0 || image[line + 1] != 0;) {
    const std::size_t end = image.find('\0', line + 4);
    const std::size_t next = start + end + 1;
    image[line] = static_cast<char>(next >> 8);
    image[line + 1] = static_cast<char>(next & 0xFF);
    line = end + 1;
  }
  return image;
}

// What a companion command must leave: machine code's segments and exec
// address, or a program's image at BASIC's start.
struct CompanionFile {
  enum class Kind { kMachineCode, kBasic, kSave } kind;
  std::string name;  // as typed after L or S
  std::vector<std::pair<std::uint16_t, std::string>> segments;
  std::uint16_t exec = 0;
  std::string image;  // BASIC: as it stands in memory
};

std::string BasicText(FileMaker& maker, long size) {
  std::string text;
  for (int line = 10; static_cast<long>(text.size()) < size; line += 10) {
    text += std::to_string(line) + " PRINT \"" +
            std::string(1 + maker.Pick(30), 'A' + maker.Pick(26)) + "\":X=X+" +
            std::to_string(maker.Pick(1000)) + "\n";
  }
  return text;
}

// Machine-code files of one to three segments from $3000 up (sizes at the
// block edges first), BASIC programs and programs to save, all of them well
// inside a 32K CoCo's memory.
std::vector<CompanionFile> MakeCompanionFiles(const TempDir& dir, unsigned seed, int count) {
  FileMaker maker(seed);
  static constexpr long kEdges[] = {1, 255, 256, 257, 512, 2000, 4096};
  std::vector<CompanionFile> files;
  for (int i = 0; i < count; ++i) {
    CompanionFile file{static_cast<CompanionFile::Kind>(i % 3), "", {}, 0, ""};
    char name[16];
    std::snprintf(name, sizeof name, "%c%03d", "MBS"[i % 3], i);
    file.name = name;
    if (file.kind == CompanionFile::Kind::kMachineCode) {
      std::string bytes;
      unsigned address = 0x3000 + maker.Pick(64);
      for (int segment = 0; segment <= maker.Pick(3); ++segment) {
        const long size = i < 3 * std::ssize(kEdges) ? kEdges[(i / 3 + segment) % std::size(kEdges)]
                                                     : 1 + maker.Pick(4096);
        const std::string data = maker.Binary(size);
        file.segments.push_back({static_cast<std::uint16_t>(address), data});
        bytes += std::string(1, '\0') + static_cast<char>(size >> 8) +
                 static_cast<char>(size & 0xFF) + static_cast<char>(address >> 8) +
                 static_cast<char>(address & 0xFF) + data;
        address += static_cast<unsigned>(size) + maker.Pick(300);
      }
      file.exec = file.segments.front().first;
      bytes += std::string("\xFF\x00\x00", 3) + static_cast<char>(file.exec >> 8) +
               static_cast<char>(file.exec & 0xFF);
      dir.Write(file.name + ".BIN", bytes);
    } else {
      const TokenizedProgram program = TokenizeProgram(BasicText(maker, 50 + maker.Pick(6000)));
      EXPECT_TRUE(program.ok);
      file.image = Relinked(program.file.substr(3), kProgramStart);
      if (file.kind == CompanionFile::Kind::kBasic) dir.Write(file.name + ".BAS", program.file);
    }
    files.push_back(file);
  }
  return files;
}

// The wire's faults for the same plan: each rate fault of the DLOAD's,
// where the CoCo sends (to the PC) or receives.
cm::WireFaultPlan WirePlan(const std::vector<cocosim::Fault>& faults, unsigned seed) {
  cm::WireFaultPlan plan;
  plan.seed = seed;
  for (const cocosim::Fault& fault : faults) {
    cm::WireFault wire;
    wire.kind = fault.kind == cocosim::FaultKind::kCorrupt ? cm::WireFaultKind::kCorrupt
                : fault.kind == cocosim::FaultKind::kDrop  ? cm::WireFaultKind::kDrop
                                                           : cm::WireFaultKind::kDelay;
    wire.direction = fault.direction == cocosim::Direction::kSent ? cm::WireDirection::kToPc
                                                                  : cm::WireDirection::kFromPc;
    wire.rate = fault.rate;
    wire.delay_seconds = std::chrono::duration<double>(fault.delay).count();
    plan.faults.push_back(wire);
  }
  return plan;
}

// Bytes to the CoCo are lost in this plan: the companion's receive loop
// may then wait for ever (more than two bytes of one answer lost).
bool DropsToTheCoco(const std::vector<cocosim::Fault>& faults) {
  return std::any_of(faults.begin(), faults.end(), [](const cocosim::Fault& f) {
    return f.kind == cocosim::FaultKind::kDrop && f.direction == cocosim::Direction::kReceived;
  });
}

// ---- Fault plans ------------------------------------------------------------

enum class Expect { kAnything, kAbortInName, kAbortAtBlock, kSilence };

struct Plan {
  const char* label;
  std::vector<cocosim::Fault> faults;
  Expect expect = Expect::kAnything;
};

cocosim::Fault AtRate(cocosim::FaultKind kind, cocosim::Direction direction, double rate) {
  cocosim::Fault fault;
  fault.kind = kind;
  fault.direction = direction;
  fault.rate = rate;
  fault.delay = milliseconds(150);
  return fault;
}

std::vector<cocosim::Fault> BothWays(cocosim::FaultKind kind, double rate) {
  return {AtRate(kind, cocosim::Direction::kSent, rate),
          AtRate(kind, cocosim::Direction::kReceived, rate)};
}

// pendrake waits this long for a block request before it gives up, and the
// result stays on the screen for 2 seconds after that.
constexpr seconds kLongestWait = seconds(kBlockPhaseTimeOut + 3);

// The silence plan costs a whole block-phase time-out: it runs once per
// pendrake, halfway through, in the full soak only.
const Plan kSilence = {"silence", {}, Expect::kSilence};

std::vector<Plan> Plans() {
  using cocosim::Direction;
  using cocosim::FaultKind;
  std::vector<Plan> plans = {
      {"clean", {}},
      {"corrupt 0.5%", BothWays(FaultKind::kCorrupt, 0.005)},
      {"drop 0.5%", BothWays(FaultKind::kDrop, 0.005)},
      {"delay 0.5%", BothWays(FaultKind::kDelay, 0.005)},
      {"corrupt 3% to pendrake", {AtRate(FaultKind::kCorrupt, Direction::kSent, 0.03)}},
      {"abort in name", {}, Expect::kAbortInName},
      {"drop 3% to pendrake", {AtRate(FaultKind::kDrop, Direction::kSent, 0.03)}},
      {"corrupt 3% to the CoCo", {AtRate(FaultKind::kCorrupt, Direction::kReceived, 0.03)}},
      {"abort at a block", {}, Expect::kAbortAtBlock},
      {"delay 3%", BothWays(FaultKind::kDelay, 0.03)},
      {"drop 3% to the CoCo", {AtRate(FaultKind::kDrop, Direction::kReceived, 0.03)}},
  };
  std::vector<cocosim::Fault> mixed = BothWays(FaultKind::kCorrupt, 0.005);
  for (auto kind : {FaultKind::kDrop, FaultKind::kDelay}) {
    for (const auto& fault : BothWays(kind, 0.005)) mixed.push_back(fault);
  }
  plans.push_back({"corrupt, drop and delay 0.5%", mixed});
  // COCO_SOAK_PLAN=label runs that plan alone, to look into one kind of fault.
  const char* only = std::getenv("COCO_SOAK_PLAN");
  if (only) {
    plans.push_back(kSilence);
    std::erase_if(plans, [only](const Plan& plan) { return plan.label != std::string(only); });
  }
  return plans;
}

// ---- One pendrake under soak --------------------------------------------------

struct Counts {
  long transfers = 0, completed = 0, retried = 0, timed_out = 0, aborted = 0, failed = 0;
  // The companion's commands: done, ended with the CoCo's message, and
  // left waiting in the CoCo's receive loop.
  long commands = 0, commands_done = 0, commands_failed = 0, commands_hung = 0;
  void Add(const Counts& other) {
    transfers += other.transfers;
    completed += other.completed;
    retried += other.retried;
    timed_out += other.timed_out;
    aborted += other.aborted;
    failed += other.failed;
    commands += other.commands;
    commands_done += other.commands_done;
    commands_failed += other.commands_failed;
    commands_hung += other.commands_hung;
  }
};

std::string PendrakePath() {
  const char* path = std::getenv("PENDRAKE");
  return path ? path : "pendrake";
}

double CpuSecondsOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> field;
  for (std::string word; fields >> word;) field.push_back(word);
  if (field.size() < 13) return -1;
  return (std::stod(field[11]) + std::stod(field[12])) / sysconf(_SC_CLK_TCK);
}

// Where each thread of a process waits (kernel wait channel and system
// call), for the message when pendrake does not end.
std::string ThreadStates(int pid) {
  std::string states;
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::string wchan, syscall;
    std::getline(std::ifstream(task.path() / "wchan"), wchan);
    std::getline(std::ifstream(task.path() / "syscall"), syscall);
    states += "thread " + task.path().filename().string() + ": wchan " + wchan + ", syscall " +
              syscall + "\n";
  }
  return states;
}

class SoakedPendrake {
 public:
  SoakedPendrake(int instance, int file_count)
      : instance_(instance),
        files_(MakeServedFiles(dir_, 1000 + instance, file_count)),
        companion_files_(MakeCompanionFiles(dir_, 2000 + instance, file_count / 2)) {
    const fs::path pid_file = work_.path() / "pid";
    const std::string script =
        "echo $$ > " + ShellQuote(pid_file.string()) + "; exec " + ShellQuote(PendrakePath());
    session_ = std::make_unique<TmuxSession>(
        "/bin/sh -c " + ShellQuote(script), dir_.path().string(),
        std::map<std::string, std::string>{{"COCO_COM1", pty_.device_path()}});
    for (const char* prompt : {"(Q to quit)", "current directory:", "Serial port", "baud"}) {
      ready_ = session_->WaitForText(prompt, seconds(20));
      if (!ready_) return;
      session_->Press("Enter");
    }
    ready_ = session_->WaitForText(kInstructionText, seconds(20));
    pty_.CloseDeviceSide();
    std::ifstream(pid_file) >> pid_;
  }

  ~SoakedPendrake() { session_->Press("M-e"); }

  bool ready() const { return ready_; }

  void RunTransfers(int count, const std::vector<Plan>& plans, bool with_silence, Counts& counts) {
    for (int t = 0; t < count; ++t) {
      const ServedFile& file = files_[(t * 7 + instance_) % files_.size()];
      const Plan& plan =
          with_silence && t == count / 2 ? kSilence : plans[(t + instance_) % plans.size()];
      RunTransfer(file, plan, 100 * instance_ + t, counts);
    }
  }

  // Companion commands, load and save in turn, each through a plan's faults.
  void RunCompanionCommands(int count, const std::vector<Plan>& plans, Counts& counts) {
    if (companion_.empty()) {
      const cocosim::Result fetched = cocosim::Dload(pty_.master(), "PENDRAKE", {});
      ASSERT_EQ(fetched.outcome, cocosim::Outcome::kLoaded) << cocosim::ReportLine(fetched);
      companion_ = fetched.data;
      ASSERT_TRUE(WaitUntilIdle());
    }
    for (int t = 0; t < count; ++t) {
      const CompanionFile& file = companion_files_[(t * 5 + instance_) % companion_files_.size()];
      const Plan& plan = plans[(t * 7 + instance_ + 1) % plans.size()];
      RunCompanionCommand(file, plan, 500 * instance_ + t, counts);
    }
  }

  // After the soak: still serving, a clean transfer completes, idle CPU,
  // served files untouched, and Alt-E ends it with status 0.
  void CheckAfterSoak() {
    const ServedFile& file = files_.back();
    // With the ROM's own patience: after a companion command the CoCo gave
    // up on (NO ANSWER), pendrake was once seen busy for longer than the
    // soak's short waits allow (five tries in 3.25 s).
    cocosim::Options plain;
    const cocosim::Result result = cocosim::Dload(pty_.master(), file.name, plain);
    EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded) << cocosim::ReportLine(result);
    EXPECT_TRUE(WaitUntilIdle());
    const double before = CpuSecondsOf(pid_);
    std::this_thread::sleep_for(seconds(2));
    EXPECT_LT(CpuSecondsOf(pid_) - before, 0.2) << "pendrake is not idle after the soak";
    for (const ServedFile& served : files_) {
      const std::string host_name = served.name + "." + served.extension;
      EXPECT_EQ(dir_.Read(host_name), served.bytes) << host_name << " changed";
      EXPECT_EQ(fs::last_write_time(dir_.path() / host_name), served.written) << host_name;
    }
    // Nothing half-written, of a save that failed or any other.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.ends_with(".BIN") || name.ends_with(".BAS") || name.ends_with(".TXT") ||
                  name.ends_with(".DAT") ||
                  (name.rfind(".S", 0) == 0 && name.find(".new-") == std::string::npos) ||
                  name == "dloaddir.bas")
          << name << " left in the served directory";
    }
    session_->Press("M-e");
    const std::optional<int> status = session_->WaitForExit(seconds(20));
    EXPECT_EQ(status, std::optional<int>(0)) << Screen() << ThreadStates(pid_);
  }

 private:
  cocosim::Result Transfer(const ServedFile& file, const Plan& plan, unsigned seed) {
    cocosim::Options options;
    options.byte_timeout = milliseconds(600);
    options.faults = plan.faults;
    options.seed = seed;
    if (plan.expect == Expect::kAbortInName) options.abort_in_name = 3;
    if (plan.expect == Expect::kAbortAtBlock) options.abort_at_block = 0;
    if (plan.expect == Expect::kSilence) options.silent_at_block = 0;
    return cocosim::Dload(pty_.master(), file.name, options);
  }

  // The companion EXECed again with the command typed; the wire's faults
  // from the plan. A save starts with the program in memory.
  void RunCompanionCommand(const CompanionFile& file, const Plan& plan, unsigned seed,
                           Counts& counts) {
    using Kind = CompanionFile::Kind;
    const bool save = file.kind == Kind::kSave;
    const std::string host_name = file.name + ".BAS";
    const std::string before =
        save && fs::exists(dir_.path() / host_name) ? dir_.Read(host_name) : std::string();
    cm::MachineSettings settings;
    settings.typed_keys = (save ? "S " : "L ") + file.name + "\r\r";
    // Time for six tries of the packet and of one block, with room.
    settings.max_seconds = 30;
    settings.faults = WirePlan(plan.faults, seed);
    cm::Machine machine(settings);
    const cm::MachineCode code = cm::ParseMachineCode(companion_, machine.bus().ram_end());
    machine.Load(code);
    cm::Ram& ram = machine.bus().ram();
    if (save) {
      std::copy(file.image.begin(), file.image.end(), ram.begin() + kProgramStart);
      cm::SetWord(ram, cm::kVartab, static_cast<std::uint16_t>(kProgramStart + file.image.size()));
    }
    const cm::RunOutcome run = machine.Run(code.exec, pty_.master(), nullptr);
    const std::vector<std::string> screen = cm::ScreenRows(ram);
    const auto row = [&screen](int r) {
      std::string text = screen[r];
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    };
    std::string what = std::string(plan.label) + ": companion " + row(1) + " -> " + row(2) + " (" +
                       cm::OutcomeLine(run) + " " + cm::WireLine(run) + ")";
    if (std::getenv("COCO_SOAK_VERBOSE")) std::printf("%d %s\n", instance_, what.c_str());
    ++counts.commands;
    const bool failed = row(2) == "TRANSFER FAILED" || row(2) == "NO ANSWER";
    if (run.ending == cm::Ending::kTimeLimit) {
      ++counts.commands_hung;
      EXPECT_TRUE(DropsToTheCoco(plan.faults)) << what;
    } else if (failed) {
      ++counts.commands_failed;
    } else {
      ++counts.commands_done;
      EXPECT_EQ(run.ending, cm::Ending::kBackInBasic) << what;
    }
    const bool done = run.ending != cm::Ending::kTimeLimit && !failed;
    if (file.kind == Kind::kMachineCode && done) {
      for (const auto& [address, bytes] : file.segments)
        EXPECT_TRUE(
            std::equal(bytes.begin(), bytes.end(), ram.begin() + address,
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            << what << ": the segment at " << address;
      EXPECT_EQ(cm::Word(ram, cm::kExecjp), file.exec) << what;
    }
    if (file.kind == Kind::kBasic && done) {
      EXPECT_TRUE(
          std::equal(file.image.begin(), file.image.end(), ram.begin() + kProgramStart,
                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
          << what;
      EXPECT_EQ(cm::Word(ram, cm::kVartab), kProgramStart + file.image.size()) << what;
    }
    if (save) {
      const std::string saved = fs::exists(dir_.path() / host_name) ? dir_.Read(host_name) : "";
      const long size = static_cast<long>(file.image.size());
      const std::string whole = std::string(1, '\xFF') + static_cast<char>(size >> 8) +
                                static_cast<char>(size & 0xFF) + file.image;
      if (done) {
        EXPECT_EQ(row(2), "SAVED AS " + host_name) << what;
        EXPECT_EQ(saved, whole) << what;
      } else {
        // Written whole before the trouble, or not at all.
        EXPECT_TRUE(saved == before || saved == whole) << what;
      }
    }
    EXPECT_TRUE(BackAtDloadSpeed()) << what;
    EXPECT_TRUE(WaitUntilIdle()) << what << "\n" << Screen();
  }

  // pendrake's port at the DLOAD speed again, within its 2 s of silence.
  bool BackAtDloadSpeed() const {
    const auto deadline = std::chrono::steady_clock::now() + seconds(4);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto format = cm::ReadPortFormat(pty_.master());
      if (format && format->bits_per_second <= cm::kFastRateAbove) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }

  void RunTransfer(const ServedFile& file, const Plan& plan, unsigned seed, Counts& counts) {
    const cocosim::Result result = Transfer(file, plan, seed);
    const std::string what = std::string(plan.label) + ": " + cocosim::ReportLine(result);
    if (std::getenv("COCO_SOAK_VERBOSE")) std::printf("%d %s\n", instance_, what.c_str());
    ++counts.transfers;
    counts.retried += result.repeats;
    switch (result.outcome) {
      case cocosim::Outcome::kLoaded:
        ++counts.completed;
        EXPECT_EQ(result.data, DataTheCocoGets(file.extension, file.bytes)) << what;
        break;
      case cocosim::Outcome::kAborted:
        ++counts.aborted;
        break;
      case cocosim::Outcome::kSilent:
        ++counts.timed_out;
        break;
      default:
        ++counts.failed;
        break;
    }
    CheckMessage(plan.expect, result, what);
    EXPECT_NE(result.outcome, cocosim::Outcome::kLineGone) << what;
    EXPECT_NE(result.outcome, cocosim::Outcome::kNotFound) << what;
    EXPECT_TRUE(WaitUntilIdle()) << what << "\n" << Screen();
  }

  void CheckMessage(Expect expect, const cocosim::Result& result, const std::string& what) {
    switch (expect) {
      case Expect::kAnything:
        return;
      case Expect::kAbortInName:
        EXPECT_EQ(result.outcome, cocosim::Outcome::kAborted) << what;
        EXPECT_TRUE(session_->WaitForText("Aborted by receiver", seconds(3))) << what;
        return;
      case Expect::kAbortAtBlock:
        EXPECT_EQ(result.outcome, cocosim::Outcome::kAborted) << what;
        EXPECT_TRUE(session_->WaitForText("I/O Error", seconds(3))) << what;
        return;
      case Expect::kSilence:
        EXPECT_EQ(result.outcome, cocosim::Outcome::kSilent) << what;
        EXPECT_TRUE(session_->WaitForText("Timed out waiting for response", kLongestWait)) << what;
        return;
    }
  }

  // Idle: row 16 shows what the request loop leaves there while it waits
  // (the instruction line, or the result of a name that never became a
  // request), unchanged for a moment, and pendrake still running.
  bool WaitUntilIdle() {
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait + seconds(10);
    std::string last;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      if (session_->WaitForExit(milliseconds(0))) return false;
      const std::string row = session_->Row(16);
      const bool idle = row.find(kInstructionText) != std::string::npos ||
                        row.find("Aborted by receiver") != std::string::npos ||
                        row.find("Got request") != std::string::npos;
      if (row != last) since = std::chrono::steady_clock::now();
      last = row;
      if (idle && std::chrono::steady_clock::now() - since > milliseconds(300)) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }

  std::string Screen() const {
    std::string text;
    for (const std::string& row : session_->Screen()) text += row + "\n";
    return text;
  }

  int instance_;
  TempDir dir_;
  TempDir work_;
  std::vector<ServedFile> files_;
  std::vector<CompanionFile> companion_files_;
  std::string companion_;  // the companion's file, fetched once
  cocosim::PtyPair pty_;
  std::unique_ptr<TmuxSession> session_;
  bool ready_ = false;
  int pid_ = 0;
};

TEST(SoakTest, PendrakeServesThroughFaultsAndLosesNothing) {
  const bool full = std::getenv("COCO_SOAK") != nullptr;
  const int instances = full ? 12 : 2;
  const int transfers_each = full ? 26 : 4;
  const int commands_each = full ? 12 : 3;
  const std::vector<Plan> plans = Plans();
  std::vector<Counts> counts(instances);
  std::vector<std::thread> threads;
  for (int i = 0; i < instances; ++i) {
    threads.emplace_back([&, i] {
      SoakedPendrake pendrake(i, 48);
      EXPECT_TRUE(pendrake.ready()) << "instance " << i << " did not start";
      if (!pendrake.ready()) return;
      pendrake.RunTransfers(transfers_each, plans, full, counts[i]);
      pendrake.RunCompanionCommands(commands_each, plans, counts[i]);
      pendrake.CheckAfterSoak();
    });
  }
  for (std::thread& thread : threads) thread.join();
  Counts total;
  for (const Counts& c : counts) total.Add(c);
  std::printf(
      "soak: %ld transfers: %ld completed, %ld retried exchanges, %ld timed out, %ld aborted, "
      "%ld failed on the line\n"
      "soak: %ld companion commands: %ld done, %ld ended with the CoCo's message, %ld left the "
      "CoCo waiting\n",
      total.transfers, total.completed, total.retried, total.timed_out, total.aborted, total.failed,
      total.commands, total.commands_done, total.commands_failed, total.commands_hung);
  // The clean and light-fault plans must mostly get through.
  if (!std::getenv("COCO_SOAK_PLAN")) {
    EXPECT_GT(total.completed, total.transfers / 3);
  }
}

}  // namespace
}  // namespace coco
