// Rescan: over a pty, the time from the last byte of a name packet to the
// last byte of pendrake's file reply, in a served directory of 200 files
// (a quarter of them with long names that get aliases), for a name the
// catalogue holds (no directory read), a name it does not hold (the
// directory read again, unchanged), and a file saved just before its request
// (read again, dloaddir.bas written again, the file served). The CoCo waits
// about 11 s for the reply. Target: 99th percentile under 100 ms.
//
//   bench_rescan [ROUNDS]   default 10 requests of each kind; each request
//                           costs pendrake's 2-second pause after it
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/serving_pendrake.h"
#include "tests/support/temp_dir.h"
#include "tools/cocosim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kByteTimeoutMs = 15000;
constexpr long kPacketBytes = 131;
constexpr double kTargetMs = 100;
constexpr int kServedFiles = 199;  // and dloaddir.bas
// pendrake's pause after each request, and a little more.
constexpr auto kBetweenRequests = std::chrono::milliseconds(2300);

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

std::string Receive(int fd, long count) {
  std::string bytes;
  char buffer[256];
  while (static_cast<long>(bytes.size()) < count) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, kByteTimeoutMs) <= 0) throw std::runtime_error("pendrake went silent");
    const ssize_t got = read(fd, buffer, std::min<long>(sizeof buffer, count - bytes.size()));
    if (got <= 0) throw std::runtime_error("the pty hung up");
    bytes.append(buffer, got);
  }
  return bytes;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One file request up to its reply; the reply time, and whether it was found.
double TimeReply(int fd, const std::string& name, bool* found) {
  Send(fd, std::string(1, static_cast<char>(cocosim::kFileRequest)));
  if (Receive(fd, 1)[0] != static_cast<char>(cocosim::kFileRequest)) {
    throw std::runtime_error("no echo of the file request");
  }
  std::string packet = name + std::string(8 - name.size(), ' ');
  Send(fd, packet + static_cast<char>(Xor(packet)));
  const Clock::time_point asked = Clock::now();
  const std::string reply = Receive(fd, 4);
  const double ms = Ms(Clock::now() - asked);
  *found = static_cast<unsigned char>(reply[1]) != 0xFF;
  return ms;
}

// The rest of a found one-block file: block 0, then the end-of-file packet.
void FinishTransfer(int fd) {
  for (int block = 0; block < 2; ++block) {
    Send(fd, std::string(1, static_cast<char>(cocosim::kBlockRequest)));
    Receive(fd, 1);
    Send(fd, std::string{0, static_cast<char>(block), static_cast<char>(block)});
    Receive(fd, kPacketBytes);
  }
}

double Request(int fd, const std::string& name, bool expect_found) {
  bool found = false;
  const double ms = TimeReply(fd, name, &found);
  if (found != expect_found) throw std::runtime_error(name + ": not the expected reply");
  if (found) FinishTransfer(fd);
  std::this_thread::sleep_for(kBetweenRequests);
  return ms;
}

void Print(const char* what, const std::vector<double>& sample) {
  const double p99 = bench::Percentile(sample, 99);
  std::printf(
      "%s, %zu requests: median %.2f ms, 99th percentile %.2f ms (target < %.0f, ratio %.3f)\n",
      what, sample.size(), bench::Percentile(sample, 50), p99, kTargetMs, p99 / kTargetMs);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  try {
    coco::testing::TempDir dir;
    for (int i = 0; i < kServedFiles; ++i) {
      const std::string number = std::to_string(100 + i);
      if (i % 4 == 0) {
        dir.Write("a long program name " + number + ".bas", "10 PRINT " + number + "\n");
      } else {
        dir.Write("P" + number + ".BAS", "10 PRINT " + number + "\n");
      }
    }
    bench::ServingPendrake pendrake(dir.path(), "");
    const int fd = pendrake.master();
    std::vector<double> catalogued, unchanged, saved;
    for (int round = 0; round < rounds; ++round) {
      catalogued.push_back(Request(fd, "P101", true));
      unchanged.push_back(Request(fd, "NOPE", false));
      // One file goes and a new one comes: still 200, and a new listing.
      const std::string gone = round == 0 ? "P103.BAS" : "N" + std::to_string(999 + round) + ".BIN";
      if (!std::filesystem::remove(dir.path() / gone)) throw std::runtime_error("no " + gone);
      const std::string name = "N" + std::to_string(1000 + round);
      dir.Write(name + ".BIN", std::string(100, 'x'));
      saved.push_back(Request(fd, name, true));
    }
    Print("catalogued name (no directory read)", catalogued);
    Print("name not catalogued (directory read again, unchanged)", unchanged);
    Print("file saved just before (read again, dloaddir.bas written, served)", saved);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_rescan: %s\n", error.what());
    return 1;
  }
  return 0;
}
