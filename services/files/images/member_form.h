// A member's bytes in the form that a host file of its kind holds, and what
// kind of file they are, which is what the CoCo is owed for it.
//
// How this works: Disk BASIC stores a file just as a host file holds it (a
// tokenized program with the marker 0xFF and its length in front, machine
// code in LOADM segments), so a disk member stays as it is. A tape stores
// less. A tokenized program has no marker and no length: they are added, the
// length being the program's byte count. Machine code is the raw bytes for
// its load address: they become one segment (0x00, the length, the load
// address, the bytes) and the end record (0xFF, 0x0000, the execution
// address), as the CoCo's ML loader takes them; code that is empty gets the
// end record only, since no loader need take a segment of no bytes. All
// numbers are 2 bytes big-endian. Machine code takes this form whatever its
// ASCII flag says, as the ML loader ignores the flag. Every other member
// (ASCII, data, text) is its bytes.
//
// Where the directory's file type and the bytes disagree, the bytes decide,
// as real disks hold machine code filed as type 0: a binary member (not
// tape machine code) whose bytes are LOADM segments, each of 1 byte or
// more, up to an end record that ends the member, is machine code; one
// that is a tokenized program (after 0xFF and the length on a disk; as a
// tape holds it) is BASIC; any other binary member of type 0 is data, which
// the CoCo cannot load. A program is lines of a non-zero link, a line
// number and text up to 0x00, up to a 0x0000 link or the end of the bytes.
// An ASCII member keeps its type, but is data when a byte follows a 0x00 in
// it, since ASCII goes out only up to its first 0x00 and the CoCo would get
// less than the member. Pure.
//
//   TapeProgramFile(program)        0xFF, length, program; 72 for a program
//                                   over 65535 bytes
//   MachineCodeFile(code, load, exec)  the segment and the end record; 72 for
//                                   code over 65535 bytes (no one segment
//                                   holds it) or running past address 0xFFFF
//   IsSegmentForm(bytes)            LOADM segments and the end record, as
//                                   above
//   IsProgramBody(bytes)            tokenized lines, as above
//   HostFormOfMember(kind, member, bytes)  the bytes in host form and the
//                                   file type and ASCII flag they are served
//                                   under; 72 as the two makers above
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/files/images/image_member.h"

namespace coco {

constexpr unsigned char kProgramFileMarker = 0xFF;
constexpr unsigned char kSegmentMark = 0x00;
constexpr unsigned char kEndRecordMark = 0xFF;
constexpr std::size_t kLargestSegment = 0xFFFF;

std::string TapeProgramFile(std::string_view program);
std::string MachineCodeFile(std::string_view code, std::uint16_t load_address,
                            std::uint16_t exec_address);
bool IsSegmentForm(std::string_view bytes);
bool IsProgramBody(std::string_view bytes);

struct HostForm {
  unsigned char file_type = kBasicFile;  // as served: CocoFileType
  bool ascii = false;
  std::string bytes;
};
HostForm HostFormOfMember(ImageKind kind, const ImageMember& member, std::string bytes);

}  // namespace coco
