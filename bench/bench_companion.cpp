// The companion's loads: pendrake at 4800 serves PENDRAKE by DLOADM, then
// cocosim's 6809 runs it on the same pty and types L NAME for a 16 KB
// tokenized BASIC program and a 16 KB machine-code file. Printed for each:
// the seconds from the command to OK (emulated time, which runs paced to
// real time), the bytes a second, and their ratio to the wire's 5,760 bytes
// a second at 57,600 baud; once more with a 16 ms USB latency timer.
// Targets: under 4 seconds each, at least 4,000 bytes a second (0.7 of the
// wire).
//
//   bench_companion
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "basic/tokenizer.h"
#include "bench/serving_pendrake.h"
#include "tests/support/temp_dir.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/program_options.h"
#include "tools/cocosim/simulator.h"

namespace {

constexpr double kWireBytesPerSecond = 5760;
constexpr double kTargetSeconds = 4;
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

void Measure(int master, const std::string& companion, const char* name, long bytes,
             double latency) {
  cocosim::machine::MachineSettings settings;
  settings.typed_keys = std::string("L ") + name + "\r";
  settings.max_seconds = 60;
  settings.wire_latency_seconds = latency;
  cocosim::machine::Machine machine(settings);
  const auto code = cocosim::machine::ParseMachineCode(companion, machine.bus().ram_end());
  machine.Load(code);
  machine.bus().ram()[0xE6] = 7;  // POKE 230,7
  const auto run = machine.Run(code.exec, master, nullptr);
  const double seconds = run.emulated_seconds;
  const double rate = bytes / seconds;
  std::printf(
      "%-9s %6ld bytes  latency %2.0f ms  %s  %.2f s to OK (target < %.0f)  %.0f bytes/s "
      "(target >= %.0f)  %.2f of the wire's %.0f bytes/s\n",
      name, bytes, latency * 1000,
      run.ending == cocosim::machine::Ending::kBackInBasic ? "OK  " : "FAIL", seconds,
      kTargetSeconds, rate, kTargetBytesPerSecond, rate / kWireBytesPerSecond, kWireBytesPerSecond);
}

}  // namespace

int main() {
  coco::testing::TempDir dir;
  const std::string program = BigProgram();
  dir.Write("BIG.BAS", program);
  dir.Write("GAME.BIN", MachineCode());
  bench::ServingPendrake pendrake(dir.path(), "4");
  const cocosim::Options coco = cocosim::ParseCommandLine({"--poke", "7", "DEVICE", "NAME"}).dload;
  const cocosim::Result fetched = cocosim::Dload(pendrake.master(), "PENDRAKE", coco);
  if (fetched.outcome != cocosim::Outcome::kLoaded) {
    std::fprintf(stderr, "bench_companion: DLOADM PENDRAKE failed\n");
    return 1;
  }
  // The first load follows the DLOADM at once, as an owner's EXEC does.
  for (double latency : {0.0, 0.016}) {
    if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    Measure(pendrake.master(), fetched.data, "BIG", static_cast<long>(program.size() - 3), latency);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    Measure(pendrake.master(), fetched.data, "GAME", 16384, latency);
  }
  return 0;
}
