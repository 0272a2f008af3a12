// A two-pass 6809 assembler driven by the opcode table in reverse: source
// text in, a listing (listing.h) and the bytes out.
//
// Source lines: [LABEL[:]] [MNEMONIC [OPERAND]] [; comment]. A label starts
// in the first column; a line starting with ';' or '*' is a comment.
// Mnemonics, registers and directives in either case; LSL, BHS and BLO (and
// their forms) as aliases of ASL, BCC and BCS.
//   ORG expr   EQU expr (with a label)   SETDP page   END [exec]
//   FCB expr,...   FDB expr,...   FCC "text" (or /text/)   RMB count
// Expressions: decimal, $hex, %binary, 'c, labels, * (this line's address),
// joined by + and - (and a leading -).
// Operands: #expr immediate; <expr direct (the low byte, or an address in
// the SETDP page), >expr extended; a bare address is direct only when SETDP
// names its page and it is known on the first pass, else extended. Indexed
// as the disassembler writes them: ,X  n,X  <n,X  >n,X  A,X B,X D,X  ,X+
// ,X++ ,-X ,--X  n,PCR <n,PCR >n,PCR  [..] indirect and [expr]; a bare
// offset takes the smallest form it fits (5 bits, 8, 16; 16 for a forward
// reference). The operand of PCR is the signed offset from the next
// instruction, as the disassembler prints it. Branches take the target
// address. PSH/PUL take a register list (D for A,B), TFR/EXG a pair.
//
// The listing's instruction column is the disassembly of the bytes made, so
// a listing always checks (CheckDisassembly); labels and source comments go
// into its comment column. An error names the line: "line 12: branch out of
// range".
//
//   Assemble(source)              the listing (as text and parsed), the
//                                 symbols, the exec address
//   MachineCodeFile(assembly)     the CoCo's segment form: per segment 0x00,
//                                 length, address, bytes; then 0xFF, 0, 0,
//                                 exec address
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "m6809/listing.h"

namespace m6809 {

class AssemblyError : public std::runtime_error {
 public:
  AssemblyError(int line_number, const std::string& what);
  int line_number;
};

struct Assembly {
  std::string listing_text;                      // source comments and EQUs as ';' lines
  Listing listing;                               // listing_text parsed
  std::map<std::string, std::uint16_t> symbols;  // upper case
  std::uint16_t exec = 0;                        // END's operand, else the first byte's address
};

Assembly Assemble(std::string_view source);

std::vector<std::uint8_t> MachineCodeFile(const Assembly& assembly);

}  // namespace m6809
