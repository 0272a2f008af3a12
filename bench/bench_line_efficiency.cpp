// Line efficiency: a whole DLOAD at the CoCo's paced line speed should take
// no more than 1% longer than the wire time its bytes need. A 2 KiB file at
// 1200 baud, a 512-byte file at 300 baud and an 8 KiB file at 4800 baud (the
// CoCo after POKE 230,7), played by cocosim's engine.
//
// Wire time: every byte is 10 bit times at the CoCo's real rate; the bytes
// are the name exchange (request, echo, 9-byte name packet, 4-byte reply)
// and 136 per block (request, echo, 3-byte block number, 131-byte packet),
// the end packet's block included. What lies above the wire time is
// pendrake's own delay plus the idle line cocosim leaves before the bytes it
// sends, as the CoCo's ROM does; the figure per exchange shows their sum.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "bench/serving_pendrake.h"
#include "tests/support/temp_dir.h"
#include "tools/cocosim/simulator.h"

namespace {

constexpr long kNameExchangeBytes = 1 + 1 + 9 + 4;
constexpr long kBlockExchangeBytes = 1 + 1 + 3 + 131;
constexpr double kTargetRatio = 1.01;

struct Case {
  const char* label;
  long file_bytes;
  const char* speed_answer;
  double bits_per_second;
};

void Measure(const Case& c) {
  coco::testing::TempDir dir;
  std::string data(c.file_bytes, '\0');
  for (long i = 0; i < c.file_bytes; ++i) data[i] = static_cast<char>(i * 13);
  dir.Write("FILE.BIN", data);
  bench::ServingPendrake pendrake(dir.path(), c.speed_answer);
  cocosim::Options options;
  options.bits_per_second = c.bits_per_second;
  const cocosim::Result result = cocosim::Dload(pendrake.master(), "FILE", options);
  if (result.outcome != cocosim::Outcome::kLoaded || result.data != data) {
    throw std::runtime_error(std::string(c.label) + ": " + cocosim::ReportLine(result));
  }
  const long blocks = (c.file_bytes + 127) / 128 + 1;
  const long bytes = kNameExchangeBytes + blocks * kBlockExchangeBytes;
  const double wire = bytes * 10 / c.bits_per_second;
  const double ratio = result.seconds / wire;
  std::printf(
      "%s: %ld bytes on the line, wire time %.3f s, took %.3f s: ratio %.4f "
      "(target <= %.2f, %.3f of it), %.2f ms above the wire per exchange, repeats %ld\n",
      c.label, bytes, wire, result.seconds, ratio, kTargetRatio, ratio / kTargetRatio,
      (result.seconds - wire) * 1000 / (blocks + 1), result.repeats);
}

}  // namespace

int main() {
  try {
    Measure({"2 KiB at 1200 baud", 2048, "", cocosim::kCocoRate1200});
    Measure({"512 bytes at 300 baud", 512, "3", cocosim::kCocoRate300});
    Measure({"8 KiB at 4800 baud", 8192, "4", cocosim::CocoBitRate(cocosim::kDelay4800)});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_line_efficiency: %s\n", error.what());
    return 1;
  }
  return 0;
}
