// cocosim as the CoCo, end to end: our 6809 programs run with --run on a pty
// whose PC end the test sets up as a PC program sets its port, the bits timed
// by the programs' own cycle counts; bad files refused; and a program
// DLOADMed from the real pendrake at 4800 baud in a terminal, then run.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/pc_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/tools/machine_programs.h"

namespace coco {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PcPort;
using testing::TempDir;

constexpr char kText[] = "HELLO FROM THE COCO AT 57600\r\n";

std::string Cocosim() {
  const char* path = std::getenv("COCOSIM");
  EXPECT_NE(path, nullptr) << "COCOSIM names the program under test";
  return path ? path : "cocosim";
}

std::string Pattern256() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  return bytes;
}

// The bytes of --dump lines "4000: 03 0A ...".
std::string Dumped(const std::string& out, const std::string& first_address) {
  std::string bytes;
  std::size_t at = out.find(first_address + ":");
  while (at != std::string::npos && at < out.size() && std::isxdigit(out[at])) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at + 5, end - at - 5);
    for (std::size_t i = 0; i + 2 < line.size() + 1; i += 3) {
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
    }
    at = end == std::string::npos ? end : end + 1;
  }
  return bytes;
}

long Figure(const std::string& out, const std::string& key) {
  const std::size_t at = out.find(" " + key + "=");
  if (at == std::string::npos) return -1;
  return std::stol(out.substr(at + key.size() + 2));
}

struct MachineRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string text;         // what the PC read
  double text_seconds = 0;  // from the PC's open until the text had come
};

// Runs a listing with --run on a published pty: the PC end reads the text,
// then sends the 256 bytes in one write.
MachineRun RunBitBanger(const std::string& listing, speed_t pc_speed,
                        const std::vector<std::string>& options = {}) {
  TempDir dir;
  const std::string link = (dir.path() / "coco-line").string();
  const std::string program = dir.Write("PROG.BIN", testing::ProgramFile(listing)).string();
  std::vector<std::string> argv = {Cocosim(),  "--pty",         link, "--run", program, "--dump",
                                   "4000:256", "--max-seconds", "2"};
  argv.insert(argv.end(), options.begin(), options.end());
  ChildProcess cocosim(argv, dir.path().string(), {}, (dir.path() / "out").string(),
                       (dir.path() / "err").string());
  MachineRun run;
  {
    PcPort pc(link, pc_speed);
    const auto opened = std::chrono::steady_clock::now();
    run.text = pc.Read(sizeof kText - 1, 500ms);
    run.text_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    pc.Write(Pattern256());
    run.status = cocosim.WaitForExit(10s).value_or(-1);
  }
  run.out = dir.Read("out");
  run.err = dir.Read("err");
  return run;
}

TEST(CocosimMachineWire, TheCountedProgramTalksBothWaysAt57600WithoutAnError) {
  const MachineRun run = RunBitBanger("bitbang57600.lst", B57600);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.text, kText);
  EXPECT_NE(run.out.find("run=back-in-basic "), std::string::npos) << run.out;
  EXPECT_EQ(Figure(run.out, "framing-errors"), 0) << run.out;
  EXPECT_EQ(Figure(run.out, "to-pc"), 30);
  EXPECT_EQ(Figure(run.out, "from-pc"), 256);
  EXPECT_EQ(Dumped(run.out, "4000"), Pattern256());
}

TEST(CocosimMachineWire, TwoCyclesTooSlowPerBitGarblesBothWays) {
  const MachineRun run = RunBitBanger("bitbang57600_slow.lst", B57600);
  EXPECT_NE(run.text, kText);
  EXPECT_GT(Figure(run.out, "framing-errors"), 0) << run.out;
  const std::string stored = Dumped(run.out, "4000");
  ASSERT_EQ(stored.size(), 256u) << run.out;
  EXPECT_NE(stored, Pattern256());
  // Without all 256 start bits seen the loop never ends: the time limit.
  EXPECT_NE(run.out.find("run=time-limit "), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 1);
}

TEST(CocosimMachineWire, TheWireRunsAtThePcPortsRateOrAtWireBaud) {
  // The PC program at 115200: the program's 57,600-baud bits are garbage to it.
  const MachineRun fast_pc = RunBitBanger("bitbang57600.lst", B115200);
  EXPECT_NE(fast_pc.text, kText);
  EXPECT_GT(Figure(fast_pc.out, "framing-errors"), 0) << fast_pc.out;
  // --wire-baud fixes the wire's rate whatever the port is set to.
  const MachineRun fixed = RunBitBanger("bitbang57600.lst", B115200, {"--wire-baud", "57600"});
  EXPECT_EQ(fixed.text, kText);
  EXPECT_EQ(Dumped(fixed.out, "4000"), Pattern256());
}

TEST(CocosimMachineWire, BytesHeldBackByALatencyTimerStillComeBackToBack) {
  const MachineRun run = RunBitBanger("bitbang57600.lst", B57600, {"--wire-latency", "16"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Dumped(run.out, "4000"), Pattern256());
}

double Seconds(const std::string& out) {
  const std::size_t at = out.find(" seconds=");
  return at == std::string::npos ? -1 : std::stod(out.substr(at + 9));
}

// One fault on the wire of the same program: the bytes arrive damaged, one
// short, or late and in order, and the report counts them.
TEST(CocosimMachineWire, AFaultAimedAtAByteOfTheFastRateHitsThatByte) {
  std::string damaged_text = kText;
  damaged_text[3] ^= 0x08;
  std::string short_text = kText;
  short_text.erase(4, 1);
  std::string damaged_pattern = Pattern256();
  damaged_pattern[7] ^= 0x08;
  std::string short_pattern = Pattern256();
  short_pattern.erase(10, 1);
  struct Case {
    std::vector<std::string> options;
    std::string text;    // what the PC reads
    std::string stored;  // the first bytes the CoCo stored
    const char* faults;  // the report's counts
    int status;
    double late_text = 0;  // seconds the text comes at the least
    double late_run = 0;   // emulated seconds the run takes at the least
  };
  const Case cases[] = {
      {{"--corrupt-byte", "fast-sent:3"},
       damaged_text,
       Pattern256(),
       "corrupted=1 dropped=0 delayed=0",
       0},
      {{"--drop-byte", "fast-sent:4"},
       short_text,
       Pattern256(),
       "corrupted=0 dropped=1 delayed=0",
       0},
      {{"--delay-byte", "fast-sent:5:300"},
       kText,
       Pattern256(),
       "corrupted=0 dropped=0 delayed=1",
       0,
       0.3},
      {{"--corrupt-byte", "received:7"},
       kText,
       damaged_pattern,
       "corrupted=1 dropped=0 delayed=0",
       0},
      // The loop waits for 256 start bits: one frame at mark leaves it waiting.
      {{"--drop-byte", "fast-received:10"},
       kText,
       short_pattern,
       "corrupted=0 dropped=1 delayed=0",
       1},
      {{"--delay-byte", "fast-received:10:400"},
       kText,
       Pattern256(),
       "corrupted=0 dropped=0 delayed=1",
       0,
       0,
       0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const MachineRun run = RunBitBanger("bitbang57600.lst", B57600, c.options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.text, c.text);
    const std::string stored = Dumped(run.out, "4000");
    EXPECT_EQ(stored.substr(0, c.stored.size()), c.stored) << run.out;
    EXPECT_NE(run.out.find(std::string("fast-sent=30 fast-received=256 ") + c.faults),
              std::string::npos)
        << run.out;
    EXPECT_GE(run.text_seconds, c.late_text);
    EXPECT_GE(Seconds(run.out), c.late_run) << run.out;
  }
}

struct BadInput {
  const char* what;
  std::string file;
  std::vector<std::string> options;
  const char* message;
};

TEST(CocosimMachineRun, AFileThatIsNotWholeRunsNothing) {
  const std::string program = testing::ProgramFile("greet.lst");
  const BadInput cases[] = {
      {"zero-length", "", {}, "the file is empty"},
      {"cut short", program.substr(0, program.size() - 8), {}, "(cut short?)"},
      {"outside RAM", program, {"--ram", "16"}, "lies outside RAM (which ends at $3FFF)"},
  };
  for (const BadInput& bad : cases) {
    SCOPED_TRACE(bad.what);
    TempDir dir;
    std::string file = bad.file;
    if (std::string(bad.what) == "outside RAM") {
      file[3] = 0x40;  // the segment moved to $4000, past 16K
    }
    const std::string path = dir.Write("PROG.BIN", file).string();
    std::vector<std::string> argv = {Cocosim(), "--run", path, "--registers"};
    argv.insert(argv.end(), bad.options.begin(), bad.options.end());
    ChildProcess cocosim(argv, dir.path().string(), {}, (dir.path() / "out").string(),
                         (dir.path() / "err").string());
    EXPECT_EQ(cocosim.WaitForExit(10s), 2);
    EXPECT_EQ(dir.Read("out"), "") << "nothing was run";
    const std::string err = dir.Read("err");
    EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    EXPECT_NE(err.find("nothing was run"), std::string::npos) << err;
  }
}

TEST(CocosimMachineRun, HelpDescribesTheMachineMode) {
  TempDir dir;
  ChildProcess help({Cocosim(), "--help"}, dir.path().string(), {}, (dir.path() / "out").string(),
                    (dir.path() / "err").string());
  EXPECT_EQ(help.WaitForExit(10s), 0);
  const std::string out = dir.Read("out");
  for (const char* text :
       {"--run FILE.BIN", "--exec NAME", "--wire-latency MS", "--registers",
        "A=4F B=00 X=1234 Y=0000 U=0000 S=7F36 DP=00 CC=84 PC=ADC4 cycles=123456",
        "--dump ADDR:LENGTH", "\\r ENTER, \\b BREAK", "--at-ok", "stand-in has no INPUT",
        "PEEK ASC MID$ LEFT$ RIGHT$ LEN VAL CHR$ STR$ INT ABS SGN MEM",
        "fast-sent:N, fast-received:N",
        "fast-sent=30 fast-received=16390 corrupted=1 dropped=0 delayed=0"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
}

// pendrake in a terminal serves GREET.BIN at 4800 baud (the CoCo: POKE
// 230,7); cocosim DLOADMs it and runs it on the same wire.
TEST(CocosimMachineExec, AProgramDloadmedFromPendrakeAt4800Runs) {
  const char* pendrake = std::getenv("PENDRAKE");
  ASSERT_NE(pendrake, nullptr) << "PENDRAKE names pendrake";
  TempDir drive_c;
  std::filesystem::create_directory(drive_c.path() / "coco");
  drive_c.Write("coco/GREET.BIN", testing::ProgramFile("greet.lst"));
  const std::string link = (drive_c.path() / "coco-line").string();
  ChildProcess cocosim({Cocosim(), "--pty", link, "--poke", "7", "--exec", "GREET", "--type", "Y",
                        "--screen", "--registers", "--dump", "3F00:1", "--max-seconds", "5"},
                       drive_c.path().string(), {}, (drive_c.path() / "out").string(),
                       (drive_c.path() / "err").string());
  for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  testing::TmuxSession session(testing::ShellQuote(pendrake), (drive_c.path() / "coco").string(),
                               std::map<std::string, std::string>{
                                   {"COCO_DRIVE_C", drive_c.path().string()}, {"COCO_COM1", link}});
  ASSERT_TRUE(session.WaitForText("(Q to quit):")) << "no drive prompt";
  for (int answer = 0; answer < 3; ++answer) session.Press("Enter");
  ASSERT_TRUE(session.WaitForText("baud (3/1*):")) << "no speed prompt";
  session.Type("4");
  session.Press("Enter");
  ASSERT_TRUE(session.WaitForText("at CoCo keyboard")) << "no instructions";
  EXPECT_EQ(cocosim.WaitForExit(30s), 0) << drive_c.Read("err");
  const std::string out = drive_c.Read("out");
  EXPECT_NE(out.find("name=GREET outcome=loaded type=0x02 format=0x00 blocks=2 repeats=0"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("run=back-in-basic "), std::string::npos) << out;
  EXPECT_NE(out.find(" S=7F35 DP=00 CC=00 PC=ADC4 cycles="), std::string::npos) << out;
  EXPECT_NE(out.find("3F00: 59\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nHELLO FROM 6809                 \nY        "), std::string::npos) << out;
}

}  // namespace
}  // namespace coco
