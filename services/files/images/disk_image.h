// The Disk BASIC file system of a .DSK image, read in place.
//
// How this works: an image is a header of (size mod 256) bytes, then tracks
// of 18 sectors of 256 bytes (sectors numbered from 1). The header, when
// there is one, describes the layout: 18 sectors a track, one side or two
// (two sides interleave track by track, and only side 0 holds the file
// system), 256-byte sectors, no attribute bytes; any other layout is not
// read. The disk has as many tracks as the image holds whole (35, 40 and 80
// are usual), at least 35. Track 17 holds the granule table (sector 2) and
// the directory (sectors 3 to 11, eight 32-byte entries each: name 8,
// extension 3, file type, ASCII flag, first granule, bytes used in the last
// sector as 2 bytes big-endian; an entry starting with 0x00 is deleted, one
// starting with 0xFF ends the directory). Granules of 9 sectors fill every
// other track, two a track: 68 on 35 tracks, 78 on 40, 158 on 80; at most
// 192, as a table byte from 0xC0 on marks a last granule. Granule g is
// track g/2 (one more from granule 34 on, past track 17), sectors 1-9 for
// an even g and 10-18 for an odd one. A granule's table byte names the next
// granule (below the disk's count) or marks the last (0xC0-0xC9, the low
// bits the sectors used). A member's size is its full granules, the sectors
// used in the last one and the bytes used in its last sector, taken as
// stored (256 for a full sector).
//
// Listing reads the header, the granule table and the directory sectors up
// to the end mark, nothing else. Every entry is checked: a chain that loops,
// leaves the disk's granules or meets a free one, a last granule of more
// than 9 sectors, more than 256 bytes in the last sector (or bytes in a last
// sector that the last granule does not use), a file type above 3 or an
// ASCII flag other than 0x00 and 0xFF make the member unreadable (72).
//
//   DiskGeometryOf(bytes)        where side 0's tracks lie and how many
//                                granules they hold; a problem text when
//                                the image has no room for 35 tracks or its
//                                header gives another layout
//   GranulesOnTracks(tracks)     2 a track but track 17, at most 192
//   SectorOffset(geometry, t, s) the byte offset of track t, sector s
//   GranuleTrack(g), GranuleFirstSector(g)   where granule g lies
//   FollowGranules(table, first, count)  the chain from `first` in a table
//                                of `count` granules
//   ListDisk(bytes)              the geometry, the members in directory
//                                order and their chains; 72 when the image
//                                has no readable file system (the problem
//                                as the detail), or track 17 cannot be read
//   OpenDiskMember(bytes, listing, i)  a reader of member i; 72 for a
//                                member that is not readable, 5 for i out
//                                of range; reads one sector at a time
// Nothing here writes to the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/images/image_bytes.h"
#include "services/files/images/image_member.h"

namespace coco {

constexpr std::size_t kDiskSectorSize = 256;
constexpr int kDiskSectorsPerTrack = 18;
constexpr int kDiskFileSystemTracks = 35;
constexpr int kDirectoryTrack = 17;
constexpr int kGranuleTableSector = 2;
constexpr int kFirstDirectorySector = 3;
constexpr int kLastDirectorySector = 11;
constexpr std::size_t kDirectoryEntrySize = 32;
constexpr int kGranuleCount = 68;  // on 35 tracks
constexpr int kMostGranules = 0xC0;
constexpr int kSectorsPerGranule = 9;
constexpr std::uint32_t kGranuleSize = kSectorsPerGranule * kDiskSectorSize;

struct DiskGeometry {
  std::uint64_t header_size = 0;
  int sides = 1;
  int tracks = kDiskFileSystemTracks;  // side 0's whole tracks
  int granules = kGranuleCount;
  std::string problem;  // "" when the image can hold the file system
};

struct GranuleChain {
  std::vector<int> granules;  // in file order
  int sectors_in_last = 0;    // 0 to 9
  std::string problem;        // "" when the chain is sound
};

struct DiskListing {
  DiskGeometry geometry;
  std::vector<ImageMember> members;
  std::vector<GranuleChain> chains;  // one per member
};

DiskGeometry DiskGeometryOf(const ImageBytes& bytes);
std::uint64_t SectorOffset(const DiskGeometry& geometry, int track, int sector);
int GranulesOnTracks(int tracks);
int GranuleTrack(int granule);
int GranuleFirstSector(int granule);
// `table` holds at least `count` granule bytes.
GranuleChain FollowGranules(std::string_view table, int first, int count);

DiskListing ListDisk(const ImageBytes& bytes);
std::unique_ptr<MemberReader> OpenDiskMember(std::shared_ptr<const ImageBytes> bytes,
                                             const DiskListing& listing, std::size_t index);

}  // namespace coco
