// The companion program's commands (docs/companion-protocol.md): after its
// request byte 0xA5 at the DLOAD speed, the rest of the command packet, then
// the block phase at 57,600 baud with two stop bits, and the line back at
// the DLOAD speed when the command ends, the CoCo gives up or 2 seconds
// pass without a frame.
//
// How this works: the whole answer is planned before the rate changes. A
// load reads the file (bounded by the largest CoCo memory) and makes block 0
// (the kind and segment table, or a message) and the data blocks; a list
// makes its page from the catalogue; a save checks what it can and takes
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
//   LoadPlan(file, ml)          block 0 and the data blocks of a program
//                               file (the Disk BASIC form, or machine code
//                               when `ml`); a message block 0 when it is
//                               no program the CoCo could take
//   MessageBlock(text)          block 0 of kind 0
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

struct CompanionLoad {
  Text block0;               // 256 bytes
  std::vector<Text> blocks;  // blocks 1, 2, ...
  long bytes = 0;            // the program's bytes, for the screen
  // When block 0 is a message instead: the log's reason and the message.
  Text refusal;
  Text message;
  bool refused() const { return !refusal.empty(); }
};
CompanionLoad LoadPlan(const Text& file, bool machine_code);
Text MessageBlock(const Text& text);

}  // namespace coco
