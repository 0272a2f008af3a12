// What a machine-code run prints, in the fixed forms scripts read.
//
//   OutcomeLine(outcome)     "run=back-in-basic cycles=123456 seconds=0.137955
//                            to-pc=12 from-pc=256 framing-errors=0
//                            behind-ms=0.4"
//   WireLine(outcome)        "fast-sent=30 fast-received=16390 corrupted=1
//                            dropped=0 delayed=0": the bytes each way at the
//                            fast rate and the faults the wire applied
//   RegistersLine(r, cycles) "A=4F B=00 X=1234 Y=0000 U=0000 S=7F36 DP=00
//                            CC=84 PC=B44A cycles=123456" (hex upper case,
//                            cycles decimal)
//   DumpLines(peek, a, n)    "3000: 01 02 ... 10", 16 bytes a line (the last
//                            line may be shorter), addresses wrapping at 64K
//   ParseDump(text)          "ADDRESS:LENGTH", hex address (0x or $ allowed),
//                            decimal or 0x/$ hex length 1-65536; throws
//                            std::invalid_argument
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "m6809/cpu.h"
#include "tools/cocosim/machine/machine.h"

namespace cocosim::machine {

struct DumpRange {
  std::uint16_t address = 0;
  std::uint32_t length = 0;
};

std::string OutcomeLine(const RunOutcome& outcome);
std::string WireLine(const RunOutcome& outcome);
std::string RegistersLine(const m6809::Registers& r, std::uint64_t cycles);
std::vector<std::string> DumpLines(const std::function<std::uint8_t(std::uint16_t)>& peek,
                                   const DumpRange& range);
DumpRange ParseDump(const std::string& text);
// A hex number, bare or with 0x or $, up to `high`; throws std::invalid_argument.
std::uint32_t ParseHex(const std::string& text, std::uint32_t high);

}  // namespace cocosim::machine
