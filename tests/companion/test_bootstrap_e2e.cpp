// The first stage as the printed program leaves it, run in cocosim's
// machine (a CoCo 3, and a CoCo 2 with Color BASIC alone) against the real
// pendrake at 4800 baud on a pty: the companion arrives whole and its
// prompt appears; a PENDRAKE of the served directory arrives byte for byte
// with N in its third byte; with nobody at the PC end the stage tries five
// times, sends the abort byte and stops with ?IO ERROR.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "companion/companion_code.h"
#include "m6809/listing.h"
#include "tests/support/child_process.h"
#include "tests/support/pc_port.h"
#include "tests/support/temp_dir.h"

namespace coco {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

std::string Program(const char* variable) {
  const char* path = std::getenv(variable);
  EXPECT_NE(path, nullptr) << variable << " names the program under test";
  return path ? path : "";
}

std::string Segment(std::uint16_t address, const std::string& bytes) {
  std::string file;
  file += '\0';
  file += static_cast<char>(bytes.size() >> 8);
  file += static_cast<char>(bytes.size());
  file += static_cast<char>(address >> 8);
  file += static_cast<char>(address);
  return file + bytes;
}

std::string Postamble(std::uint16_t exec) {
  return std::string("\xFF\0\0", 3) + static_cast<char>(exec >> 8) + static_cast<char>(exec);
}

// What the typed program leaves in memory before its EXEC, read from
// `pendrake --bootstrap` itself: the DATA letters poked from 474 on, N
// poked at 473. As a machine-code file for cocosim --run.
std::string StageAsTyped(const TempDir& dir, const std::string& speed, int& delay) {
  ChildProcess bootstrap({Program("PENDRAKE"), "--bootstrap", "--speed", speed},
                         dir.path().string(), {}, (dir.path() / "program.bas").string(),
                         (dir.path() / "program.err").string());
  EXPECT_EQ(bootstrap.WaitForExit(), 0);
  std::istringstream program(dir.Read("program.bas"));
  std::string stage;
  delay = -1;
  for (std::string line; std::getline(program, line);) {
    if (const std::size_t data = line.find(" DATA "); data != std::string::npos) {
      const std::string letters = line.substr(data + 6, line.find(',') - data - 6);
      for (std::size_t i = 0; i + 1 < letters.size(); i += 2) {
        stage += static_cast<char>((letters[i] - 'A') * 16 + letters[i + 1] - 'A');
      }
    }
    if (const std::size_t poke = line.find("POKE 473,"); poke != std::string::npos) {
      delay = std::stoi(line.substr(poke + 9));
      EXPECT_NE(line.find(":EXEC 474"), std::string::npos) << line;
    }
  }
  return Segment(473, std::string(1, static_cast<char>(delay))) + Segment(474, stage) +
         Postamble(474);
}

// The bytes of --dump lines "7A00: 01 02 ...".
std::string Dumped(const std::string& out) {
  std::string bytes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 6 || line[4] != ':' || line.find('=') != std::string::npos) continue;
    for (std::size_t i = 6; i + 1 < line.size() + 1; i += 3) {
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
  }
  return bytes;
}

struct StageRun {
  std::string out;  // cocosim's report
  std::string err;
  std::string log;    // pendrake's
  std::string heard;  // by the PC end, when no pendrake
  int delay = -1;
};

// The PC end of cocosim's pty, raw at 4800 with two stop bits, as pendrake
// sets it.
struct PcEnd : testing::PcPort {
  explicit PcEnd(const std::string& link) : PcPort(link, B4800, true) {}
};

// A PC end that never answers: what the CoCo sends until it falls silent.
using Host = std::function<std::string(PcEnd&)>;
std::string Silent(PcEnd& pc) {
  return pc.Read(64, 4s);
}

// The stage run on `machine` with pendrake --log serving `served` at
// `speed`, or with `host` at the PC end when `served` is empty.
StageRun RunStage(const std::vector<std::string>& machine,
                  const std::vector<std::pair<std::string, std::string>>& served,
                  const std::vector<std::string>& report, const std::string& keys = "\\r",
                  const std::string& speed = "4800", const Host& host = Silent) {
  TempDir dir;
  StageRun run;
  dir.Write("STAGE.BIN", StageAsTyped(dir, speed, run.delay));
  std::filesystem::create_directory(dir.path() / "coco");
  for (const auto& [name, bytes] : served) dir.Write("coco/" + name, bytes);
  const std::string link = (dir.path() / "coco-line").string();
  std::vector<std::string> argv = {Program("COCOSIM"), "--run", "STAGE.BIN", "--type", keys,
                                   "--max-seconds",    "40"};
  argv.insert(argv.begin() + 1, {"--pty", link});
  argv.insert(argv.end(), machine.begin(), machine.end());
  argv.insert(argv.end(), report.begin(), report.end());
  ChildProcess cocosim(argv, dir.path().string(), {}, (dir.path() / "out").string(),
                       (dir.path() / "err").string());
  if (!served.empty()) {
    for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ChildProcess pendrake({Program("PENDRAKE"), "--log", "--port", link, "--speed", speed, "."},
                          (dir.path() / "coco").string(), {}, (dir.path() / "log").string(),
                          (dir.path() / "log.err").string());
    EXPECT_TRUE(cocosim.WaitForExit(60s));
    pendrake.Signal(SIGTERM);
    // It may have ended already: the CoCo's end of the line closes with the run.
    EXPECT_TRUE(pendrake.WaitForExit()) << dir.Read("log.err");
    run.log = dir.Read("log");
  } else {
    PcEnd pc(link);
    run.heard = host(pc);
    EXPECT_TRUE(cocosim.WaitForExit(60s));
  }
  run.out = dir.Read("out");
  run.err = dir.Read("err");
  return run;
}

m6809::Listing CompanionListing() {
  std::ifstream in(std::string(COCO_SOURCE_DIR) + "/companion/pendrake.lst", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return m6809::ParseListing(text.str());
}

bool IsData(const std::string& instruction) {
  return instruction.empty() || instruction.rfind("FCB", 0) == 0 ||
         instruction.rfind("FDB", 0) == 0 || instruction.rfind("FCC", 0) == 0;
}

std::string CompanionText() {
  return std::string(reinterpret_cast<const char*>(kCompanionBytes), kCompanionSize);
}

// The program's lines in a document: from "10 REM PENDRAKE BOOTSTRAP" to
// the end of the block (``` in Markdown, .fi in a manual page).
std::string ListedProgram(const std::string& relative, const std::string& block_end) {
  std::ifstream in(std::string(COCO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::string listed;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("10 REM PENDRAKE BOOTSTRAP", 0) == 0) inside = true;
    if (!inside) continue;
    if (line == block_end) break;
    listed += line + "\n";
  }
  return listed;
}

// The README and the manual page list what pendrake prints.
TEST(BootstrapProgram, TheReadmeAndTheManualListWhatPendrakePrints) {
  TempDir dir;
  ChildProcess bootstrap({Program("PENDRAKE"), "--bootstrap", "--speed", "4800"},
                         dir.path().string(), {}, (dir.path() / "out").string(),
                         (dir.path() / "err").string());
  ASSERT_EQ(bootstrap.WaitForExit(), 0);
  const std::string printed = dir.Read("out");
  ASSERT_EQ(printed.rfind("10 REM PENDRAKE BOOTSTRAP, 4800 BAUD\n", 0), 0u) << printed;
  EXPECT_EQ(ListedProgram("README.md", "```"), printed) << "README.md";
  EXPECT_EQ(ListedProgram("man/pendrake.1", ".fi"), printed) << "man/pendrake.1";
}

// The companion as it must arrive: the served bytes, with N in the byte
// after a BRA over one byte.
std::string CompanionAsDelivered(int delay) {
  std::string bytes = CompanionText();
  if (bytes.compare(0, 2, "\x20\x01") == 0) bytes[2] = static_cast<char>(delay);
  return bytes;
}

// The built-in companion: fetched whole, moved to its home below BASIC's
// top of memory, its prompt on the screen; the CoCo 3's HRMODE and HRWIDTH
// ($E6/$E7) untouched.
TEST(BootstrapMachine, FetchesTheCompanionAndItsPromptAppears) {
  for (const std::vector<std::string>& machine :
       {std::vector<std::string>{"--coco3"}, {"--basic", "color", "--ram", "32"}}) {
    SCOPED_TRACE(machine.front());
    const StageRun run = RunStage(machine, {{"README.TXT", "served\n"}},
                                  {"--screen", "--dump", "7000:4096", "--dump", "00E6:2"});
    EXPECT_NE(run.out.find("run=back-in-basic "), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.log.find("transfer name=PENDRAKE end=completed"), std::string::npos) << run.log;
    EXPECT_NE(run.out.find("\nPD>"), std::string::npos) << run.out;
    // Where it says it is, every instruction as served (N put in); the
    // data at its end holds its variables, changed by now.
    const std::size_t shown = run.out.find("PENDRAKE AT &H");
    ASSERT_NE(shown, std::string::npos) << run.out;
    const std::size_t home = std::stoul(run.out.substr(shown + 14, 4), nullptr, 16);
    ASSERT_GE(home, 0x7000u);
    ASSERT_LE(home + kCompanionSize, 0x8000u);
    const std::string dumped = Dumped(run.out);
    ASSERT_EQ(dumped.size(), 4096u + 2);
    const std::string delivered = CompanionAsDelivered(run.delay);
    for (const m6809::ListingLine& line : CompanionListing().lines) {
      if (IsData(line.instruction)) continue;
      const std::size_t offset = line.address - kCompanionLoadAddress;
      EXPECT_EQ(dumped.substr(home - 0x7000 + offset, line.bytes.size()),
                delivered.substr(offset, line.bytes.size()))
          << "line " << line.line_number;
    }
    if (machine.front() == "--coco3") {
      EXPECT_EQ(dumped.substr(4096), std::string(2, '\0'));  // HRMODE, HRWIDTH
    }
  }
}

// The companion the stage brought takes commands at the speed the stage
// used: L NAME puts a BASIC program at BASIC's program start as BASIC holds
// it. On Color BASIC at 1200 the machine's $E6 holds that speed's N too;
// elsewhere the companion needs N in its third byte, which the stage puts
// there.
TEST(BootstrapMachine, TheCompanionItBringsLoadsAProgram) {
  struct Case {
    std::vector<std::string> machine;
    std::string speed;
    std::string program_start;
    std::string link;  // the loaded line's link, as BASIC sets it
  };
  const std::vector<Case> cases = {
      {{"--basic", "color", "--ram", "32"}, "1200", "0601", "\x06\x0F"},
      {{"--coco3"}, "4800", "1E01", "\x1E\x0F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine.front() + " at " + c.speed);
    const StageRun run =
        RunStage(c.machine, {{"HELLO.BAS", "10 PRINT \"HELLO\"\n"}},
                 {"--screen", "--dump", c.program_start + ":16"}, "L HELLO\\r\\r", c.speed);
    EXPECT_NE(run.out.find("run=back-in-basic "), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.log.find("transfer name=HELLO via=companion end=completed blocks=1 bytes=16"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(Dumped(run.out), c.link + std::string("\x00\x0A\x87 \"HELLO\"\0\0\0", 14));
    EXPECT_NE(run.out.find("\nPD>L HELLO                      \nOK"), std::string::npos) << run.out;
  }
}

// A PENDRAKE file of the served directory wins over the built-in: its
// segment arrives byte for byte, high in memory and clear of BASIC's top,
// N in its third byte; it is run (an RTS at its start) and BASIC says OK.
TEST(BootstrapMachine, APendrakeOfTheServedDirectoryArrivesWithNInItsThirdByte) {
  std::string image = "\x20\x01\xFF\x39";  // BRA over N, RTS
  for (int i = 0; image.size() < 700; ++i) image += static_cast<char>(i * 37 + 11);
  const std::string file = Segment(0x0E00, image) + Postamble(0x0E00);
  const StageRun run = RunStage({"--basic", "color", "--ram", "32"}, {{"PENDRAKE.BIN", file}},
                                {"--screen", "--dump", "6000:8192"});
  EXPECT_NE(run.out.find("run=back-in-basic "), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.log.find("transfer name=PENDRAKE end=completed blocks=6 bytes=710 seconds="),
            std::string::npos)
      << run.log;
  const std::string memory = Dumped(run.out);  // 0x6000 to 0x7FFF
  ASSERT_EQ(memory.size(), 8192u);
  std::string expected = image;
  expected[2] = static_cast<char>(run.delay);
  const std::size_t at = memory.find(expected);
  ASSERT_NE(at, std::string::npos) << "the segment is not in memory whole";
  EXPECT_EQ(memory.find(expected, at + 1), std::string::npos);
  EXPECT_LE(0x6000 + at + image.size(), 0x7FFEu - 200) << "inside the string space";
  EXPECT_EQ(run.delay, 7);
}

// A host that serves `file` as PENDRAKE the way pendrake does, but damages
// one byte of block 1 the first time and leaves the checksum off block 2 the
// first time: what the CoCo asked for, one letter a block request ("0" for
// block 0).
std::string ServeWithFaults(PcEnd& pc, const std::string& file) {
  std::string asked;
  if (pc.Read(1, 5s) != "\x8A") return "no file request";
  pc.Write("\x8A");
  if (pc.Read(9, 2s) != "PENDRAKE\x02") return "no name";
  pc.Write(std::string("\xC8\x02\x00\x02", 4));
  bool damaged = false, cut = false;
  for (;;) {
    if (pc.Read(1, 5s) != "\x97") return asked + " no block request";
    pc.Write("\x97");
    const std::string number = pc.Read(3, 2s);
    if (number.size() != 3 || number[0] != 0 || number[1] != number[2])
      return asked + " bad number";
    const std::size_t block = static_cast<unsigned char>(number[1]);
    asked += static_cast<char>('0' + block);
    std::string data = block * 128 < file.size() ? file.substr(block * 128, 128) : "";
    const auto count = static_cast<char>(data.size());
    data.resize(128, data.empty() ? '\0' : ' ');
    char check = count;
    for (char c : data) check = static_cast<char>(check ^ c);
    std::string packet = std::string("\xC8") + count + data + check;
    if (block == 1 && !damaged) {
      damaged = true;
      packet[40] = static_cast<char>(packet[40] ^ 0x10);
    } else if (block == 2 && !cut) {
      cut = true;
      packet.pop_back();
    }
    pc.Write(packet);
    if (count == 0) return asked;
  }
}

// A damaged block and a block cut short are each asked for again, and the
// segment still arrives byte for byte.
TEST(BootstrapMachine, ADamagedOrShortBlockIsAskedForAgain) {
  std::string image = "\x20\x01\xFF\x39";  // BRA over N, RTS
  for (int i = 0; image.size() < 400; ++i) image += static_cast<char>(i * 53 + 7);
  const std::string file = Segment(0x0E00, image) + Postamble(0x0E00);
  const StageRun run = RunStage({"--coco3"}, {}, {"--dump", "6000:8192"}, "\\r", "4800",
                                [&](PcEnd& pc) { return ServeWithFaults(pc, file); });
  EXPECT_EQ(run.heard, "0112234");
  EXPECT_NE(run.out.find("run=back-in-basic "), std::string::npos) << run.out << run.err;
  std::string expected = image;
  expected[2] = static_cast<char>(run.delay);
  EXPECT_NE(Dumped(run.out).find(expected), std::string::npos) << "the segment is not whole";
}

// A PENDRAKE that is no machine code (a BASIC text of that name): the abort
// byte, and ?FM ERROR as DLOADM gives, nothing run.
TEST(BootstrapMachine, APendrakeThatIsNoMachineCodeIsRefusedWithAnFmError) {
  const StageRun run = RunStage({"--coco3"}, {{"PENDRAKE", "10 PRINT \"HELLO\"\r"}}, {});
  EXPECT_NE(run.err.find("BASIC's error routine $AC46 with B=$2A (error 21)"), std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.log.find("transfer name=PENDRAKE end=abort blocks=0"), std::string::npos)
      << run.log;
}

// No answer from the PC: five file requests, the abort byte, then ?IO
// ERROR from BASIC's error routine, interrupts back on.
TEST(BootstrapMachine, WithNoAnswerItTriesFiveTimesThenStopsWithAnIoError) {
  const StageRun run = RunStage({"--coco3"}, {}, {"--registers"});
  EXPECT_NE(run.out.find("run=stopped "), std::string::npos) << run.out;
  EXPECT_EQ(run.heard, "\x8A\x8A\x8A\x8A\x8A\xBC");
  EXPECT_NE(run.err.find("BASIC's error routine $AC46 with B=$28 (error 20)"), std::string::npos)
      << run.err;
  const std::size_t registers = run.out.find(" DP=00 CC=");
  ASSERT_NE(registers, std::string::npos) << run.out;
  EXPECT_EQ(std::stoi(run.out.substr(registers + 10, 2), nullptr, 16) & 0x50, 0) << run.out;
  EXPECT_NE(run.out.find(" PC=AC46 "), std::string::npos) << run.out;
}

// Typed in at BASIC's OK prompt, as the owner types it (cocosim --at-ok):
// each line and RUN, then an empty line at the
// companion's prompt. A letter mistyped in line 60 is named, and nothing is
// fetched; typed right, the companion comes from pendrake and shows its
// prompt.
std::string TypedKeys(const std::string& program) {
  std::string keys;
  std::istringstream lines(program);
  for (std::string line; std::getline(lines, line);) keys += line + "\\r";
  return keys + "RUN\\r";
}

TEST(BootstrapTyped, TypedInItNamesAMistypedLineOrFetchesTheCompanion) {
  TempDir dir;
  int delay = 0;
  StageAsTyped(dir, "4800", delay);
  std::string program = dir.Read("program.bas");
  // A mistyped line: one letter of line 60 one off.
  std::string mistyped = program;
  const std::size_t line60 = mistyped.find("\n60 DATA ") + 10;
  mistyped[line60 + 5] = static_cast<char>(mistyped[line60 + 5] ^ 1);
  {
    ChildProcess cocosim({Program("COCOSIM"), "--basic", "color", "--at-ok", "--type",
                          TypedKeys(mistyped), "--screen", "--max-seconds", "60"},
                         dir.path().string(), {}, (dir.path() / "typo.out").string(),
                         (dir.path() / "typo.err").string());
    EXPECT_TRUE(cocosim.WaitForExit(60s));
    const std::string out = dir.Read("typo.out");
    EXPECT_NE(out.find("\nRUN                             \nDATA ERROR IN 60"), std::string::npos)
        << out << dir.Read("typo.err");
    EXPECT_NE(out.find(" to-pc=0 "), std::string::npos) << out;
  }
  std::filesystem::create_directory(dir.path() / "coco");
  dir.Write("coco/README.TXT", "served\n");
  const std::string link = (dir.path() / "coco-line").string();
  ChildProcess cocosim(
      {Program("COCOSIM"), "--coco3", "--at-ok", "--type", TypedKeys(program) + "\\r", "--pty",
       link, "--screen", "--max-seconds", "90"},
      dir.path().string(), {}, (dir.path() / "out").string(), (dir.path() / "err").string());
  for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ChildProcess pendrake({Program("PENDRAKE"), "--log", "--port", link, "--speed", "4800", "."},
                        (dir.path() / "coco").string(), {}, (dir.path() / "log").string(),
                        (dir.path() / "log.err").string());
  EXPECT_TRUE(cocosim.WaitForExit(120s));
  pendrake.Signal(SIGTERM);
  EXPECT_TRUE(pendrake.WaitForExit());
  const std::string out = dir.Read("out");
  EXPECT_NE(out.find("run=back-in-basic "), std::string::npos) << out << dir.Read("err");
  EXPECT_NE(out.find("\nFETCHING PENDRAKE               \nPENDRAKE AT &H"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\nPD>                             \nOK"), std::string::npos) << out;
  EXPECT_NE(dir.Read("log").find("transfer name=PENDRAKE end=completed"), std::string::npos)
      << dir.Read("log");
}

}  // namespace
}  // namespace coco
