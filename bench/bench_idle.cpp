// Idle cost: pendrake waiting for requests, the serial line open and a
// terminal attached, should use under 1% of a core and under 16 MiB.
//
//   bench_idle [SECONDS]   default 30
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "bench/serving_pendrake.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr double kCpuTargetShare = 0.01;  // of one core
constexpr double kResidentTargetMiB = 16;
constexpr double kMiB = 1024.0 * 1024.0;

// A served directory of a few ordinary files.
void MakeServedFiles(const coco::testing::TempDir& dir) {
  dir.Write("HELLO.BAS", "10 PRINT \"HELLO\"\r20 GOTO 10\r");
  dir.Write("GAME.BIN", std::string(3000, '\x39'));
  dir.Write("README.TXT", "served files\n");
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  try {
    coco::testing::TempDir dir;
    MakeServedFiles(dir);
    bench::ServingPendrake pendrake(dir.path(), "");
    // Let the start-up settle before the idle period is measured.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu_before = pendrake.CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = pendrake.CpuSeconds() - cpu_before;
    const double resident = pendrake.ResidentBytes() / kMiB;
    const double peak = pendrake.PeakResidentBytes() / kMiB;
    const double cpu_target = seconds * kCpuTargetShare;
    std::printf("idle for %.0f s: CPU %.4f s (target < %.3f s, ratio %.4f)\n", seconds, cpu,
                cpu_target, cpu / cpu_target);
    std::printf("CPU since start, the start-up included: %.3f s\n", pendrake.CpuSeconds());
    std::printf("resident memory: %.1f MiB now, %.1f MiB peak (target < %.0f MiB, ratio %.3f)\n",
                resident, peak, kResidentTargetMiB, peak / kResidentTargetMiB);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_idle: %s\n", error.what());
    return 1;
  }
  return 0;
}
