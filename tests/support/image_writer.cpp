// Disk and cassette images built for tests from the layouts.
#include "tests/support/image_writer.h"

#include <algorithm>
#include <stdexcept>

namespace coco::testing {
namespace {

// Builds disk and tape images in memory as byte strings. A disk starts filled with 0xFF, which
// also marks each granule free; adding a file copies its sectors, chains its granules in the table
// on track 17 and fills the next directory entry. Side 1 exists only as filler made when the image
// is read out. A tape is purely appended to, so the order of calls is the order on the tape, and
// each block's start is noted as it is written.
constexpr std::size_t kSector = 256;
constexpr int kSectorsPerTrack = 18;
constexpr std::size_t kTrack = kSector * kSectorsPerTrack;
constexpr int kDirectoryTrack = 17;
constexpr int kTableSector = 2;
constexpr int kFirstDirectorySector = 3;
constexpr int kEntriesPerSector = 8;
constexpr int kEntrySize = 32;
constexpr int kDirectoryEntries = 72;
// Table values from 0xC0 up mark a file's last granule, so granule numbers must stay below that.
constexpr int kMostGranules = 0xC0;
constexpr int kSectorsPerGranule = 9;
constexpr int kFirstGranuleUsed = 33;
constexpr char kFormatted = '\xFF';
constexpr char kOtherSide = '\xE5';
constexpr unsigned char kFree = 0xFF;
constexpr unsigned char kLastMark = 0xC0;

constexpr std::size_t kTapeLeader = 128;
constexpr std::size_t kBlockData = 255;

// Two granules share a track, and those from 34 on skip the directory track: 33 lies on track 16,
// 34 on track 18.
int TrackOf(int granule) {
  return granule / 2 + (granule >= 2 * kDirectoryTrack ? 1 : 0);
}
int FirstSectorOf(int granule) {
  return granule % 2 == 0 ? 1 : 1 + kSectorsPerGranule;
}

// Longer text is cut to `length`, so fixed-width fields never shift.
std::string Padded(const std::string& text, std::size_t length) {
  std::string padded = text.substr(0, length);
  padded.resize(length, ' ');
  return padded;
}

// High byte first.
std::string Word(std::uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

}  // namespace

DiskAllocation AllocationOf(std::size_t size) {
  DiskAllocation allocation{};
  allocation.sectors = (size + kSector - 1) / kSector;
  // An empty file still takes one granule, with 0 sectors and 0 bytes used in it. 2304 bytes fill
  // one granule exactly (9 sectors, 256 bytes in the last); 2305 need two, with 1 sector and 1
  // byte in the last.
  allocation.granules =
      std::max<std::size_t>(1, (allocation.sectors + kSectorsPerGranule - 1) / kSectorsPerGranule);
  allocation.sectors_in_last =
      static_cast<int>(allocation.sectors - kSectorsPerGranule * (allocation.granules - 1));
  allocation.bytes_in_last_sector =
      size == 0 ? 0 : static_cast<int>(size - kSector * (allocation.sectors - 1));
  return allocation;
}

DiskImageWriter::DiskImageWriter(int tracks)
    : tracks_(tracks),
      granules_count_(std::min(2 * (tracks - 1), kMostGranules)),
      side0_(static_cast<std::size_t>(tracks) * kTrack, kFormatted) {
  // Table bytes past the last granule become 0, so they don't read as free: with 35 tracks, 68
  // entries stay 0xFF and 188 are cleared. An image too short to have track 17 has no table to
  // prepare.
  if (tracks > kDirectoryTrack) {
    const std::size_t table = Offset(kDirectoryTrack, kTableSector);
    std::fill_n(side0_.begin() + static_cast<long>(table + granules_count_),
                kSector - granules_count_, '\0');
  }
}

// Tracks count from 0 but sectors from 1.
std::size_t DiskImageWriter::Offset(int track, int sector) const {
  return static_cast<std::size_t>(track) * kTrack + static_cast<std::size_t>(sector - 1) * kSector;
}

std::vector<int> DiskImageWriter::FreeGranules(std::size_t count) const {
  std::vector<int> free;
  const std::size_t table = Offset(kDirectoryTrack, kTableSector);
  for (int i = 0; i < granules_count_ && free.size() < count; ++i) {
    // The search wraps round: on 35 tracks it goes 33 to 67, then 0 to 32.
    const int granule = (kFirstGranuleUsed + i) % granules_count_;
    if (static_cast<unsigned char>(side0_[table + granule]) == kFree) free.push_back(granule);
  }
  if (free.size() < count) throw std::runtime_error("disk full");
  return free;
}

int DiskImageWriter::Add(const DiskFile& file) {
  return Add(file, FreeGranules(AllocationOf(file.bytes.size()).granules));
}

// The granules are used as given, without checking that they are free; only their number must
// match the file's size.
int DiskImageWriter::Add(const DiskFile& file, const std::vector<int>& granules) {
  const DiskAllocation allocation = AllocationOf(file.bytes.size());
  if (granules.size() != allocation.granules) throw std::runtime_error("wrong granule count");
  // Deleted entries keep their place in granules_, so entry numbers are not reused and deletions
  // don't make room for more than 72 additions.
  const int entry = static_cast<int>(granules_.size());
  if (entry == kDirectoryEntries) throw std::runtime_error("directory full");
  for (std::size_t k = 0; k < allocation.sectors; ++k) {
    const int granule = granules[k / kSectorsPerGranule];
    const int sector = FirstSectorOf(granule) + static_cast<int>(k % kSectorsPerGranule);
    // The final piece may be short; the rest of its sector keeps its earlier bytes.
    const std::string piece = file.bytes.substr(k * kSector, kSector);
    std::copy(piece.begin(), piece.end(),
              side0_.begin() + static_cast<long>(Offset(TrackOf(granule), sector)));
  }
  for (std::size_t i = 0; i < granules.size(); ++i) {
    const bool last = i + 1 == granules.size();
    // Each granule's byte names the next one, and the last holds 0xC0 plus its sectors used. For
    // 2305 bytes in granules 33 and 34, byte 33 becomes 34 and byte 34 becomes 0xC1.
    SetGranuleByte(granules[i], last ? kLastMark | allocation.sectors_in_last : granules[i + 1]);
  }
  const std::string fields = Padded(file.name, 8) + Padded(file.extension, 3) +
                             static_cast<char>(file.type) + (file.ascii ? '\xFF' : '\0') +
                             static_cast<char>(granules.front()) +
                             Word(static_cast<std::uint16_t>(allocation.bytes_in_last_sector));
  for (std::size_t i = 0; i < fields.size(); ++i)
    SetEntryByte(entry, static_cast<int>(i), static_cast<unsigned char>(fields[i]));
  // The fields take 16 bytes; the other 16 are cleared, as a fresh directory holds 0xFF.
  for (int i = static_cast<int>(fields.size()); i < kEntrySize; ++i) SetEntryByte(entry, i, 0);
  granules_.push_back(granules);
  return entry;
}

// The file's data stays in its sectors, and GranulesOf still answers for the entry.
void DiskImageWriter::Delete(int entry) {
  SetEntryByte(entry, 0, 0x00);
  for (int granule : granules_.at(entry)) SetGranuleByte(granule, kFree);
}

std::vector<int> DiskImageWriter::GranulesOf(int entry) const {
  return granules_.at(entry);
}

void DiskImageWriter::SetGranuleByte(int granule, unsigned char value) {
  side0_.at(Offset(kDirectoryTrack, kTableSector) + granule) = static_cast<char>(value);
}

// Eight entries fit a sector, so entry 9 starts at byte 32 of sector 4.
void DiskImageWriter::SetEntryByte(int entry, int offset, unsigned char value) {
  const int sector = kFirstDirectorySector + entry / kEntriesPerSector;
  side0_.at(Offset(kDirectoryTrack, sector) + (entry % kEntriesPerSector) * kEntrySize + offset) =
      static_cast<char>(value);
}

void DiskImageWriter::SetSectorByte(int track, int sector, int offset, unsigned char value) {
  side0_.at(Offset(track, sector) + offset) = static_cast<char>(value);
}

std::string DiskImageWriter::Bytes(const std::string& header, int sides) const {
  std::string image = header;
  for (int track = 0; track < tracks_; ++track) {
    image += side0_.substr(Offset(track, 1), kTrack);
    if (sides == 2) image += std::string(kTrack, kOtherSide);
  }
  return image;
}

void CassetteImageWriter::Leader(int count) {
  bytes_.append(static_cast<std::size_t>(count), '\x55');
}

void CassetteImageWriter::Block(unsigned char type, const std::string& data) {
  if (data.size() > kBlockData) throw std::runtime_error("block too long");
  // Noted before the sync byte goes in, so the offset points at it.
  blocks_.push_back(bytes_.size());
  // The checksum covers type, length and data modulo 256, but neither the sync byte nor the
  // trailing leader byte. An empty 0xFF block therefore has checksum 0xFF.
  unsigned sum = type + static_cast<unsigned>(data.size());
  for (char byte : data) sum += static_cast<unsigned char>(byte);
  bytes_ += '\x3C';
  bytes_ += static_cast<char>(type);
  bytes_ += static_cast<char>(data.size());
  bytes_ += data;
  bytes_ += static_cast<char>(sum & 0xFF);
  bytes_ += '\x55';
}

void CassetteImageWriter::NameBlock(const TapeFile& file) {
  const std::string gap_flag(1, '\0');
  // The execution address comes before the load address.
  Block(0x00, Padded(file.name, 8) + static_cast<char>(file.type) + (file.ascii ? '\xFF' : '\0') +
                  gap_flag + Word(file.exec_address) + Word(file.load_address));
}

void CassetteImageWriter::File(const TapeFile& file, int between_blocks) {
  Leader(kTapeLeader);
  NameBlock(file);
  Leader(kTapeLeader);
  // 300 bytes make blocks of 255 and 45; an empty file gets no data block, just the name and end
  // blocks.
  for (std::size_t at = 0; at < file.bytes.size(); at += kBlockData) {
    Leader(between_blocks);
    Block(0x01, file.bytes.substr(at, kBlockData));
  }
  Leader(between_blocks);
  Block(0xFF, "");
}

// Bytes added here get no entry in blocks_, even if they form a block.
void CassetteImageWriter::Raw(const std::string& bytes) {
  bytes_ += bytes;
}

}  // namespace coco::testing
