// WAV recordings: the RIFF chunks, the sample form, the samples in pieces.
#include "services/files/images/wav_samples.h"

#include <algorithm>
#include <string>

#include "services/errors.h"

namespace coco {
namespace {

// Finds the samples in a RIFF WAVE file and delivers them as mono floats. WavFormatOf walks the
// chunks, has ReadFormatChunk check the sample form, and stops at the data chunk; the WavFormat it
// returns is what WavSamples needs to compute offsets. Next then reads piece after piece, with
// next_frame_ as its only moving state. The format checks matter later on, since frame_size() is
// used as a divisor.
constexpr std::size_t kRiffHeader = 12;
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kFormatChunkSize = 16;
constexpr std::size_t kExtensibleSubformat = 24;  // in the fmt chunk
constexpr int kMostChunks = 64;
constexpr unsigned kPcmFormat = 1;
constexpr unsigned kExtensibleFormat = 0xFFFE;
constexpr float kEightBitMiddle = 128.0F;
constexpr float kSixteenBitScale = 32768.0F;

unsigned Little16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::uint32_t Little32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Little16(bytes, at)) |
         static_cast<std::uint32_t>(Little16(bytes, at + 2)) << 16;
}

[[noreturn]] void NotRead(const std::string& why) {
  Fail(kDiskMediaError, "a recording " + why);
}

// The form in the fmt chunk, checked.
void ReadFormatChunk(const ImageBytes& bytes, std::uint64_t at, std::uint32_t size,
                     WavFormat& format) {
  if (size < kFormatChunkSize) NotRead("whose format chunk is too short");
  // Reads at most 26 bytes, up to the end of the subformat's leading two bytes, however large the
  // chunk claims to be. An extensible chunk shorter than that keeps its tag 0xFFFE and is refused
  // as not PCM.
  const std::string chunk =
      ReadExactly(bytes, at, std::min<std::size_t>(size, kExtensibleSubformat + 2), "its format");
  unsigned tag = Little16(chunk, 0);
  if (tag == kExtensibleFormat && chunk.size() >= kExtensibleSubformat + 2)
    tag = Little16(chunk, kExtensibleSubformat);
  if (tag != kPcmFormat) NotRead("whose samples are not PCM (format " + std::to_string(tag) + ")");
  format.channels = static_cast<int>(Little16(chunk, 2));
  format.sample_rate = Little32(chunk, 4);
  format.bits = static_cast<int>(Little16(chunk, 14));
  if (format.channels != 1 && format.channels != 2)
    NotRead("of " + std::to_string(format.channels) + " channels");
  // With one or two channels of 8 or 16 bits, a frame is 1 to 4 bytes, never 0.
  if (format.bits != 8 && format.bits != 16)
    NotRead("of " + std::to_string(format.bits) + "-bit samples");
  if (format.sample_rate < kLowestSampleRate || format.sample_rate > kHighestSampleRate)
    NotRead("of " + std::to_string(format.sample_rate) + " samples a second");
}

}  // namespace

bool LooksLikeWav(std::string_view head) {
  return head.size() >= kRiffHeader && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WAVE";
}

WavFormat WavFormatOf(const ImageBytes& bytes) {
  if (!LooksLikeWav(bytes.ReadAt(0, kRiffHeader)))
    Fail(kDiskMediaError, "it is no RIFF WAVE recording");
  WavFormat format;
  bool have_format = false;
  std::uint64_t at = kRiffHeader;
  // The bound on chunks ends the walk through a file made of countless tiny ones. The size test
  // also guarantees that the body starts within the file, so the subtraction below cannot wrap.
  for (int chunk = 0; chunk < kMostChunks && at + kChunkHeader <= bytes.Size(); ++chunk) {
    const std::string header = ReadExactly(bytes, at, kChunkHeader, "a chunk header");
    const std::string_view name = std::string_view(header).substr(0, 4);
    const std::uint32_t size = Little32(header, 4);
    const std::uint64_t body = at + kChunkHeader;
    if (name == "fmt ") {
      ReadFormatChunk(bytes, body, size, format);
      have_format = true;
    } else if (name == "data") {
      if (!have_format) NotRead("whose samples come before their format");
      format.data_offset = body;
      const std::uint64_t size_in_file = std::min<std::uint64_t>(size, bytes.Size() - body);
      // Drops a partial last frame: 1,002 bytes of 16-bit stereo, 4 bytes a frame, become 1,000.
      format.data_size = size_in_file - size_in_file % format.frame_size();
      return format;
    }
    // Chunks are padded to an even size, which the size field leaves out: a size of 17 moves on by
    // 8 + 18 bytes. The 64-bit offset holds the sum even for the largest 32-bit size.
    at = body + size + (size & 1);
  }
  NotRead(have_format ? "without a data chunk" : "without a format chunk");
}

bool WavSamples::Next(std::vector<float>& out) {
  out.clear();
  // The min keeps the unsigned subtraction from wrapping below zero.
  const std::uint64_t left = format_.frames() - std::min(next_frame_, format_.frames());
  if (left == 0) return false;
  const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(left, kSamplePiece));
  const std::string piece =
      ReadExactly(*bytes_, ByteOf(next_frame_), frames * format_.frame_size(), "its samples");
  next_frame_ += frames;
  out.reserve(frames);
  const std::size_t sample_size = static_cast<std::size_t>(format_.bits / 8);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (int channel = 0; channel < format_.channels; ++channel) {
      // Channels are interleaved: in 16-bit stereo, frame 3 of channel 1 starts at (3 * 2 + 1) * 2
      // = 14.
      const std::size_t at =
          (frame * static_cast<std::size_t>(format_.channels) + static_cast<std::size_t>(channel)) *
          sample_size;
      if (format_.bits == 8) {
        // Unsigned bytes have their zero at 128: 0 gives -1, 128 gives 0 and 255 gives about 0.99.
        sum += (static_cast<float>(static_cast<unsigned char>(piece[at])) - kEightBitMiddle) /
               kEightBitMiddle;
      } else {
        // The cast to int16_t restores the sign: 0x8000 becomes -32768 and so -1.
        sum +=
            static_cast<float>(static_cast<std::int16_t>(Little16(piece, at))) / kSixteenBitScale;
      }
    }
    out.push_back(sum / static_cast<float>(format_.channels));
  }
  return true;
}

}  // namespace coco
