// The kind of an image, from its contents and its extension.
#include "services/files/images/image_kind.h"

#include <string>

#include "services/files/dos_names.h"
#include "services/files/images/cassette_image.h"
#include "services/files/images/disk_image.h"
#include "services/files/images/wav_samples.h"

namespace coco {
namespace {

constexpr std::size_t kCassetteProbeSize = 4096;
constexpr std::string_view kDiskExtension = ".DSK";
constexpr std::string_view kCassetteExtension = ".CAS";
constexpr std::string_view kRecordingExtension = ".WAV";

constexpr unsigned char kFreeGranule = 0xFF;
constexpr unsigned char kLastGranuleMark = 0xC0;

// Free, the last granule, or the next one; never itself (as in a table of
// zeros, which no Disk BASIC writes).
bool MeansSomething(int granule, unsigned char next, int count) {
  return (next < count && next != granule) || next == kFreeGranule ||
         (next >= kLastGranuleMark && next <= kLastGranuleMark + kSectorsPerGranule);
}

// Room for the file system and a granule table of meaningful bytes.
bool ClearlyDisk(const ImageBytes& bytes) {
  const DiskGeometry geometry = DiskGeometryOf(bytes);
  if (!geometry.problem.empty()) return false;
  const std::string table =
      bytes.ReadAt(SectorOffset(geometry, kDirectoryTrack, kGranuleTableSector), kDiskSectorSize);
  if (table.size() != kDiskSectorSize) return false;
  for (int granule = 0; granule < geometry.granules; ++granule) {
    if (!MeansSomething(granule, static_cast<unsigned char>(table[granule]), geometry.granules))
      return false;
  }
  return true;
}

// A name block right after the leader at the start, whose checksum holds.
bool OpensWithNameBlock(std::string_view head) {
  const std::size_t sync = head.find_first_not_of(static_cast<char>(kLeaderByte));
  if (sync == std::string_view::npos || head.size() < sync + 3) return false;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (at(sync) != kSyncByte || at(sync + 1) != kNameBlock) return false;
  const std::size_t length = at(sync + 2);
  if (length < kNameBlockLength || head.size() < sync + 3 + length + 1) return false;
  const std::string_view data = head.substr(sync + 3, length);
  return at(sync + 3 + length) == BlockChecksum(kNameBlock, data);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

ImageKind KindOfExtension(std::string_view file_name) {
  const std::string upper = FoldCase(file_name);
  if (EndsWith(upper, kDiskExtension)) return ImageKind::kDisk;
  if (EndsWith(upper, kCassetteExtension) || EndsWith(upper, kRecordingExtension))
    return ImageKind::kCassette;
  return ImageKind::kNone;
}

ImageKind KindOfImage(const ImageBytes& bytes, std::string_view file_name) {
  const ImageKind hint = KindOfExtension(file_name);
  const std::string head = bytes.ReadAt(0, kCassetteProbeSize);
  if (LooksLikeWav(head)) return ImageKind::kCassette;
  const bool disk = ClearlyDisk(bytes);
  const bool cassette = OpensWithNameBlock(head);
  if (disk && cassette) return hint == ImageKind::kCassette ? hint : ImageKind::kDisk;
  if (disk) return ImageKind::kDisk;
  if (cassette) return ImageKind::kCassette;
  // An image of the kind its name says: its listing tells what is wrong.
  return hint;
}

}  // namespace coco
