// WAV recordings of tapes for tests and benchmarks: the sound a CoCo makes
// writing the tape's bytes, as a sound card would have recorded it.
//
// TapeSound renders every bit of the bytes, lowest bit first, as one sine
// cycle (1 as 2,400 Hz, 0 as 1,200 Hz, each cycle starting at zero on its
// way up, as the CoCo's sine table does), between stretches of silence;
// then the damage the form asks for: a speed error, noise, a DC offset,
// inverted polarity. WavFile writes samples as a PCM WAV file of 8 or 16
// bits, one channel or two (both the same). RecordingOf does both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace coco::testing {

struct RecordingForm {
  std::uint32_t rate = 44100;
  int bits = 16;
  int channels = 1;
  double speed = 1.0;      // 1.03: played 3 % fast
  double amplitude = 0.7;  // of full scale
  double noise = 0;        // peak of the noise, of full scale
  double dc = 0;           // offset, of full scale
  bool inverted = false;
  double silence = 0.2;  // seconds before and after
};

std::vector<float> TapeSound(const std::string& tape, const RecordingForm& form);
std::string WavFile(const std::vector<float>& samples, const RecordingForm& form);
std::string RecordingOf(const std::string& tape, const RecordingForm& form = {});
// The 44-byte header of a PCM WAV file of `data_size` bytes of samples.
std::string WavHeader(const RecordingForm& form, std::uint32_t data_size);

}  // namespace coco::testing
