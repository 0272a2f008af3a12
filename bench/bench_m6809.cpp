// Emulation speed of the 6809: a loop of mixed instructions (loads and
// stores through auto-increment and offset indexing, 16-bit arithmetic, stack
// pushes and pulls, TFR, MUL, a compare with a conditional branch, a
// direct-page counter) runs over a RAM bus for a few hundred million cycles.
// The target is 100 times the CoCo's 894,886 Hz on one core, so that pacing,
// never emulation, limits a run.
//
//   bench_m6809 [MILLIONS_OF_CYCLES]   default 300
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "m6809/cpu.h"

namespace {

constexpr double kCocoHz = 894886;
constexpr double kTargetMultiple = 100;

class Ram final : public m6809::Bus {
 public:
  std::uint8_t Read(std::uint16_t address, std::uint64_t) override { return memory[address]; }
  void Write(std::uint16_t address, std::uint8_t value, std::uint64_t) override {
    memory[address] = value;
  }
  std::array<std::uint8_t, 65536> memory{};
};

// The loop at $1000 (cycles per instruction on the right): 64 passes of the
// inner loop, then again from the start, for ever.
const std::vector<std::uint8_t> kLoop = {
    0x8E, 0x20, 0x00,  // 1000 LDX #$2000      3
    0xCE, 0x30, 0x00,  // 1003 LDU #$3000      3
    0x86, 0x40,        // 1006 LDA #$40        2
    0x97, 0x00,        // 1008 STA <$00        4
    0xE6, 0x80,        // 100A LDB ,X+         6
    0xCB, 0x03,        // 100C ADDB #$03       2
    0xE7, 0xC0,        // 100E STB ,U+         6
    0xEC, 0x02,        // 1010 LDD 2,X         6
    0xC3, 0x01, 0x01,  // 1012 ADDD #$0101     4
    0xED, 0x5E,        // 1015 STD -2,U        6
    0x34, 0x06,        // 1017 PSHS A,B        7
    0xA6, 0xE4,        // 1019 LDA ,S          4
    0x1F, 0x89,        // 101B TFR A,B         6
    0x35, 0x06,        // 101D PULS A,B        7
    0x10, 0xA3, 0x84,  // 101F CMPD ,X         7
    0x27, 0x02,        // 1022 BEQ $1026       3
    0x0C, 0x01,        // 1024 INC <$01        6
    0x3D,              // 1026 MUL             11
    0x31, 0x21,        // 1027 LEAY 1,Y        5
    0x0A, 0x00,        // 1029 DEC <$00        6
    0x26, 0xDD,        // 102B BNE $100A       3
    0x20, 0xD1,        // 102D BRA $1000       3
};

}  // namespace

int main(int argc, char** argv) {
  const double millions = argc > 1 ? std::atof(argv[1]) : 300;
  const auto cycles = static_cast<std::uint64_t>(millions * 1e6);
  Ram ram;
  for (std::size_t i = 0; i < kLoop.size(); ++i) ram.memory[0x1000 + i] = kLoop[i];
  for (int i = 0; i < 0x100; ++i) ram.memory[0x2000 + i] = static_cast<std::uint8_t>(i * 7);
  m6809::Cpu cpu(ram);
  cpu.registers().pc = 0x1000;
  cpu.registers().s = 0x8000;

  std::uint64_t instructions = 0;
  const auto start = std::chrono::steady_clock::now();
  while (cpu.cycles() < cycles) {
    cpu.Step();
    ++instructions;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double hz = static_cast<double>(cpu.cycles()) / seconds;
  std::printf("%llu cycles, %llu instructions in %.2f s (%.1f cycles per instruction)\n",
              static_cast<unsigned long long>(cpu.cycles()),
              static_cast<unsigned long long>(instructions), seconds,
              static_cast<double>(cpu.cycles()) / static_cast<double>(instructions));
  std::printf(
      "emulated %.1f million cycles per second: %.1f times 894,886 Hz (target %.0f, ratio %.2f)\n",
      hz / 1e6, hz / kCocoHz, kTargetMultiple, hz / kCocoHz / kTargetMultiple);
  std::printf("counter at $0001: %u, Y=%04X\n", ram.memory[0x0001], cpu.registers().y);
  return 0;
}
