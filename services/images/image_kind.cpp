// The kind of an image, from its contents and its extension.
#include "services/images/image_kind.h"

#include <string>

#include "services/dos_names.h"
#include "services/images/cassette_image.h"
#include "services/images/disk_image.h"

namespace coco {
namespace {

// Decides between disk and cassette by weighing the contents before the file name. DiskEvidence
// and CassetteEvidence each report a weak sign (shape) and a strong one (clear). KindOfImage takes
// a strong sign whatever the extension says, and lets the extension settle ties and back up a weak
// sign.
constexpr std::size_t kCassetteProbeSize = 4096;
constexpr std::string_view kDiskExtension = ".DSK";
constexpr std::string_view kCassetteExtension = ".CAS";

constexpr unsigned char kFreeGranule = 0xFF;
constexpr unsigned char kLastGranuleMark = 0xC0;

// Free, the last granule, or the next one; never itself (as in a table of
// zeros, which no Disk BASIC writes).
bool MeansSomething(int granule, unsigned char next) {
  return (next < kGranuleCount && next != granule) || next == kFreeGranule ||
         (next >= kLastGranuleMark && next <= kLastGranuleMark + kSectorsPerGranule);
}

struct Evidence {
  bool shape = false;  // the kind's outline
  bool clear = false;  // the kind beyond doubt
};

Evidence DiskEvidence(const ImageBytes& bytes) {
  Evidence evidence;
  const DiskGeometry geometry = DiskGeometryOf(bytes);
  if (!geometry.problem.empty()) return evidence;
  evidence.shape = true;
  const std::string table =
      bytes.ReadAt(SectorOffset(geometry, kDirectoryTrack, kGranuleTableSector), kDiskSectorSize);
  if (table.size() != kDiskSectorSize) return evidence;
  // One senseless entry is enough to lose clear. In a table of zeros just granule 0 fails, by
  // pointing to itself, and that suffices; shape stays set.
  evidence.clear = true;
  for (int granule = 0; granule < kGranuleCount; ++granule) {
    if (!MeansSomething(granule, static_cast<unsigned char>(table[granule])))
      evidence.clear = false;
  }
  return evidence;
}

// A name block right after the leader at the start, whose checksum holds.
bool OpensWithNameBlock(std::string_view head) {
  // The leader may have any length within the probe, even none. A head that is empty or nothing
  // but leader bytes gives npos.
  const std::size_t sync = head.find_first_not_of(static_cast<char>(kLeaderByte));
  if (sync == std::string_view::npos || head.size() < sync + 3) return false;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (at(sync) != kSyncByte || at(sync + 1) != kNameBlock) return false;
  const std::size_t length = at(sync + 2);
  // The extra 1 is the checksum byte: with the sync at 128 and a length of 15, the data is at 131
  // to 145, the checksum at 146, and 147 bytes are needed.
  if (length < kNameBlockLength || head.size() < sync + 3 + length + 1) return false;
  const std::string_view data = head.substr(sync + 3, length);
  return at(sync + 3 + length) == BlockChecksum(kNameBlock, data);
}

Evidence CassetteEvidence(const ImageBytes& bytes) {
  const std::string head = bytes.ReadAt(0, kCassetteProbeSize);
  Evidence evidence;
  evidence.clear = OpensWithNameBlock(head);
  const std::string leader_then_sync{static_cast<char>(kLeaderByte), static_cast<char>(kSyncByte)};
  // These two bytes can turn up by chance in other data, so this counts for KindOfImage only
  // together with the cassette extension.
  evidence.shape = evidence.clear ||
                   (!head.empty() && static_cast<unsigned char>(head[0]) == kSyncByte) ||
                   head.find(leader_then_sync) != std::string::npos;
  return evidence;
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The size test comes first, as the subtraction would wrap for a text shorter than the ending.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

ImageKind KindOfExtension(std::string_view file_name) {
  const std::string upper = FoldCase(file_name);
  if (EndsWith(upper, kDiskExtension)) return ImageKind::kDisk;
  if (EndsWith(upper, kCassetteExtension)) return ImageKind::kCassette;
  return ImageKind::kNone;
}

ImageKind KindOfImage(const ImageBytes& bytes, std::string_view file_name) {
  const ImageKind hint = KindOfExtension(file_name);
  const Evidence disk = DiskEvidence(bytes);
  const Evidence cassette = CassetteEvidence(bytes);
  // When both are clear the disk wins, unless the name ends in .CAS.
  if (disk.clear && cassette.clear) return hint == ImageKind::kCassette ? hint : ImageKind::kDisk;
  if (disk.clear) return ImageKind::kDisk;
  if (cassette.clear) return ImageKind::kCassette;
  // A disk image with a sound outline but a zeroed granule table is accepted here by its .DSK
  // name; without that name it ends as kNone, unless the cassette tests match.
  if (hint == ImageKind::kDisk && disk.shape) return hint;
  if (hint == ImageKind::kCassette && cassette.shape) return hint;
  return ImageKind::kNone;
}

}  // namespace coco
