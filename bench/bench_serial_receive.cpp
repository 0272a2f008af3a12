// How fast a byte gets from the far end of a pty to a reader waiting on the
// receive ring, and what the receiver costs while the line is idle.
//
// Prints the median and 99th percentile of the latency over 10,000 single
// bytes, each sent only after the previous one was read, and the process's
// CPU time over 10 s in which the program thread sleeps in
// WaitForSerialBytes and nothing arrives.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "services/clock.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/serial/serial_line.h"
#include "tools/cocosim/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr long kLine = 1;
constexpr int kBytes = 10000;
constexpr auto kIdle = 10s;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<double> LatenciesInMicroseconds(int master) {
  std::vector<double> latencies;
  latencies.reserve(kBytes);
  for (int i = 0; i < kBytes; ++i) {
    unsigned char byte = static_cast<unsigned char>(i);
    Steady::time_point sent = Steady::now();
    if (write(master, &byte, 1) != 1) std::exit(1);
    coco::WaitForSerialBytes(kLine, std::nullopt);
    Steady::time_point woken = Steady::now();
    if (coco::ReadSerialBytes(kLine, 1) != std::string(1, static_cast<char>(byte))) {
      std::fprintf(stderr, "byte %d came out wrong\n", i);
      std::exit(1);
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(woken - sent).count());
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

double IdleCpuSeconds() {
  double before = CpuSeconds();
  if (coco::WaitForSerialBytes(kLine, coco::Now() + kIdle)) {
    std::fprintf(stderr, "a byte arrived on the idle line\n");
    std::exit(1);
  }
  return CpuSeconds() - before;
}

}  // namespace

int main() {
  cocosim::PtyPair pair;
  setenv("COCO_COM1", pair.device_path().c_str(), 1);
  coco::EnableSerialLines();
  try {
    coco::OpenChannel(kLine, "COM1:1200,N,8,1,CD", coco::Mode::kRandom, 128);
    std::vector<double> latencies = LatenciesInMicroseconds(pair.master());
    std::printf("pty to waiting reader, %d bytes: median %.1f us, 99th percentile %.1f us\n",
                kBytes, latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]);
    std::fflush(stdout);
    double idle = IdleCpuSeconds();
    std::printf("CPU time over %lld s of idle line (receiver and waiting reader): %.3f ms\n",
                static_cast<long long>(kIdle.count()), idle * 1000);
    coco::CloseAllChannels();
  } catch (const coco::HostError& error) {
    std::fprintf(stderr, "error %d: %s\n", error.number(), error.detail().c_str());
    return 1;
  }
  return 0;
}
