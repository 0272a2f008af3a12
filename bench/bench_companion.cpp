// The companion's loads: pendrake at 4800 serves PENDRAKE by DLOADM, then
// cocosim's 6809 runs it on the same pty and types L NAME for a 16 KB
// tokenized BASIC program and a 16 KB machine-code file. Printed for each:
// the seconds from the command to OK (emulated time, which runs paced to
// real time), the bytes a second, and their ratio to the wire's bytes a
// second; at 57,600 baud on a CoCo 2 (also with a 16 ms USB latency timer)
// and at 115,200 on a CoCo 3 (the companion put in memory as a first stage
// puts it, its delay byte set for 4800). First, once, BIG typed the moment
// the DLOADM ends (pendrake still sounds the DLOAD's end there), then each
// file after pendrake's 2 s result pause, as an owner types. Targets: under 4 seconds each at
// 57,600, at least 4,000 bytes a second (0.7 of the wire); under 2 seconds at 115,200.
// Before them, the seconds the DLOADM of PENDRAKE itself takes at 4800
// (target: under 3), from the request to the last block taken; after them,
// GAME with the PC's clock off by -3 % to +2 %: the rates the CoCo's loops
// take.
//
//   bench_companion
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "basic/tokenizer.h"
#include "bench/serving_pendrake.h"
#include "companion/companion_code.h"
#include "tests/support/temp_dir.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/program_options.h"
#include "tools/cocosim/simulator.h"

namespace {

struct Setting {
  const char* machine;
  bool coco3;
  double wire_bytes_per_second;
  double target_seconds;
};
constexpr Setting kCoco2{"CoCo 2", false, 5760, 4};
constexpr Setting kCoco3{"CoCo 3", true, 11520, 2};
constexpr double kTargetBytesPerSecond = 4000;

std::string BigProgram() {
  std::string text;
  for (int line = 10; text.size() < 17900; line += 10)
    text += std::to_string(line) + " PRINT \"LINE " + std::to_string(line) +
            " OF A LONG PROGRAM\":A=A+" + std::to_string(line) + "\n";
  return coco::TokenizeProgram(text).file;
}

std::string MachineCode() {
  std::string bytes(16384, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return std::string("\x00\x40\x00\x20\x00", 5) + bytes + std::string("\xFF\x00\x00\x20\x00", 5);
}

// The run's outcome, and whether GAME's bytes lie where its segment says.
struct CompanionRun {
  cocosim::machine::RunOutcome outcome;
  bool game_in_memory = false;
};

CompanionRun RunCompanion(int master, const std::string& companion, const Setting& setting,
                          const std::string& keys, double latency, double pc_clock_error = 0) {
  cocosim::machine::MachineSettings settings;
  settings.kind.coco3 = setting.coco3;
  settings.typed_keys = keys;
  settings.max_seconds = 60;
  settings.wire_latency_seconds = latency;
  settings.pc_clock_error = pc_clock_error;
  cocosim::machine::Machine machine(settings);
  const auto code = cocosim::machine::ParseMachineCode(companion, machine.bus().ram_end());
  machine.Load(code);
  CompanionRun run;
  run.outcome = machine.Run(code.exec, master, nullptr);
  const std::string game = MachineCode().substr(5, 16384);
  run.game_in_memory =
      std::equal(game.begin(), game.end(), machine.bus().ram().begin() + 0x2000,
                 [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  return run;
}

void Measure(int master, const std::string& companion, const Setting& setting, const char* name,
             long bytes, double latency, const char* when = "") {
  const auto run =
      RunCompanion(master, companion, setting, std::string("L ") + name + "\r", latency).outcome;
  const double seconds = run.emulated_seconds;
  const double rate = bytes / seconds;
  std::printf(
      "%s %-5s %6ld bytes  latency %2.0f ms  %s  %.2f s to OK (target < %.0f)  %.0f bytes/s "
      "(target >= %.0f)  %.2f of the wire's %.0f bytes/s%s\n",
      setting.machine, name, bytes, latency * 1000,
      run.ending == cocosim::machine::Ending::kBackInBasic ? "OK  " : "FAIL", seconds,
      setting.target_seconds, rate, kTargetBytesPerSecond, rate / setting.wire_bytes_per_second,
      setting.wire_bytes_per_second, when);
}

// GAME loaded with the PC's UART this much fast or slow against the CoCo's
// clock (a USB adapter's divisor is within 0.2 % at these rates): whether
// it lands byte-exact, and the bytes the CoCo sent (more than at 0 %: blocks
// asked for again).
void MeasureClockError(int master, const std::string& companion, const Setting& setting,
                       double error) {
  // A failed load goes back to the prompt: an empty line leaves it.
  const CompanionRun run = RunCompanion(master, companion, setting, "L GAME\r\r", 0, error);
  std::printf("%s GAME   PC clock %+4.1f %%  %s  %ld bytes to the PC\n", setting.machine,
              error * 100, run.game_in_memory ? "byte-exact" : "not loaded",
              run.outcome.bytes_to_pc);
}

}  // namespace

int main() {
  coco::testing::TempDir dir;
  const std::string program = BigProgram();
  dir.Write("BIG.BAS", program);
  dir.Write("GAME.BIN", MachineCode());
  bench::ServingPendrake pendrake(dir.path(), "4");
  const cocosim::Options coco = cocosim::ParseCommandLine({"--poke", "7", "DEVICE", "NAME"}).dload;
  const auto asked = std::chrono::steady_clock::now();
  const cocosim::Result fetched = cocosim::Dload(pendrake.master(), "PENDRAKE", coco);
  const double fetch_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  if (fetched.outcome != cocosim::Outcome::kLoaded) {
    std::fprintf(stderr, "bench_companion: DLOADM PENDRAKE failed\n");
    return 1;
  }
  std::printf("DLOADM PENDRAKE at 4800: %zu bytes of code, %zu in the file, %.2f s (target < 3)\n",
              coco::kCompanionSize, fetched.data.size(), fetch_seconds);
  const long big = static_cast<long>(program.size() - 3);
  Measure(pendrake.master(), fetched.data, kCoco2, "BIG", big, 0, "  (right after the DLOADM)");
  // pendrake shows each result for 2 s before it listens again.
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3000)); };
  for (const auto& [setting, latency] :
       {std::pair{kCoco2, 0.0}, std::pair{kCoco2, 0.016}, std::pair{kCoco3, 0.0}}) {
    pause();
    Measure(pendrake.master(), fetched.data, setting, "BIG", big, latency);
    pause();
    Measure(pendrake.master(), fetched.data, setting, "GAME", 16384, latency);
  }
  for (const double error : {-0.03, -0.02, -0.01, 0.0, 0.005, 0.01, 0.015, 0.02}) {
    pause();
    MeasureClockError(pendrake.master(), fetched.data, kCoco2, error);
  }
  return 0;
}
