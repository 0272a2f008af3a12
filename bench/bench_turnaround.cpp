// Turnaround: over a pty, the time from the CoCo's last byte of a
// block-number packet to the last byte of pendrake's 131-byte answer, and
// from a block-request byte to its echo, over 2,000 blocks of one file.
// Targets: median under 0.3 ms, 99th percentile under 2 ms.
//
//   bench_turnaround [BLOCKS]   default 2000
//
// The CoCo side is played here byte by byte (not by cocosim's engine) so the
// clock can be read at the exact bytes the figures are about.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/serving_pendrake.h"
#include "tests/support/temp_dir.h"
#include "tools/cocosim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kByteTimeoutMs = 15000;
constexpr long kBlockBytes = 128;
constexpr long kPacketBytes = 131;
constexpr double kMedianTargetMs = 0.3;
constexpr double kP99TargetMs = 2.0;

unsigned char Xor(const std::string& bytes) {
  unsigned char sum = 0;
  for (unsigned char c : bytes) sum ^= c;
  return sum;
}

void Send(int fd, const std::string& bytes) {
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write to the pty failed");
  }
}

// Exactly `count` bytes; the clock reading when the last one arrived.
std::string Receive(int fd, long count, Clock::time_point* last_at = nullptr) {
  std::string bytes;
  char buffer[256];
  while (static_cast<long>(bytes.size()) < count) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, kByteTimeoutMs) <= 0) throw std::runtime_error("pendrake went silent");
    const ssize_t got = read(fd, buffer, std::min<long>(sizeof buffer, count - bytes.size()));
    if (got <= 0) throw std::runtime_error("the pty hung up");
    bytes.append(buffer, got);
  }
  if (last_at) *last_at = Clock::now();
  return bytes;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void RequestFile(int fd, const std::string& name) {
  Send(fd, std::string(1, static_cast<char>(cocosim::kFileRequest)));
  if (Receive(fd, 1)[0] != static_cast<char>(cocosim::kFileRequest)) {
    throw std::runtime_error("no echo of the file request");
  }
  std::string packet = name + std::string(8 - name.size(), ' ');
  Send(fd, packet + static_cast<char>(Xor(packet)));
  const std::string reply = Receive(fd, 4);
  if (static_cast<unsigned char>(reply[0]) != cocosim::kReply || reply[1] != 0x02) {
    throw std::runtime_error("the file reply is not that of a machine-language file");
  }
}

struct Timings {
  std::vector<double> echo_ms;
  std::vector<double> answer_ms;
};

// One block: request, echo, block number, answer. False for the end packet.
bool FetchBlock(int fd, long block, Timings& timings) {
  const Clock::time_point asked = Clock::now();
  Send(fd, std::string(1, static_cast<char>(cocosim::kBlockRequest)));
  Clock::time_point echoed;
  if (Receive(fd, 1, &echoed)[0] != static_cast<char>(cocosim::kBlockRequest)) {
    throw std::runtime_error("no echo of block request " + std::to_string(block));
  }
  std::string number{static_cast<char>(block / 128), static_cast<char>(block % 128)};
  number += static_cast<char>(Xor(number));
  Send(fd, number);
  const Clock::time_point sent = Clock::now();
  Clock::time_point answered;
  const std::string packet = Receive(fd, kPacketBytes, &answered);
  if (static_cast<unsigned char>(packet[0]) != cocosim::kReply ||
      Xor(packet.substr(1, 129)) != static_cast<unsigned char>(packet[130])) {
    throw std::runtime_error("bad packet for block " + std::to_string(block));
  }
  timings.echo_ms.push_back(Ms(echoed - asked));
  timings.answer_ms.push_back(Ms(answered - sent));
  return packet[1] != 0;
}

void Print(const char* what, const std::vector<double>& sample) {
  const double median = bench::Percentile(sample, 50);
  const double p99 = bench::Percentile(sample, 99);
  std::printf(
      "%s over %zu: median %.3f ms (target < %.1f, ratio %.2f), "
      "99th percentile %.3f ms (target < %.0f, ratio %.2f), max %.3f ms\n",
      what, sample.size(), median, kMedianTargetMs, median / kMedianTargetMs, p99, kP99TargetMs,
      p99 / kP99TargetMs, bench::Percentile(sample, 100));
}

}  // namespace

int main(int argc, char** argv) {
  const long blocks = argc > 1 ? std::atol(argv[1]) : 2000;
  try {
    coco::testing::TempDir dir;
    std::string data(blocks * kBlockBytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 128);
    dir.Write("BIG.BIN", data);
    bench::ServingPendrake pendrake(dir.path(), "");
    const int fd = pendrake.master();
    RequestFile(fd, "BIG");
    Timings timings;
    long block = 0;
    while (FetchBlock(fd, block, timings)) ++block;
    if (block != blocks)
      throw std::runtime_error("the file ended at block " + std::to_string(block));
    Print("block answer (last byte of the block number to last byte of the packet)",
          timings.answer_ms);
    Print("request echo (block-request byte to its echo)", timings.echo_ms);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_turnaround: %s\n", error.what());
    return 1;
  }
  return 0;
}
