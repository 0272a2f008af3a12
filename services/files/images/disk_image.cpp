// Disk BASIC images: geometry, granule chains, the directory and members.
#include "services/files/images/disk_image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "services/errors.h"
#include "services/files/images/member_names.h"
#include "services/files/images/record_fields.h"

namespace coco {
namespace {

// Turns an image's bytes into a checked directory, then serves single members from it. ListDisk
// works out the geometry first, since every sector offset depends on it, then loads the granule
// table and walks the directory, following each live entry's chain and deriving its size. A fault
// in one entry is stored with that member, while a fault in the geometry ends the listing.
// OpenDiskMember gives a reader its own copy of the geometry and of one chain, through which the
// reader maps its position to a sector.
constexpr std::uint64_t kTrackSize = kDiskSectorsPerTrack * kDiskSectorSize;

// The header bytes that describe the layout, and the values this reader reads.
constexpr std::size_t kHeaderSectorsPerTrack = 0;
constexpr std::size_t kHeaderSides = 1;
constexpr std::size_t kHeaderSectorSizeCode = 2;
constexpr std::size_t kHeaderAttributes = 4;
constexpr unsigned char kSectorSizeCode256 = 1;

// The directory entry's fields.
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionOffset = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kTypeOffset = 11;
constexpr std::size_t kAsciiOffset = 12;
constexpr std::size_t kFirstGranuleOffset = 13;
constexpr std::size_t kLastBytesOffset = 14;
constexpr unsigned char kDeletedEntry = 0x00;
constexpr unsigned char kEndOfDirectory = 0xFF;
constexpr std::size_t kEntriesPerSector = kDiskSectorSize / kDirectoryEntrySize;

// Granule table bytes.
constexpr unsigned char kFreeGranule = 0xFF;
// Both top bits must be set for this mark; the low six bits then hold a sector count, so 0xC5
// marks a last granule with 5 sectors used.
constexpr unsigned char kLastGranuleMark = 0xC0;
constexpr unsigned char kSectorCountBits = 0x3F;

// Returns the first field that does not fit, or an empty string. Each test runs only when the
// header is long enough to hold its byte, so a 3-byte header is checked for sectors, sides and
// sector size but not attributes, and an image without a header passes.
std::string HeaderProblem(std::string_view header) {
  const auto at = [&](std::size_t i) { return ByteAt(header, i); };
  if (header.size() > kHeaderSectorsPerTrack && at(kHeaderSectorsPerTrack) != kDiskSectorsPerTrack)
    return "its header gives " + std::to_string(at(kHeaderSectorsPerTrack)) + " sectors a track";
  if (header.size() > kHeaderSides && at(kHeaderSides) != 1 && at(kHeaderSides) != 2)
    return "its header gives " + std::to_string(at(kHeaderSides)) + " sides";
  if (header.size() > kHeaderSectorSizeCode && at(kHeaderSectorSizeCode) != kSectorSizeCode256)
    return "its header gives sectors of another size than 256 bytes";
  if (header.size() > kHeaderAttributes && at(kHeaderAttributes) != 0)
    return "its header gives sectors with attribute bytes";
  return {};
}

// The directory entry's name: NAME.EXT, or NAME when the extension is blank.
std::string EntryName(std::string_view entry) {
  std::string name = PaddedName(entry.substr(kNameOffset, kNameLength));
  const std::string extension = PaddedName(entry.substr(kExtensionOffset, kExtensionLength));
  if (!extension.empty()) name += "." + extension;
  return name;
}

std::string EntryProblem(const ImageMember& member, unsigned ascii_flag, unsigned last_bytes) {
  if (member.file_type > kTextFile) return "file type " + std::to_string(member.file_type);
  if (ascii_flag != kBinaryFlag && ascii_flag != kAsciiFlag)
    return "ASCII flag " + HexByte(ascii_flag);
  if (last_bytes > kDiskSectorSize) return std::to_string(last_bytes) + " bytes in its last sector";
  return {};
}

// Reads a member's sectors in chain order, one at a time.
class DiskMemberReader : public MemberReader {
 public:
  DiskMemberReader(std::shared_ptr<const ImageBytes> bytes, DiskGeometry geometry,
                   GranuleChain chain, std::uint32_t size)
      : bytes_(std::move(bytes)),
        geometry_(std::move(geometry)),
        chain_(std::move(chain)),
        size_(size) {}

  std::uint32_t size() const override { return size_; }

  // Each pass copies what the current sector can give: at position 300 with 500 bytes wanted, it
  // takes bytes 44 to 255 of sector index 1, 212 bytes, then goes on in the next sector. The
  // result is shorter than count only at the member's end, and empty once nothing is left.
  std::string Read(std::size_t count) override {
    std::string out;
    while (out.size() < count && position_ < size_) {
      const std::uint32_t sector_index = position_ / kDiskSectorSize;
      if (sector_index != loaded_) Load(sector_index);
      const std::size_t in_sector = position_ % kDiskSectorSize;
      const std::size_t take = std::min<std::size_t>(
          {count - out.size(), kDiskSectorSize - in_sector, std::size_t{size_ - position_}});
      out.append(sector_, in_sector, take);
      position_ += static_cast<std::uint32_t>(take);
    }
    return out;
  }

 private:
  // Member sector 13 is in the chain's second granule (13 / 9 = 1), four sectors in (13 % 9 = 4);
  // if that granule is 35, this loads track 18, sector 10 + 4 = 14.
  void Load(std::uint32_t sector_index) {
    const int granule = chain_.granules.at(sector_index / kSectorsPerGranule);
    const int sector =
        GranuleFirstSector(granule) + static_cast<int>(sector_index % kSectorsPerGranule);
    const int track = GranuleTrack(granule);
    sector_ = ReadExactly(*bytes_, SectorOffset(geometry_, track, sector), kDiskSectorSize,
                          "track " + std::to_string(track) + " sector " + std::to_string(sector));
    // Set after the read, so a read that throws leaves the index still matching the old contents
    // of sector_.
    loaded_ = sector_index;
  }

  // No real index reaches this value: a 32-bit position divided by 256 stays below 2^24.
  static constexpr std::uint32_t kNothingLoaded = ~std::uint32_t{0};
  std::shared_ptr<const ImageBytes> bytes_;
  DiskGeometry geometry_;
  GranuleChain chain_;
  std::uint32_t size_;
  std::uint32_t position_ = 0;
  std::uint32_t loaded_ = kNothingLoaded;
  std::string sector_;
};

// One directory entry as a member and its chain.
void AddEntry(std::string_view entry, std::string_view table, DiskListing& listing) {
  ImageMember member;
  member.name = EntryName(entry);
  member.file_type = ByteAt(entry, kTypeOffset);
  const unsigned ascii_flag = ByteAt(entry, kAsciiOffset);
  member.ascii = ascii_flag == kAsciiFlag;
  const unsigned last_bytes = WordAt(entry, kLastBytesOffset);
  GranuleChain chain =
      FollowGranules(table, ByteAt(entry, kFirstGranuleOffset), listing.geometry.granules);
  std::string problem = EntryProblem(member, ascii_flag, last_bytes);
  if (problem.empty()) problem = chain.problem;
  if (problem.empty() && chain.sectors_in_last == 0 && last_bytes != 0)
    problem = "bytes in a last sector that its last granule does not use";
  if (problem.empty()) {
    // A chain without a problem holds at least its first granule, so the subtraction cannot wrap.
    // Three granules with 4 sectors used in the last, and 100 bytes in the last of those, give 2 *
    // 2304 + 3 * 256 + 100 = 5476 bytes.
    const auto full_granules = static_cast<std::uint32_t>(chain.granules.size() - 1);
    member.size = full_granules * kGranuleSize;
    if (chain.sectors_in_last > 0)
      member.size += (chain.sectors_in_last - 1) * kDiskSectorSize + last_bytes;
  } else {
    member.error = kDiskMediaError;
    member.problem = std::move(problem);
  }
  // Unreadable members are added too, and both lists grow together, so one index fits a member and
  // its chain.
  listing.members.push_back(std::move(member));
  listing.chains.push_back(std::move(chain));
}

std::string ReadSector(const ImageBytes& bytes, const DiskGeometry& geometry, int track,
                       int sector) {
  return ReadExactly(bytes, SectorOffset(geometry, track, sector), kDiskSectorSize,
                     "track " + std::to_string(track) + " sector " + std::to_string(sector));
}

// Adds the directory's entries up to its end mark; only the sectors that
// hold them are read.
void ReadDirectory(const ImageBytes& bytes, std::string_view table, DiskListing& listing) {
  for (int sector = kFirstDirectorySector; sector <= kLastDirectorySector; ++sector) {
    const std::string entries = ReadSector(bytes, listing.geometry, kDirectoryTrack, sector);
    for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
      const std::string_view entry =
          std::string_view(entries).substr(i * kDirectoryEntrySize, kDirectoryEntrySize);
      if (ByteAt(entry, 0) == kEndOfDirectory) return;
      if (ByteAt(entry, 0) != kDeletedEntry) AddEntry(entry, table, listing);
    }
  }
}

}  // namespace

DiskGeometry DiskGeometryOf(const ImageBytes& bytes) {
  DiskGeometry geometry;
  geometry.header_size = bytes.Size() % kDiskSectorSize;
  const std::string header = bytes.ReadAt(0, static_cast<std::size_t>(geometry.header_size));
  if (header.size() != geometry.header_size) {
    geometry.problem = "its header cannot be read";
    return geometry;
  }
  geometry.problem = HeaderProblem(header);
  if (!geometry.problem.empty()) return geometry;
  if (header.size() > kHeaderSides) geometry.sides = ByteAt(header, kHeaderSides);
  // Side 0 of a track must be whole to count; side 1 of the last may be cut.
  const std::uint64_t body = bytes.Size() - geometry.header_size;
  const std::uint64_t per_track = kTrackSize * static_cast<std::uint64_t>(geometry.sides);
  std::uint64_t tracks = body / per_track;
  // With two sides a track takes 9216 bytes, so 34 of them and another 4608 bytes count as 35
  // tracks. With one side the remainder is always below 4608 and adds nothing.
  if (body % per_track >= kTrackSize) ++tracks;
  if (tracks < kDiskFileSystemTracks) {
    geometry.problem = "it is too short for 35 tracks";
    return geometry;
  }
  // The cap keeps the cast within int and costs no granules, since 97 tracks already give 192.
  geometry.tracks = static_cast<int>(std::min<std::uint64_t>(tracks, kMostGranules));
  geometry.granules = GranulesOnTracks(geometry.tracks);
  return geometry;
}

// Tracks count from 0 and sectors from 1. Track 17, sector 2 of a one-sided image without a header
// is at 17 * 4608 + 256 = 78592; two sides double the track part.
std::uint64_t SectorOffset(const DiskGeometry& geometry, int track, int sector) {
  return geometry.header_size +
         static_cast<std::uint64_t>(track) * static_cast<std::uint64_t>(geometry.sides) *
             kTrackSize +
         static_cast<std::uint64_t>(sector - 1) * kDiskSectorSize;
}

int GranulesOnTracks(int tracks) {
  return std::min(2 * (tracks - 1), kMostGranules);
}

// Granule 33 lies on track 16, while 34 would fall on the directory track and moves to 18.
int GranuleTrack(int granule) {
  const int track = granule / 2;
  return track >= kDirectoryTrack ? track + 1 : track;
}

int GranuleFirstSector(int granule) {
  return granule % 2 == 0 ? 1 : 1 + kSectorsPerGranule;
}

// Every way out returns the granules gathered so far, so problem must be read before the chain is
// used. count may not exceed 192, the size of seen.
GranuleChain FollowGranules(std::string_view table, int first, int count) {
  GranuleChain chain;
  std::array<bool, kMostGranules> seen{};
  int granule = first;
  for (;;) {
    if (granule >= count) {
      chain.problem = "its granule chain leaves the disk at granule " + std::to_string(granule);
      return chain;
    }
    // Since no granule is taken twice, a walk ends after at most count granules even in a damaged
    // table.
    if (seen[granule]) {
      chain.problem = "its granule chain loops back to granule " + std::to_string(granule);
      return chain;
    }
    seen[granule] = true;
    chain.granules.push_back(granule);
    const unsigned char next = ByteAt(table, static_cast<std::size_t>(granule));
    // What counts as a link depends on the disk: 70 leads on to granule 70 when the disk has 78
    // granules, but with 68 it falls to the last branch as a problem.
    if (next < count) {
      granule = next;
      continue;
    }
    // 0xFF also has both mark bits set, so it must be tested first; otherwise it would be read as
    // a last granule of 63 sectors.
    if (next == kFreeGranule) {
      chain.problem = "its granule chain meets the free granule " + std::to_string(granule);
    } else if ((next & kLastGranuleMark) == kLastGranuleMark) {
      chain.sectors_in_last = next & kSectorCountBits;
      if (chain.sectors_in_last > kSectorsPerGranule) {
        chain.problem = "its last granule " + std::to_string(granule) + " counts " +
                        std::to_string(chain.sectors_in_last) + " sectors";
      }
    } else {
      chain.problem = "its granule chain leaves the disk at granule " + std::to_string(next);
    }
    return chain;
  }
}

DiskListing ListDisk(const ImageBytes& bytes) {
  DiskListing listing;
  listing.geometry = DiskGeometryOf(bytes);
  if (!listing.geometry.problem.empty())
    Fail(kDiskMediaError, "no Disk BASIC disk: " + listing.geometry.problem);
  const std::string table =
      ReadSector(bytes, listing.geometry, kDirectoryTrack, kGranuleTableSector);
  ReadDirectory(bytes, table, listing);
  MarkNamesForAlias(listing.members);
  return listing;
}

std::unique_ptr<MemberReader> OpenDiskMember(std::shared_ptr<const ImageBytes> bytes,
                                             const DiskListing& listing, std::size_t index) {
  if (index >= listing.members.size()) Fail(kIllegalArgument, "no such member");
  const ImageMember& member = listing.members[index];
  // An unreadable member has no computed size and its chain may be broken off, so no reader is
  // made for one.
  if (!member.readable()) Fail(member.error, member.name + ": " + member.problem);
  return std::make_unique<DiskMemberReader>(std::move(bytes), listing.geometry,
                                            listing.chains[index], member.size);
}

}  // namespace coco
