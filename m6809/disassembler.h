// The 6809 disassembler: one instruction at an address, as text, driven by
// the opcode table the CPU decodes from.
//
// Text form (also a listing's instruction column): upper-case mnemonic, one
// blank, operand. Hex as $XXXX / $XX; immediate #$XX / #$XXXX; direct <$XX;
// extended $XXXX; relative branches show the target address $XXXX; indexed
// ,X 5,X -3,U <100,Y >1000,S A,X D,S ,X+ ,X++ ,-X ,--X [,X] [<5,X]
// [>300,U] [$1234] <12,PCR [>-40,PCR]: constant offsets in decimal with their
// sign, the encoding shown (5-bit bare, 8-bit <, 16-bit >) so that an
// assembler gives back the same bytes; PC-relative shows the offset, not the
// target. Register lists in postbyte order (PSHS A,B,X,PC), TFR X,Y.
//
// Bytes that are no instruction (an undefined opcode, indexed postbyte or
// TFR/EXG register code) come out as data, "FCB $10,$01", with defined false
// and cycles 0.
//
//   Disassemble(peek, address)  the instruction at address; peek reads memory
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace m6809 {

struct Disassembly {
  std::string text;
  int length = 0;
  // Base + indexed extra + one per byte of PSH/PUL; a taken long conditional
  // branch adds 1 and a full-frame RTI 9 at run time.
  int cycles = 0;
  bool defined = true;
};

Disassembly Disassemble(const std::function<std::uint8_t(std::uint16_t)>& peek,
                        std::uint16_t address);

}  // namespace m6809
