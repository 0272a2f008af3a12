// The samples of a WAV recording (a tape played into a sound card), read a
// piece at a time.
//
// How this works: a WAV file is a RIFF file of type WAVE: chunks of a 4-byte
// name and a 4-byte little-endian size (padded to an even size), among them
// "fmt " (the sample form) and "data" (the samples, little-endian, channel
// by channel). What is read: PCM (format 1, or the extensible format 0xFFFE
// with the PCM subformat), 8-bit unsigned or 16-bit signed samples, one
// channel or two, 8,000 to 48,000 samples a second. A data size that runs
// past the end of the file (as a recorder that was stopped leaves it) is cut
// to the file. Samples come out as one channel (two are averaged) scaled to
// -1 to 1, in pieces of at most kSamplePiece frames, so a recording is never
// held whole. Only the chunk headers (at most 64) and the samples are read.
//
//   LooksLikeWav(head)          "RIFF", a size, "WAVE" at the start
//   WavFormatOf(bytes)          the form and where the samples lie; 72 with
//                               what is wrong (no RIFF WAVE file, not PCM,
//                               24-bit samples, 3 channels, 96000 samples a
//                               second, no data chunk)
//   WavSamples::Next(out)       the next piece of samples into `out`
//                               (replaced); false after the last; the read
//                               errors of ImageBytes
//   WavSamples::ByteOf(index)   the file offset of sample frame `index`
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/files/images/image_bytes.h"

namespace coco {

constexpr std::size_t kSamplePiece = 16384;
constexpr std::uint32_t kLowestSampleRate = 8000;
constexpr std::uint32_t kHighestSampleRate = 48000;

struct WavFormat {
  int channels = 1;
  std::uint32_t sample_rate = 0;
  int bits = 8;
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;  // whole frames only
  std::size_t frame_size() const { return static_cast<std::size_t>(channels * bits / 8); }
  std::uint64_t frames() const { return data_size / frame_size(); }
};

bool LooksLikeWav(std::string_view head);
WavFormat WavFormatOf(const ImageBytes& bytes);

class WavSamples {
 public:
  WavSamples(const ImageBytes& bytes, WavFormat format) : bytes_(&bytes), format_(format) {}
  bool Next(std::vector<float>& out);
  std::uint64_t ByteOf(std::uint64_t index) const {
    return format_.data_offset + index * format_.frame_size();
  }
  const WavFormat& format() const { return format_; }

 private:
  const ImageBytes* bytes_;
  WavFormat format_;
  std::uint64_t next_frame_ = 0;
};

}  // namespace coco
