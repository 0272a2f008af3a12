// Arbitrary sound as a WAV recording of a tape through the kind test, the
// decoder, the listing of the decoded tape, the names and every member's
// bytes (member_checks.h); the decoded tape never outgrows a tape image.
// Numbered errors are the answer to a recording that cannot be decoded;
// any other exception escapes and is a finding.
//
// Input: a flags byte (bits 0-1: 8,000, 11,025, 22,050 or 44,100 samples a
// second; bit 2: 16-bit samples; bit 3: two channels; bit 4: the rest is
// the whole file, header and all), then the samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/member_checks.h"
#include "services/errors.h"
#include "services/files/images/cassette_image.h"
#include "services/files/images/image_kind.h"
#include "services/files/images/tape_decoder.h"

namespace {

constexpr std::uint32_t kRates[] = {8000, 11025, 22050, 44100};

void Little(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string RecordingOf(std::string_view input) {
  if (input.empty()) return {};
  const unsigned flags = static_cast<unsigned char>(input.front());
  const std::string_view samples = input.substr(1);
  if (flags & 16) return std::string(samples);
  const std::uint32_t rate = kRates[flags & 3];
  const std::uint32_t bits = (flags & 4) ? 16 : 8;
  const std::uint32_t channels = (flags & 8) ? 2 : 1;
  const std::uint32_t frame = channels * bits / 8;
  std::string wav = "RIFF";
  Little(wav, 36 + static_cast<std::uint32_t>(samples.size()), 4);
  wav += "WAVEfmt ";
  Little(wav, 16, 4);
  Little(wav, 1, 2);
  Little(wav, channels, 2);
  Little(wav, rate, 4);
  Little(wav, rate * frame, 4);
  Little(wav, frame, 2);
  Little(wav, bits, 2);
  wav += "data";
  Little(wav, static_cast<std::uint32_t>(samples.size()), 4);
  return wav + std::string(samples);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const coco::MemoryBytes recording(
      RecordingOf(std::string_view(reinterpret_cast<const char*>(data), size)));
  coco::KindOfImage(recording, "fuzz.wav");
  try {
    const coco::DecodedTape decoded = coco::DecodeRecording(recording);
    if (decoded.tape.size() > coco::kLargestCassetteImage) __builtin_trap();
    const auto tape = std::make_shared<coco::MemoryBytes>(decoded.tape);
    const coco::CassetteListing listing =
        coco::ListCassette(*tape, [&](std::uint64_t offset) { return decoded.PlaceOf(offset); });
    coco::fuzz::CheckMembers(coco::ImageKind::kCassette, listing.members, [&](std::size_t i) {
      return coco::OpenCassetteMember(tape, listing, i);
    });
  } catch (const coco::HostError&) {
  }
  return 0;
}
