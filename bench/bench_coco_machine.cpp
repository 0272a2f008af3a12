// Emulation speed of the whole CoCo in cocosim: the 6809 with the memory
// map, PIA1's serial input read through the wire's timeline, the 60 Hz VSYNC
// and the per-instruction checks for stand-ins, run flat out (no wire, no
// pacing) on a loop that polls $FF22 and stores what it reads. The target is
// 100 times the CoCo's 894,886 Hz, so that pacing, not emulation, limits a
// run on the wire.
//
//   bench_coco_machine [EMULATED_SECONDS]   default 200
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/cocosim/machine/machine.h"

namespace {

constexpr double kTargetMultiple = 100;

// Cycles on the right.
const std::vector<std::uint8_t> kLoop = {
    0x8E, 0x40, 0x00,  // 3000 LDX #$4000    3
    0xB6, 0xFF, 0x22,  // 3003 LDA $FF22     5
    0xA7, 0x80,        // 3006 STA ,X+       6
    0x8C, 0x50, 0x00,  // 3008 CMPX #$5000   4
    0x26, 0xF6,        // 300B BNE $3003     3
    0x20, 0xF1,        // 300D BRA $3000     3
};

}  // namespace

int main(int argc, char** argv) {
  using namespace cocosim::machine;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 200;
  MachineSettings settings;
  settings.max_seconds = seconds;
  Machine machine(settings);
  MachineCode code;
  code.segments.push_back({0x3000, kLoop});
  code.exec = 0x3000;
  machine.Load(code);
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome outcome = machine.Run(code.exec, -1, nullptr);
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double hz = static_cast<double>(outcome.cycles) / real;
  std::printf("coco machine: %llu cycles (%.1f emulated s) in %.2f s = %.1f million cycles/s\n",
              static_cast<unsigned long long>(outcome.cycles), outcome.emulated_seconds, real,
              hz / 1e6);
  std::printf("coco machine: %.0f times the CoCo's %.0f Hz (target %.0f): %s\n", hz / kSlowClockHz,
              kSlowClockHz, kTargetMultiple,
              hz / kSlowClockHz >= kTargetMultiple ? "met" : "NOT met");
  return 0;
}
