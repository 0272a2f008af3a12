// Tape recordings: how many seconds of a WAV recording of a tape the
// decoder turns back into tape bytes in one second, for the forms owners
// keep (44,100 Hz 16-bit mono, 22,050 Hz 8-bit stereo, 11,025 Hz 8-bit
// mono), the recording in memory so that only the decoding is timed. A
// 30-minute C60 side must list in well under a minute: target 60 seconds
// of recording a second.
//
//   bench_tape_decoder [ROUNDS]   default 3 decodings of each form
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/files/images/image.h"
#include "tests/support/image_writer.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wav_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTargetRatio = 60;
constexpr int kFiles = 8;
constexpr std::size_t kFileBytes = 3000;

std::string Tape() {
  coco::testing::CassetteImageWriter tape;
  for (int i = 0; i < kFiles; ++i) {
    tape.File({"FILE" + std::to_string(i), 1, false, coco::testing::BytePattern(kFileBytes)});
  }
  return tape.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  struct Form {
    const char* name;
    std::uint32_t rate;
    int bits;
    int channels;
  };
  const Form forms[] = {
      {"44,100 Hz 16-bit mono", 44100, 16, 1},
      {"22,050 Hz 8-bit stereo", 22050, 8, 2},
      {"11,025 Hz 8-bit mono", 11025, 8, 1},
  };
  const std::string tape = Tape();
  std::printf("tape: %d files of %zu bytes, %zu tape bytes\n", kFiles, kFileBytes, tape.size());
  double slowest = 1e300;
  for (const Form& form : forms) {
    coco::testing::RecordingForm made;
    made.rate = form.rate;
    made.bits = form.bits;
    made.channels = form.channels;
    made.noise = 0.05;
    const std::vector<float> sound = coco::testing::TapeSound(tape, made);
    const double recorded = static_cast<double>(sound.size()) / form.rate;
    const auto wav = std::make_shared<coco::MemoryBytes>(coco::testing::WavFile(sound, made));
    double best = 1e300;
    std::size_t members = 0;
    for (int round = 0; round < rounds; ++round) {
      const Clock::time_point start = Clock::now();
      const coco::Image image = coco::Image::FromBytes(wav, "TAPE.WAV");
      const double taken = std::chrono::duration<double>(Clock::now() - start).count();
      members = image.members().size();
      if (taken < best) best = taken;
    }
    const double ratio = recorded / best;
    if (ratio < slowest) slowest = ratio;
    std::printf(
        "%-24s %6.1f s of recording (%zu bytes) in %.3f s: %7.1f s of recording a second, "
        "%zu files listed\n",
        form.name, recorded, static_cast<std::size_t>(wav->Size()), best, ratio, members);
  }
  std::printf("slowest: %.1f s of recording a second; target %.0f: %.1fx the target\n", slowest,
              kTargetRatio, slowest / kTargetRatio);
  return 0;
}
