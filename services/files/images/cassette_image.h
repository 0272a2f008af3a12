// Cassette images (.CAS): the bytes as the CoCo's cassette routines write
// them, read in place.
//
// How this works: a tape is a run of blocks, each after a leader of any
// number of 0x55 bytes: the sync byte 0x3C, the block type (0x00 name block,
// 0x01 data, 0xFF end of file), a length of 0 to 255, the data and a
// checksum, the sum of type, length and data modulo 256. A file is a name
// block (name 8, file type, ASCII flag, gap flag, execution address and load
// address big-endian), its data blocks and an end-of-file block without
// data. A tape may hold several files. Listing walks the whole image once,
// a buffer at a time: between files anything is skipped (more leader,
// silence, noise) until a sync byte at the start of the image or after a
// leader byte opens a name block; within a file, whatever stands between
// blocks (leader, a gap of 0x00 bytes some tools write) is skipped up to
// the next sync byte, as the CoCo's own tape routine does. A file whose
// name block is short or fails its checksum, a data block that fails its
// checksum, a block cut off by the end of the image, an unknown block type,
// an end-of-file block with data, a new name block before the end-of-file
// block, a file type above 3 or an ASCII flag other than 0x00 and 0xFF make
// that member unreadable (72); the walk goes on with the next name block,
// so the other files stay readable.
//
//   ListCassette(bytes, place)      the members in tape order with where
//                                   their data starts, problems placed by
//                                   `place`; 72 for an image over 16 MiB,
//                                   with more than 1000 files, or with no
//                                   file and no leader byte and sync byte
//                                   anywhere (no tape at all)
//   OpenCassetteMember(bytes, l, i) a reader of member i: it walks the
//                                   blocks again, one at a time, checking
//                                   each as it goes (72 at a fault, or when
//                                   the bytes differ in count from the
//                                   listing); 72 for a member that is not
//                                   readable, 5 for i out of range
//   BlockChecksum(type, data)       the sum of type, length and data, mod 256
// Nothing here writes to the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/images/image_bytes.h"
#include "services/files/images/image_member.h"

namespace coco {

constexpr unsigned char kLeaderByte = 0x55;
constexpr unsigned char kSyncByte = 0x3C;
constexpr unsigned char kNameBlock = 0x00;
constexpr unsigned char kDataBlock = 0x01;
constexpr unsigned char kEndOfFileBlock = 0xFF;
constexpr std::size_t kNameBlockLength = 15;
constexpr std::uint64_t kLargestCassetteImage = 16 * 1024 * 1024;
constexpr std::size_t kMostCassetteMembers = 1000;

// Where an offset of the tape lies, as problem texts say it: " at byte N".
using PlaceText = std::function<std::string(std::uint64_t)>;
std::string ByteOffsetText(std::uint64_t offset);

struct CassetteListing {
  std::vector<ImageMember> members;
  std::vector<std::uint64_t> data_starts;  // the offset after each name block
  PlaceText place = ByteOffsetText;
};

CassetteListing ListCassette(const ImageBytes& bytes, PlaceText place = ByteOffsetText);
std::unique_ptr<MemberReader> OpenCassetteMember(std::shared_ptr<const ImageBytes> bytes,
                                                 const CassetteListing& listing, std::size_t index);
unsigned char BlockChecksum(unsigned char type, std::string_view data);

}  // namespace coco
