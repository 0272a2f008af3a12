// A member's bytes in the form that a host file of its kind holds, which is
// what the CoCo is owed for it.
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
// (ASCII, data, text) is its bytes. Pure.
//
//   TapeProgramFile(program)        0xFF, length, program; 72 for a program
//                                   over 65535 bytes
//   MachineCodeFile(code, load, exec)  the segment and the end record; 72 for
//                                   code over 65535 bytes (no one segment
//                                   holds it) or running past address 0xFFFF
//   HostFormOfMember(kind, member, bytes)  the form above for the member's
//                                   kind, file type and ASCII flag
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
std::string HostFormOfMember(ImageKind kind, const ImageMember& member, std::string bytes);

}  // namespace coco
