// The assembler: every opcode's disassembly assembles back to its bytes; a
// table of source lines with the bytes they must give (labels, forward
// references, directives, forced sizes); errors naming the line; the
// segment file; and an assembled program run on the CPU.
#include <gtest/gtest.h>

#include "m6809/assembler.h"
#include "m6809/cpu.h"
#include "m6809/disassembler.h"
#include "m6809/opcodes.h"
#include "tests/m6809/ram_bus.h"

namespace {

using m6809_test::Bytes;

// Checks the assembler against the disassembler, against tables of bytes and error messages, and
// through the CPU. Source text goes to Assemble, which returns segments, listing, symbols and exec
// address, or throws AssemblyError. The byte checks join the segments in order and drop their
// addresses, so addresses are checked separately through the listing text, the symbols and exec.
// Two tests share one sample program, first for its listing and then for its run.
std::vector<std::uint8_t> AllBytes(const m6809::Assembly& assembly) {
  std::vector<std::uint8_t> bytes;
  for (const auto& segment : assembly.listing.segments) {
    bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
  }
  return bytes;
}

// For every defined opcode, with every defined indexed postbyte and sample
// operands, the disassembler's text assembled at the same address gives the
// same bytes again (PC-relative postbytes with register bits other than 00,
// which the chip ignores, come back as 00).
TEST(Assembler, DisassemblyAssemblesBackToTheSameBytes) {
  // Three bytes cover the longest operand, an indexed postbyte with a 16-bit offset. As a short
  // branch offset the first bytes 7F and 80 are the extremes, +127 and -128: from $3F02 to $3F81
  // and to $3E82.
  const std::vector<std::vector<std::uint8_t>> operands = {{0x00, 0x00, 0x00},
                                                           {0x7F, 0x12, 0x34},
                                                           {0x80, 0xFF, 0xFE},
                                                           {0x96, 0xC0, 0x01},
                                                           {0x8B, 0x00, 0x10}};
  int checked = 0;
  for (int page : {0x00, 0x10, 0x11}) {
    for (int byte = 0; byte < 256; ++byte) {
      const m6809::Opcode& entry =
          m6809::Lookup(static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(byte));
      if (entry.mode == m6809::Mode::kUndefined) continue;
      std::vector<std::vector<std::uint8_t>> tails = operands;
      if (entry.mode == m6809::Mode::kIndexed) {
        tails.clear();
        // The postbyte takes the place of each sample's first byte. For example $AC gives $8C
        // under the mask $8E and $20 under $60, so it is left out, while $8C itself stays.
        for (int post = 0; post < 256; ++post) {
          // PC-relative ignores the register bits; only the 00 form is written.
          if ((post & 0x8E) == 0x8C && (post & 0x60) != 0) continue;
          for (const auto& operand : operands) {
            tails.push_back({static_cast<std::uint8_t>(post), operand[1], operand[2]});
          }
        }
      }
      for (const auto& tail : tails) {
        std::vector<std::uint8_t> code;
        if (page != 0) code.push_back(static_cast<std::uint8_t>(page));
        code.push_back(static_cast<std::uint8_t>(byte));
        code.insert(code.end(), tail.begin(), tail.end());
        // Bytes past the end of the code read as 0. The subtraction is unsigned, so an address
        // below $3F00 becomes a huge index and fails the same bound.
        const auto shown = m6809::Disassemble(
            [&](std::uint16_t a) { return a - 0x3F00u < code.size() ? code[a - 0x3F00u] : 0; },
            0x3F00);
        if (!shown.defined) continue;
        // Branch text holds an absolute target, so the offset comes back the same only if the
        // source is placed at the address used for disassembly.
        const std::string source = " ORG $3F00\n " + shown.text + "\n";
        const m6809::Assembly assembly = m6809::Assemble(source);
        // The tail has three bytes whatever the opcode, so the reported length decides what
        // counts: NOP with tail 00 00 00 is compared as 12 alone.
        const std::vector<std::uint8_t> expected(code.begin(), code.begin() + shown.length);
        ASSERT_EQ(AllBytes(assembly), expected) << shown.text;
        ASSERT_EQ(assembly.listing.lines.at(0).instruction, shown.text);
        ++checked;
      }
    }
  }
  // Keeps the test from passing when a lookup or filter skips nearly everything.
  EXPECT_GT(checked, 6000);
}

struct Row {
  const char* source;  // assembled at $3F00 after the symbols below
  const char* bytes;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.source;
}

// ZERO works out to 10-10 = 0, and ZERO,X must still be coded with an offset, A6 00, not as the
// plain ,X form A6 84. None of these lines gives bytes, so a row lists only its own.
constexpr const char* kPrelude =
    "PORT   EQU $FF20\n"
    "COUNT  EQU 10\n"
    "ZERO   EQU COUNT-10\n"
    "       ORG $3F00\n";

// A known offset takes the shortest form: 15 and -16 fit in 5 bits, 16 takes a byte, -129 takes
// two. $FFF0 counts as -16, hence postbyte $10. Branch offsets count from the next instruction:
// LBEQ * is four bytes long, so it holds -4, FF FC.
constexpr Row kRows[] = {
    {" LDA #COUNT", "86 0A"},
    {" LDA #-1", "86 FF"},
    {" LDA #'A", "86 41"},
    {" LDA #'A'+1", "86 42"},
    {" LDA #%1010", "86 0A"},
    {" LDX #PORT+2", "8E FF 22"},
    {" LDD #-2", "CC FF FE"},
    {" STA PORT", "B7 FF 20"},
    {" STA >$0010", "B7 00 10"},
    {" STA $0010", "B7 00 10"},
    {" STA <$10", "97 10"},
    {" SETDP $FF\n LDA PORT+2", "96 22"},
    {" SETDP $FF\n LDA <PORT+2", "96 22"},
    {" SETDP $FF\n LDA >PORT+2", "B6 FF 22"},
    {" SETDP $FF\n LDA $3F00", "B6 3F 00"},
    {" SETDP $FF\n LDA LATER\nLATER EQU $FF22", "B6 FF 22"},  // not known yet: extended
    {" LDA ,X", "A6 84"},
    {" LDA 0,X", "A6 00"},
    {" LDA ZERO,X", "A6 00"},
    {" LDA 15,Y", "A6 2F"},
    {" LDA -16,U", "A6 50"},
    {" LDA 16,S", "A6 E8 10"},
    {" LDA <1,X", "A6 88 01"},
    {" LDA >1,X", "A6 89 00 01"},
    {" LDA -129,X", "A6 89 FF 7F"},
    {"BACK EQU -3\n LDA BACK,Y", "A6 3D"},  // a negative EQU: still 5 bits
    {" LDA $FFF0,X", "A6 10"},
    {" LDA HERE,X\nHERE EQU 3", "A6 89 00 03"},  // a forward reference takes 16 bits
    {" LDA [1,X]", "A6 98 01"},
    {" LDA [,Y]", "A6 B4"},
    {" LDA [$1234]", "A6 9F 12 34"},
    {" LDA d,x", "A6 8B"},
    {" LDA ,s++", "A6 E1"},
    {" LDA [,--U]", "A6 D3"},
    {" LEAX 5,PCR", "30 8C 05"},
    {" LEAX >5,PCR", "30 8D 00 05"},
    {" LEAX [-2,PCR]", "30 9C FE"},
    {" LEAX 200,PCR", "30 8D 00 C8"},
    {"LOOP BRA LOOP", "20 FE"},
    {" BNE *+2", "26 00"},
    {" BHS NEXT\nNEXT NOP", "24 00 12"},
    {" BLO *", "25 FE"},
    {" LBRA *", "16 FF FD"},
    {" LBEQ *", "10 27 FF FC"},
    {" LBSR SUB\n NOP\nSUB RTS", "17 00 01 12 39"},
    {" BSR SUB\nSUB: RTS", "8D 00 39"},
    {" JSR [$A002]", "AD 9F A0 02"},
    {" LSLA", "48"},
    {" LSL ,X", "68 84"},
    {" PSHS D,X,PC", "34 96"},
    {" PULU CC,DP,S", "37 49"},
    {" PSHS", "34 00"},
    {" TFR X,Y", "1F 12"},
    {" EXG a,dp", "1E 8B"},
    {" ANDCC #$AF", "1C AF"},
    {" CWAI #$EF", "3C EF"},
    {" SWI2", "10 3F"},
    {" CMPU #$1234", "11 83 12 34"},
    {" FCB 1,$FF,-1,'A,COUNT", "01 FF FF 41 0A"},
    {" FDB $1234,PORT,-1", "12 34 FF 20 FF FF"},
    {" FCC \"HI; THERE\" ; a comment", "48 49 3B 20 54 48 45 52 45"},
    {" FCC /A\"B/", "41 22 42"},
    {" RMB 2\n FCB *-$3F00", "02"},
    {"START NOP\n FDB START", "12 3F 00"},
    {" NOP ; comment\n* a full-line comment\n NOP", "12 12"},
    {" NOP\n END\n NOP", "12"},
};

class SourceLine : public testing::TestWithParam<Row> {};

TEST_P(SourceLine, GivesItsBytes) {
  const Row& row = GetParam();
  // The prelude goes first because a symbol must be known where the row uses it to get a short
  // form. Rows carry no final newline, so it is added here.
  const m6809::Assembly assembly = m6809::Assemble(std::string(kPrelude) + row.source + "\n");
  EXPECT_EQ(AllBytes(assembly), Bytes(row.bytes));
  EXPECT_EQ(m6809::CheckDisassembly(assembly.listing), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, SourceLine, testing::ValuesIn(kRows));

TEST(Assembler, ErrorsNameTheLine) {
  struct Case {
    const char* source;
    // Counted from 1 in the case's own source, as the prelude is not put in front of these.
    int line;
    const char* message;
  };
  // In the branch case FAR is at $3F02+200 = $3FCA, beyond the reach of +127. In the $FFFF case
  // the opcode still fits, but the operand would land on $10000.
  const Case cases[] = {
      {" NOP\n FOO", 2, "line 2: unknown mnemonic FOO"},
      {" ORG $3F00\n BRA FAR\n RMB 200\nFAR NOP", 2, "line 2: branch out of range"},
      {" LDA MISSING", 1, "line 1: undefined symbol MISSING"},
      {"X1 NOP\nX1 NOP", 2, "line 2: label X1 is defined twice"},
      {" LDA #256", 1, "line 1: the immediate value does not fit in a byte"},
      {" LDA [,X+]", 1, "line 1: no indirect form of ,R+ and ,-R"},
      {" LDA <$1234", 1, "line 1: the address is outside the direct page"},
      {" ORG LATER\nLATER NOP", 1, "line 1: ORG needs a value defined above it"},
      {" PSHS S", 1, "line 1: no register S in this register list"},
      {" TFR X,Q", 1, "line 1: no register Q for TFR or EXG"},
      {" NOP X", 1, "line 1: this instruction takes no operand"},
      {" LDA <200,X", 1, "line 1: the offset does not fit in 8 bits"},
      {" STA #1", 1, "line 1: this instruction has no immediate form"},
      {" ORG $FFFF\n LDA #1", 2, "line 2: the code runs past $FFFF"},
      {" FCC \"OPEN", 1, "line 1: FCC needs its text between two equal delimiters"},
  };
  for (const Case& c : cases) {
    try {
      m6809::Assemble(c.source);
      // Reached only when Assemble returns without throwing; it records a failure and lets the
      // remaining cases run.
      ADD_FAILURE() << "accepted " << c.source;
    } catch (const m6809::AssemblyError& error) {
      EXPECT_EQ(error.line_number, c.line) << c.source;
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// D holds the sum: ADDB adds to its low byte and ADCA #0 brings the carry into its high byte. ADCA
// must come before CMPX, which sets the carry anew. The loop ends when X reaches $2004.
constexpr const char* kSend =
    "; sums four bytes\n"
    "DATA   EQU $2000\n"
    "       ORG $1000\n"
    "START  LDX #DATA       ; the bytes\n"
    "       LDD #0\n"
    "LOOP   ADDB ,X+\n"
    "       ADCA #0\n"
    "       CMPX #DATA+4\n"
    "       BNE LOOP\n"
    "       STD RESULT\n"
    "       RTS\n"
    "RESULT RMB 2\n"
    "       END START\n";

TEST(Assembler, WritesAListingThatParsesAndChecks) {
  const m6809::Assembly assembly = m6809::Assemble(kSend);
  // Symbols are shown as values, labels move into the comments, and RMB has an address but no
  // bytes. The branch byte F7 is -9, from $100F back to $1006.
  EXPECT_EQ(assembly.listing_text,
            "; sums four bytes\n"
            "; DATA EQU $2000\n"
            "1000: 8E 20 00    LDX #$2000     ; START: the bytes\n"
            "1003: CC 00 00    LDD #$0000\n"
            "1006: EB 80       ADDB ,X+       ; LOOP\n"
            "1008: 89 00       ADCA #$00\n"
            "100A: 8C 20 04    CMPX #$2004\n"
            "100D: 26 F7       BNE $1006\n"
            "100F: FD 10 13    STD $1013\n"
            "1012: 39          RTS\n"
            "1013:             RMB 2          ; RESULT\n");
  EXPECT_EQ(assembly.exec, 0x1000);
  EXPECT_EQ(assembly.symbols.at("LOOP"), 0x1006);
  EXPECT_EQ(m6809::CheckDisassembly(assembly.listing), std::vector<std::string>{});
}

TEST(Assembler, AssembledProgramRunsOnTheCpu) {
  const m6809::Assembly assembly = m6809::Assemble(kSend);
  m6809_test::RamBus bus;
  for (const auto& segment : assembly.listing.segments) bus.Load(segment.address, segment.bytes);
  // The last byte forces a carry: 01+02+03 = 06, then 06+FF leaves 05 in B and ADCA makes A 01,
  // which gives $0105.
  bus.Load(0x2000, Bytes("01 02 03 FF"));
  bus.SetWord(0x7FFE, 0xDEAD);  // where the RTS goes
  m6809::Cpu cpu(bus);
  cpu.registers().pc = assembly.exec;
  // S points at the word stored above, so the final RTS pulls $DEAD into PC and ends the loop
  // before anything there is executed.
  cpu.registers().s = 0x7FFE;
  while (cpu.registers().pc != 0xDEAD) cpu.Step();
  EXPECT_EQ(bus.Word(assembly.symbols.at("RESULT")), 0x0105);
}

TEST(Assembler, MachineCodeFileHasEachSegmentAndTheExecAddress) {
  const m6809::Assembly assembly =
      m6809::Assemble(" ORG $3F00\nGO NOP\n RTS\n ORG $0600\n FCB 7\n END GO\n");
  // Each segment is 00, a two-byte length, a two-byte address and its data, in source order rather
  // than by address. The end is FF 00 00 and the exec address, here GO at $3F00.
  EXPECT_EQ(m6809::MachineCodeFile(assembly),
            Bytes("00 00 02 3F 00 12 39  00 00 01 06 00 07  FF 00 00 3F 00"));
  EXPECT_EQ(m6809::Assemble(" ORG $4000\n NOP\n").exec, 0x4000);  // the first byte by default
}

}  // namespace
