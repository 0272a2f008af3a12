// Disk and cassette images for tests, built from the layouts alone.
//
// DiskImageWriter makes a Disk BASIC disk of 35 tracks (or 40, 80 ...): a
// granule table of free granules (2 a track but track 17) and a directory
// of end marks, then files in the lowest free granules from granule 33 on (so that a file of two
// granules spans the skip over track 17), or in granules the test names. Bytes() gives the image,
// one-sided or with side 1 interleaved track by track (side 1 holds 0xE5, so a read of the wrong
// side shows), after a header of the test's choice. The raw setters damage an image the way tests
// need.
//
// CassetteImageWriter makes a tape as the CoCo writes one: for each file a
// leader, the name block, a leader, the data blocks of up to 255 bytes and
// the end-of-file block, every block the sync byte, type, length, data,
// checksum and a trailing leader byte. Blocks() tells where each block
// starts, so a test can damage one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace coco::testing {

struct DiskFile {
  std::string name;       // up to 8 bytes, blank-padded
  std::string extension;  // up to 3 bytes, blank-padded
  unsigned char type = 0;
  bool ascii = false;
  std::string bytes;
};

class DiskImageWriter {
 public:
  explicit DiskImageWriter(int tracks = 35);

  // Adds a file in free granules; returns its directory entry number.
  int Add(const DiskFile& file);
  // Adds a file in exactly these granules, in this order.
  int Add(const DiskFile& file, const std::vector<int>& granules);
  // Marks the entry deleted (first byte 0x00) and frees its granules.
  void Delete(int entry);

  std::vector<int> GranulesOf(int entry) const;
  int granules() const { return granules_count_; }
  void SetGranuleByte(int granule, unsigned char value);
  void SetEntryByte(int entry, int offset, unsigned char value);
  // The byte at `offset` of side 0's track `track`, sector `sector`.
  void SetSectorByte(int track, int sector, int offset, unsigned char value);

  // The image after `header`; `sides` 2 interleaves side 1's tracks.
  std::string Bytes(const std::string& header = "", int sides = 1) const;

 private:
  std::size_t Offset(int track, int sector) const;
  std::vector<int> FreeGranules(std::size_t count) const;

  int tracks_;
  int granules_count_;
  std::string side0_;
  std::vector<std::vector<int>> granules_;  // per entry
};

// The sectors a file of `size` bytes uses, its granules, the sectors used
// in its last granule and the bytes used in its last sector.
struct DiskAllocation {
  std::size_t sectors;
  std::size_t granules;
  int sectors_in_last;
  int bytes_in_last_sector;
};
DiskAllocation AllocationOf(std::size_t size);

struct TapeFile {
  std::string name;  // up to 8 bytes, blank-padded
  unsigned char type = 0;
  bool ascii = false;
  std::string bytes;
  std::uint16_t load_address = 0;
  std::uint16_t exec_address = 0;
};

class CassetteImageWriter {
 public:
  // A whole file; `between_blocks` leader bytes before each data block.
  void File(const TapeFile& file, int between_blocks = 1);
  void Leader(int count);
  void Block(unsigned char type, const std::string& data);
  // A name block of these 15 bytes' worth of fields.
  void NameBlock(const TapeFile& file);
  void Raw(const std::string& bytes);

  const std::string& Bytes() const { return bytes_; }
  // The offset of each block's sync byte, in writing order.
  const std::vector<std::size_t>& Blocks() const { return blocks_; }

 private:
  std::string bytes_;
  std::vector<std::size_t> blocks_;
};

}  // namespace coco::testing
