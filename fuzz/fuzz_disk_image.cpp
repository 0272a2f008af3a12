// Arbitrary sectors in a Disk BASIC image through the kind test, the
// listing, the names and every member's bytes (member_checks.h); no member
// may be listed larger than its granules hold. Numbered errors are the
// answer to a damaged image; any other exception escapes and is a finding.
//
// Input: a flags byte (bits 0-1: no header, the one byte 18, the five bytes
// of two sides, or a header of the next byte's count of bytes; bit 2: 40
// tracks; bit 3: the next two bytes count sectors cut off the end; bit 4:
// 80 tracks), then
// chunks of a sector number (2 bytes, big-endian, modulo the sectors) and
// up to 256 bytes for side 0's sector of that number (track * 18 + sector
// - 1). Sectors not given hold 0xFF, as formatted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/member_checks.h"
#include "services/errors.h"
#include "services/files/images/disk_image.h"
#include "services/files/images/image_kind.h"

namespace {

constexpr std::size_t kSector = 256;
constexpr std::size_t kTrack = 18 * kSector;
constexpr unsigned char kOtherSide = 0xE5;

class Input {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  unsigned Byte() {
    if (bytes_.empty()) return 0;
    const unsigned byte = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
  }
  unsigned Word() {
    const unsigned high = Byte();
    return high << 8 | Byte();
  }
  std::string_view Take(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(taken.size());
    return taken;
  }

 private:
  std::string_view bytes_;
};

std::string Header(unsigned choice, Input& input) {
  switch (choice) {
    case 0:
      return "";
    case 1:
      return "\x12";
    case 2:
      return std::string("\x12\x02\x01\x01\x00", 5);
    default:
      return std::string(input.Take(input.Byte()));
  }
}

std::string ImageOf(Input input) {
  const unsigned flags = input.Byte();
  const std::string header = Header(flags & 3, input);
  const std::size_t tracks = (flags & 16) ? 80 : (flags & 4) ? 40 : 35;
  const std::size_t cut = (flags & 8) ? input.Word() : 0;
  std::string side0(tracks * kTrack, '\xFF');
  const std::size_t sectors = side0.size() / kSector;
  while (!input.empty()) {
    const std::size_t sector = input.Word() % sectors;
    const std::string_view bytes = input.Take(kSector);
    side0.replace(sector * kSector, bytes.size(), bytes);
  }
  const bool two_sides = header.size() > 1 && header[1] == 2;
  std::string image = header;
  for (std::size_t track = 0; track < tracks; ++track) {
    image += side0.substr(track * kTrack, kTrack);
    if (two_sides) image += std::string(kTrack, static_cast<char>(kOtherSide));
  }
  image.resize(image.size() - std::min(image.size(), cut * kSector));
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::make_shared<coco::MemoryBytes>(
      ImageOf(Input({reinterpret_cast<const char*>(data), size})));
  coco::KindOfImage(*bytes, "fuzz.dsk");
  try {
    const coco::DiskListing listing = coco::ListDisk(*bytes);
    for (std::size_t i = 0; i < listing.members.size(); ++i) {
      if (listing.members[i].size > listing.chains[i].granules.size() * coco::kGranuleSize)
        __builtin_trap();
    }
    coco::fuzz::CheckMembers(coco::ImageKind::kDisk, listing.members, [&](std::size_t i) {
      return coco::OpenDiskMember(bytes, listing, i);
    });
  } catch (const coco::HostError&) {
  }
  return 0;
}
