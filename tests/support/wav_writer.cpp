// WAV recordings of tapes, rendered from their bytes.
#include "tests/support/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace coco::testing {
namespace {

// Renders a tape's bytes as sound and packs the sound into a PCM WAV file. TapeSound first builds
// a clean wave, one sine cycle a bit between two silences, then applies level, polarity, offset
// and noise sample by sample. WavFile turns the samples into integers and puts WavHeader in front.
// Both steps need the same form, since its rate spaces the samples in one and is written into the
// header by the other.
constexpr double kOneHz = 2400;
constexpr double kZeroHz = 1200;

// Appends the low `bytes` bytes of the value, lowest first: 0x1234 in two bytes gives 34 12.
void Little(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Deterministic noise, the same for every run.
class Noise {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits fill a double's precision; dividing by 2^53 gives 0 up to but not including
    // 1, which is then stretched to the range from -1 to 1.
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2 - 1;
  }

 private:
  std::uint64_t state_ = 12345;
};

}  // namespace

std::vector<float> TapeSound(const std::string& tape, const RecordingForm& form) {
  std::vector<double> clean;
  const double rate = form.rate;
  clean.resize(static_cast<std::size_t>(form.silence * rate), 0.0);
  double start = static_cast<double>(clean.size()) / rate;  // of the cycle, in seconds
  for (char byte : tape) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool one = (static_cast<unsigned char>(byte) >> bit & 1) != 0;
      const double length = 1 / ((one ? kOneHz : kZeroHz) * form.speed);
      // The start of a cycle is not rounded to a sample, so rounding errors do not add up along
      // the tape: at 44,100 Hz a 1 lasts 18.375 samples and gets 18 or 19 of them.
      for (auto n = static_cast<std::size_t>(std::ceil(start * rate));
           static_cast<double>(n) / rate < start + length; ++n) {
        const double phase = (static_cast<double>(n) / rate - start) / length;
        if (n >= clean.size()) clean.resize(n + 1, 0.0);
        clean[n] = std::sin(2 * std::numbers::pi * phase);
      }
      start += length;
    }
  }
  clean.resize(clean.size() + static_cast<std::size_t>(form.silence * rate), 0.0);
  Noise noise;
  std::vector<float> samples;
  samples.reserve(clean.size());
  for (double value : clean) {
    double sample = value * form.amplitude * (form.inverted ? -1 : 1);
    sample += form.dc + form.noise * noise.Next();
    // Offset and noise can push a sample past full scale; clipping also keeps WavFile's integers
    // in range.
    samples.push_back(static_cast<float>(std::clamp(sample, -1.0, 1.0)));
  }
  return samples;
}

std::string WavHeader(const RecordingForm& form, std::uint32_t data_size) {
  const std::uint32_t frame = static_cast<std::uint32_t>(form.channels * form.bits / 8);
  std::string out = "RIFF";
  // 36 is the 44-byte header less the 8 bytes of the RIFF tag and this size field.
  Little(out, 36 + data_size, 4);
  out += "WAVEfmt ";
  Little(out, 16, 4);
  Little(out, 1, 2);  // PCM
  Little(out, static_cast<std::uint32_t>(form.channels), 2);
  Little(out, form.rate, 4);
  Little(out, form.rate * frame, 4);
  Little(out, frame, 2);
  Little(out, static_cast<std::uint32_t>(form.bits), 2);
  out += "data";
  Little(out, data_size, 4);
  return out;
}

std::string WavFile(const std::vector<float>& samples, const RecordingForm& form) {
  std::string data;
  for (float sample : samples) {
    for (int channel = 0; channel < form.channels; ++channel) {
      if (form.bits == 8) {
        // 8-bit WAV samples are unsigned around 128: -1 becomes 1 and +1 becomes 255.
        data.push_back(static_cast<char>(std::lround(128 + 127 * sample)));
      } else {
        // 16-bit samples are signed; the mask keeps the low half of the two's complement, so -1 is
        // stored as 0x8001.
        Little(data, static_cast<std::uint32_t>(std::lround(32767 * sample)) & 0xFFFF, 2);
      }
    }
  }
  return WavHeader(form, static_cast<std::uint32_t>(data.size())) + data;
}

std::string RecordingOf(const std::string& tape, const RecordingForm& form) {
  return WavFile(TapeSound(tape, form), form);
}

}  // namespace coco::testing
