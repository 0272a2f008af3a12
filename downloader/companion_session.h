// The companion program's commands (docs/companion-protocol.md): after its
// request byte 0xA5 at the DLOAD speed, the rest of the command packet, then
// the block phase at 57,600 baud with two stop bits, and the line back at
// the DLOAD speed when the command ends, the CoCo gives up or 2 seconds
// pass without a frame.
//
// How this works: the whole answer is planned before the rate changes, and
// block 0 tells the CoCo all it does: which way the segments go, where, and
// what it stores and prints after them. A load reads the file (bounded by
// the largest CoCo memory) and makes block 0 and the data blocks, every
// segment checked against the memory the packet states (TXTTAB, VARTAB and
// the stack), so that the CoCo checks nothing; a list makes its page from
// the catalogue; a command it does not take is answered with the usage; a
// save takes its length from the packet's pointers, checks what it can and takes
// the program's blocks as they come, writing NAME.BAS only when every byte
// is there and the image ends in two zero bytes (a file it replaces is kept
// in the served directory's hidden .pendrake-kept folder first,
// services/files/kept_copies.h); a save that wrote nothing says why on the
// CoCo, on row 17 and in the log. Loads and saves show the DLOAD transfer
// screen's rows: size, expected time, type, progress bar, start and end.
// The accept byte waits one frame at the DLOAD speed, so that it never
// starts before the CoCo listens. Frames with a wrong check are dropped:
// the CoCo asks again.
//
//   kCompanionRequest           the request byte
//   ServeCompanionCommand()     everything after that byte; false when
//                               the packet was no command (nothing shown)
//   CompanionCheck(n, bytes)    the 16-bit check: n plus the bytes' sum
//   CompanionAnswer(n, bytes)   lead-in, bytes, check, padding
//   LoadPlan(file, ml, memory)  block 0 and the data blocks of a program
//                               file (the Disk BASIC form, or machine code
//                               when `ml`) for a CoCo whose memory is as
//                               `memory` says; a message block 0 when it is
//                               no program that CoCo could take
//   MessageBlock(text)          block 0 of a message: F 0, no segments
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/text.h"

namespace coco {

constexpr unsigned char kCompanionRequest = 0xA5;
constexpr long kCompanionFastRate = 57600;     // a CoCo 1 or 2 at 0.89 MHz
constexpr long kCompanionFasterRate = 115200;  // a CoCo 3 at 1.79 MHz
constexpr long kCompanionBlockSize = 256;

bool ServeCompanionCommand();

std::uint16_t CompanionCheck(std::uint16_t block, const Text& bytes);
Text CompanionAnswer(std::uint16_t block, const Text& bytes);

// What the CoCo's packet says of its memory: BASIC's program start and
// end (TXTTAB, VARTAB) and its stack pointer, with the companion above it.
struct CocoMemory {
  unsigned txttab = 0;
  unsigned vartab = 0;
  unsigned stack = 0;
};

// Block 0's byte 0: what the CoCo does.
constexpr unsigned char kDoesSave = 0x80;       // put frames, then block FFFF's text
constexpr unsigned char kDoesStore = 0x01;      // then V stored at W, and OK
constexpr unsigned char kDoesRelink = 0x02;     // and the program relinked
constexpr unsigned char kDoesMorePages = 0x08;  // a key asks for the next page

struct CompanionLoad {
  Text block0;               // 256 bytes
  std::vector<Text> blocks;  // blocks 1, 2, ...
  long bytes = 0;            // the program's bytes, for the screen
  bool machine_code = false;
  // When block 0 is a message instead: the log's reason and the message.
  Text refusal;
  Text message;
  bool refused() const { return !refusal.empty(); }
};
CompanionLoad LoadPlan(const Text& file, bool machine_code, const CocoMemory& memory);
Text MessageBlock(const Text& text);

}  // namespace coco
