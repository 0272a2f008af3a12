// What the image readers share: the kinds of image, one listed member, and
// the reader of a member's bytes.
//
// How this works: a reader lists an image once into ImageMembers, each under
// its own CoCo name (NAME.EXT from a disk directory, NAME from a cassette
// header) with the trailing blanks cut and every other byte kept, its CoCo
// file type and ASCII flag, and its size as stored in the image. A member
// whose place in the image makes no sense (a broken chain, a bad block, an
// entry that no CoCo wrote) is still listed, with error 72 and what is wrong,
// so that a request for it gets an answer; it is never opened. Opening a
// readable member gives a MemberReader that reads its bytes sector by sector
// or block by block and raises 72 the moment the image cannot give them, so
// a member is never handed out shorter or other than listed.
//
//   ImageMember::readable()   error == 0
//   MemberReader::Read(n)     up to n of the member's next bytes, "" after
//                             the last; 72 when the image cannot give them
//   MemberReader::size()      the listed size
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace coco {

enum class ImageKind { kNone, kDisk, kCassette };

// The CoCo's file types, as Disk BASIC and the cassette header number them.
enum CocoFileType : unsigned char {
  kBasicFile = 0,
  kDataFile = 1,
  kMachineCodeFile = 2,
  kTextFile = 3,  // editor source, on disk
};

// The two values of the ASCII flag.
constexpr unsigned char kBinaryFlag = 0x00;
constexpr unsigned char kAsciiFlag = 0xFF;

struct ImageMember {
  std::string name;             // NAME.EXT or NAME, trailing blanks cut
  unsigned char file_type = 0;  // CocoFileType
  bool ascii = false;           // ASCII flag 0xFF
  std::uint32_t size = 0;       // bytes as stored; 0 when not readable
  bool needs_alias = false;     // repeated, empty, or no usable DOS name
  int error = 0;                // 0, or 72 when the member cannot be read
  std::string problem;          // what is wrong, for a hint; "" when readable
  // The cassette header's addresses; 0 for disk members.
  std::uint16_t load_address = 0;
  std::uint16_t exec_address = 0;

  bool readable() const { return error == 0; }
};

class MemberReader {
 public:
  virtual ~MemberReader() = default;
  virtual std::string Read(std::size_t count) = 0;
  virtual std::uint32_t size() const = 0;
};

}  // namespace coco
