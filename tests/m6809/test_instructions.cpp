// One instruction at a time: the registers, flags, memory and cycles after
// each, worked out by hand from the datasheet's definition of the
// instruction (not from the code). Each row runs its bytes at $1000 with
// S=$8000 and U=$7000; registers a row does not name after are unchanged, PC
// defaults to the next instruction. The row's text is also what the
// disassembler must print for its bytes.
#include <gtest/gtest.h>

#include "m6809/cpu.h"
#include "m6809/disassembler.h"
#include "tests/m6809/ram_bus.h"

namespace {

using m6809_test::Bytes;
using m6809_test::ParseNotes;
using m6809_test::RamBus;

// Drives a table of single instructions through two parameterized tests. One turns a row's before
// and after notes into register and memory values, sets up the CPU and RAM from the first, steps
// once, and compares the outcome with the second laid over the starting state. The other never
// runs the CPU: it disassembles the same bytes and compares text and length. Both build their own
// RAM for each row, so no row depends on another or on the order of the table.
struct Row {
  // Must match the disassembler's output character for character, including the < and > size marks
  // and the absolute target of a branch. It therefore depends on the load address: 20 FE reads as
  // BRA $1000 only because the code sits at $1000.
  const char* text;
  // Hex bytes of the whole instruction, with any page prefix and operands. Their count matters as
  // well as their values, since it gives both the default PC afterwards and the length the
  // disassembler must report.
  const char* bytes;
  // Notes of the form NAME=hex for a register and Maddress=hex for one byte of memory. A 16-bit
  // value in memory takes two notes, high byte first: M2000=30 M2001=00 is the pointer $3000. D
  // stands for A and B together, so D=1234 gives A=12 and B=34. A note for S or U replaces the
  // usual stack start, as the RTS row does with S=7FFE.
  const char* before;
  // A CC note gives the whole register, so flags that survive must be listed too. CLRB from CC=29
  // expects CC=24: H (20) is kept, N and C are cleared, Z (04) is set. For $7F+$01 the value 2A is
  // H from the carry out of bit 3, N from bit 7 and V from the signed overflow. Flags that end up
  // clear need CC=00, as in LEAX ,Y from CC=04; without a note the old value would be expected.
  const char* after;
  // The full count for this run, including indexed extras and whether a long branch is taken. LDA
  // ,X takes 4 and LDA [,X++] takes 10; LBEQ takes 5 untaken and 6 taken. PSHS A,B,X,PC moves
  // 1+1+2+2 = 6 bytes, so it takes 5+6 = 11.
  int cycles;
};

// CC bits: E80 F40 H20 I10 N08 Z04 V02 C01.
constexpr Row kRows[] = {
    // 8-bit arithmetic: H from bit 3, V two's complement, C carry/borrow.
    {"ADDA #$01", "8B 01", "A=7F", "A=80 CC=2A", 2},
    {"ADDA #$80", "8B 80", "A=80", "A=00 CC=07", 2},
    {"ADDA #$08", "8B 08", "A=19 CC=01", "A=21 CC=20", 2},
    {"ADCA #$0F", "89 0F", "A=00 CC=01", "A=10 CC=20", 2},
    {"ADCA #$FF", "89 FF", "A=01 CC=01", "A=01 CC=21", 2},
    {"SUBA #$01", "80 01", "A=00 CC=20", "A=FF CC=29", 2},
    {"SUBA #$01", "80 01", "A=80", "A=7F CC=02", 2},
    {"SBCA #$00", "82 00", "A=00 CC=01", "A=FF CC=09", 2},
    {"CMPA #$05", "81 05", "A=05 CC=0B", "CC=04", 2},
    {"CMPA #$06", "81 06", "A=05", "CC=09", 2},
    {"ADDB <$10", "DB 10", "B=F0 DP=20 M2010=20", "B=10 CC=01", 4},
    {"ADCB ,X", "E9 84", "B=7F X=2000 M2000=00 CC=01", "B=80 CC=2A", 4},
    {"SUBB $2000", "F0 20 00", "B=10 M2000=20", "B=F0 CC=09", 5},
    {"SBCB #$7F", "C2 7F", "B=80 CC=01", "B=00 CC=06", 2},
    {"CMPB ,X", "E1 84", "B=80 X=2000 M2000=01", "CC=02", 4},
    // Logic, loads and stores: N and Z from the result, V cleared, C kept.
    {"ANDA #$0F", "84 0F", "A=F5 CC=03", "A=05 CC=01", 2},
    {"ORA #$80", "8A 80", "A=01", "A=81 CC=08", 2},
    {"EORA #$FF", "88 FF", "A=FF CC=02", "A=00 CC=04", 2},
    {"BITA #$80", "85 80", "A=80 CC=03", "CC=09", 2},
    {"ANDB #$00", "C4 00", "B=FF", "B=00 CC=04", 2},
    {"ORB <$10", "DA 10", "B=01 DP=20 M2010=02", "B=03", 4},
    {"EORB $2000", "F8 20 00", "B=0F M2000=F0", "B=FF CC=08", 5},
    {"BITB #$01", "C5 01", "B=FE", "CC=04", 2},
    {"LDA #$80", "86 80", "CC=02", "A=80 CC=08", 2},
    {"LDB #$00", "C6 00", "B=55 CC=0B", "B=00 CC=05", 2},
    {"LDA <$22", "96 22", "DP=FF MFF22=01", "A=01", 4},
    {"LDA $FF22", "B6 FF 22", "MFF22=81", "A=81 CC=08", 5},
    {"STA <$10", "97 10", "A=00 DP=20 CC=0A", "M2010=00 CC=04", 4},
    {"STB $2000", "F7 20 00", "B=80", "M2000=80 CC=08", 5},
    {"LDD #$8000", "CC 80 00", "", "A=80 B=00 CC=08", 3},
    {"LDD ,X", "EC 84", "D=FFFF X=2000 CC=02", "D=0000 CC=04", 5},
    {"LDX #$0000", "8E 00 00", "X=1234", "X=0000 CC=04", 3},
    {"LDU $2000", "FE 20 00", "M2000=12 M2001=34", "U=1234", 6},
    {"LDY #$1234", "10 8E 12 34", "", "Y=1234", 4},
    {"LDY <$10", "10 9E 10", "DP=20 M2010=80 M2011=01", "Y=8001 CC=08", 6},
    {"LDS #$7F00", "10 CE 7F 00", "", "S=7F00", 4},
    {"STD >2,Y", "ED A9 00 02", "D=1234 Y=2000", "M2002=12 M2003=34", 9},
    {"STX <$10", "9F 10", "X=ABCD DP=20", "M2010=AB M2011=CD CC=08", 5},
    {"STU $2000", "FF 20 00", "U=0000", "M2000=00 M2001=00 CC=04", 6},
    {"STY ,X", "10 AF 84", "Y=0102 X=2000", "M2000=01 M2001=02", 6},
    {"STS $2000", "10 FF 20 00", "", "M2000=80 M2001=00 CC=08", 7},
    // 16-bit arithmetic and compares.
    {"ADDD #$0001", "C3 00 01", "D=7FFF", "D=8000 CC=0A", 4},
    {"ADDD <$10", "D3 10", "D=FFFF DP=20 M2010=00 M2011=01", "D=0000 CC=05", 6},
    {"SUBD #$0001", "83 00 01", "D=0000", "D=FFFF CC=09", 4},
    {"SUBD ,X", "A3 84", "D=8000 X=2000 M2000=00 M2001=01", "D=7FFF CC=02", 6},
    {"CMPX #$1000", "8C 10 00", "X=1000", "CC=04", 4},
    {"CMPX $2000", "BC 20 00", "X=1000 M2000=10 M2001=01", "CC=09", 7},
    {"CMPD #$0001", "10 83 00 01", "D=8000", "CC=02", 5},
    {"CMPD [,X]", "10 A3 94", "D=0005 X=2000 M2000=30 M2001=00 M3000=00 M3001=05", "CC=04", 10},
    {"CMPY #$2000", "10 8C 20 00", "Y=1000", "CC=09", 5},
    {"CMPU #$7000", "11 83 70 00", "", "CC=04", 5},
    {"CMPS <$10", "11 9C 10", "DP=20 M2010=80 M2011=00", "CC=04", 7},
    {"CMPS $2000", "11 BC 20 00", "M2000=7F M2001=FF", "CC=02", 8},
    // Inherent accumulator operations.
    {"NEGA", "40", "A=80", "A=80 CC=0B", 2},
    {"NEGA", "40", "A=00 CC=01", "A=00 CC=04", 2},
    {"NEGB", "50", "B=01", "B=FF CC=09", 2},
    {"COMA", "43", "A=55 CC=02", "A=AA CC=09", 2},
    {"COMB", "53", "B=FF", "B=00 CC=05", 2},
    {"LSRA", "44", "A=01 CC=08", "A=00 CC=05", 2},
    {"LSRB", "54", "B=80 CC=02", "B=40 CC=02", 2},
    {"ASRA", "47", "A=81", "A=C0 CC=09", 2},
    {"ASLA", "48", "A=40", "A=80 CC=0A", 2},
    {"ASLA", "48", "A=C0", "A=80 CC=09", 2},
    {"ROLA", "49", "A=80 CC=01", "A=01 CC=03", 2},
    {"ROLB", "59", "B=40", "B=80 CC=0A", 2},
    {"RORA", "46", "A=01 CC=01", "A=80 CC=09", 2},
    {"RORB", "56", "B=02", "B=01", 2},
    {"DECA", "4A", "A=80", "A=7F CC=02", 2},
    {"DECA", "4A", "A=00 CC=01", "A=FF CC=09", 2},
    {"DECB", "5A", "B=01 CC=02", "B=00 CC=04", 2},
    {"INCA", "4C", "A=7F", "A=80 CC=0A", 2},
    {"INCB", "5C", "B=FF CC=01", "B=00 CC=05", 2},
    {"TSTA", "4D", "A=00 CC=03", "CC=05", 2},
    {"TSTB", "5D", "B=80", "CC=08", 2},
    {"CLRA", "4F", "A=55 CC=0B", "A=00 CC=04", 2},
    {"CLRB", "5F", "B=55 CC=29", "B=00 CC=24", 2},
    // DAA: +6 for a low digit over 9 or H, +$60 for a high digit over 9, C, or
    // a high 9 with a low digit over 9; C set by the high correction or kept.
    {"DAA", "19", "A=11 CC=20", "A=17 CC=20", 2},
    {"DAA", "19", "A=9A", "A=00 CC=05", 2},
    {"DAA", "19", "A=B5", "A=15 CC=01", 2},
    {"DAA", "19", "A=23 CC=01", "A=83 CC=09", 2},
    {"DAA", "19", "A=45", "A=45", 2},
    // MUL: D = A * B unsigned; Z from D, C from bit 7 of the result's B.
    {"MUL", "3D", "A=0C B=64", "D=04B0 CC=01", 11},
    {"MUL", "3D", "A=00 B=55 CC=01", "D=0000 CC=04", 11},
    {"MUL", "3D", "A=FF B=FF", "D=FE01 CC=00", 11},
    // SEX: B's sign into A; N and Z from D.
    {"SEX", "1D", "A=12 B=80", "A=FF CC=08", 2},
    {"SEX", "1D", "A=12 B=00 CC=08", "A=00 CC=04", 2},
    {"SEX", "1D", "A=FF B=7F", "A=00", 2},
    // ABX: X plus B unsigned, no flags.
    {"ABX", "3A", "B=FF X=0001 CC=04", "X=0100", 3},
    // TFR/EXG: 8 to 16 bits gives $FF above the byte, 16 to 8 the low byte.
    {"TFR A,X", "1F 81", "A=12", "X=FF12", 6},
    {"TFR X,B", "1F 19", "X=1234", "B=34", 6},
    {"TFR A,B", "1F 89", "A=55", "B=55", 6},
    {"TFR A,CC", "1F 8A", "A=FF", "CC=FF", 6},
    {"TFR X,PC", "1F 15", "X=3000", "PC=3000", 6},
    {"TFR D,DP", "1F 0B", "D=1220", "DP=20", 6},
    {"EXG A,B", "1E 89", "A=01 B=02", "A=02 B=01", 8},
    {"EXG D,X", "1E 01", "D=1234 X=5678", "D=5678 X=1234", 8},
    {"EXG A,X", "1E 81", "A=12 X=3456", "A=56 X=FF12", 8},
    {"EXG X,Y", "1E 12", "X=1111 Y=2222", "X=2222 Y=1111", 8},
    {"EXG A,DP", "1E 8B", "A=20 DP=30", "A=30 DP=20", 8},
    // Memory read-modify-write.
    {"INC <$10", "0C 10", "DP=20 M2010=7F", "M2010=80 CC=0A", 6},
    {"NEG $2000", "70 20 00", "M2000=01", "M2000=FF CC=09", 7},
    {"COM ,X", "63 84", "X=2000 M2000=00", "M2000=FF CC=09", 6},
    {"DEC 5,X", "6A 05", "X=2000 M2005=01", "M2005=00 CC=04", 7},
    {"CLR -1,X", "6F 1F", "X=2001 M2000=44 CC=0B", "M2000=00 CC=04", 7},
    {"TST [,X]", "6D 94", "X=2000 M2000=30 M2001=00 M3000=80 CC=02", "CC=08", 9},
    {"LSR $2000", "74 20 00", "M2000=03", "M2000=01 CC=01", 7},
    {"ROR <$10", "06 10", "DP=20 M2010=00 CC=01", "M2010=80 CC=08", 6},
    {"ROL ,X+", "69 80", "X=2000 M2000=81", "X=2001 M2000=02 CC=03", 8},
    {"ASR ,--X", "67 83", "X=2002 M2000=80", "X=2000 M2000=C0 CC=08", 9},
    {"ASL >-1,U", "68 C9 FF FF", "U=2001 M2000=01", "M2000=02", 10},
    // Every indexed form, with its extra cycles on LDA's 4.
    {"LDA ,X", "A6 84", "X=2000 M2000=42", "A=42", 4},
    {"LDA 5,X", "A6 05", "X=2000 M2005=42", "A=42", 5},
    {"LDA -16,X", "A6 10", "X=2010 M2000=80", "A=80 CC=08", 5},
    {"LDA 0,Y", "A6 20", "Y=2000 M2000=01", "A=01", 5},
    {"LDA <100,Y", "A6 A8 64", "Y=2000 M2064=01", "A=01", 5},
    {"LDA <-128,U", "A6 C8 80", "U=2080 M2000=01", "A=01", 5},
    {"LDA >1000,S", "A6 E9 03 E8", "S=2000 M23E8=7F", "A=7F", 8},
    {"LDA >-3,X", "A6 89 FF FD", "X=2003 M2000=7F", "A=7F", 8},
    {"LDA A,X", "A6 86", "A=FF X=2001 M2000=33", "A=33", 5},
    {"LDA B,Y", "A6 A5", "B=10 Y=2000 M2010=44", "A=44", 5},
    {"LDA D,U", "A6 CB", "D=0100 U=1F00 M2000=55", "A=55", 8},
    {"LDA ,X+", "A6 80", "X=2000 M2000=66", "A=66 X=2001", 6},
    {"LDA ,X++", "A6 81", "X=2000 M2000=66", "A=66 X=2002", 7},
    {"LDA ,-X", "A6 82", "X=2001 M2000=77", "A=77 X=2000", 6},
    {"LDA ,--X", "A6 83", "X=2002 M2000=77", "A=77 X=2000", 7},
    {"LDB ,S+", "E6 E0", "S=2000 M2000=01", "B=01 S=2001", 6},
    {"LDA [,X]", "A6 94", "X=2000 M2000=30 M2001=00 M3000=99", "A=99 CC=08", 7},
    {"LDA [,X++]", "A6 91", "X=2000 M2000=30 M2001=00 M3000=01", "A=01 X=2002", 10},
    {"LDA [,--Y]", "A6 B3", "Y=2002 M2000=30 M2001=00 M3000=01", "A=01 Y=2000", 10},
    {"LDA [<5,X]", "A6 98 05", "X=2000 M2005=30 M2006=00 M3000=01", "A=01", 8},
    {"LDA [>300,U]", "A6 D9 01 2C", "U=2000 M212C=30 M212D=00 M3000=01", "A=01", 11},
    {"LDA [A,X]", "A6 96", "A=02 X=2000 M2002=30 M2003=00 M3000=01", "A=01", 8},
    {"LDA [B,X]", "A6 95", "B=02 X=2000 M2002=30 M2003=00 M3000=01", "A=01", 8},
    {"LDA [D,X]", "A6 9B", "D=0002 X=2000 M2002=30 M2003=00 M3000=01", "A=01", 11},
    {"LDA [$2000]", "A6 9F 20 00", "M2000=30 M2001=00 M3000=01", "A=01", 9},
    {"LDA <16,PCR", "A6 8C 10", "M1013=5A", "A=5A", 5},
    {"LDA >32,PCR", "A6 8D 00 20", "M1024=5A", "A=5A", 9},
    {"LDA [<-3,PCR]", "A6 9C FD", "MA69C=5A", "A=5A", 8},
    {"LDA [>-4,PCR]", "A6 9D FF FC", "MA69D=12", "A=12", 12},
    {"LDX [$2000]", "AE 9F 20 00", "M2000=30 M2001=00 M3000=80 M3001=01", "X=8001 CC=08", 10},
    {"STA ,X+", "A7 80", "A=AB X=2000", "M2000=AB X=2001 CC=08", 6},
    // LEA: Z only for X and Y, no flags for S and U.
    {"LEAX 1,X", "30 01", "X=FFFF", "X=0000 CC=04", 5},
    {"LEAY -1,Y", "31 3F", "Y=0001", "Y=0000 CC=04", 5},
    {"LEAX ,Y", "30 A4", "Y=8000 CC=04", "X=8000 CC=00", 4},
    {"LEAS -2,S", "32 7E", "CC=04", "S=7FFE", 5},
    {"LEAU >-1000,U", "33 C9 FC 18", "", "U=6C18", 8},
    {"LEAX [,X]", "30 94", "X=2000 M2000=00 M2001=00", "X=0000 CC=04", 7},
    // Branches: 3 cycles taken or not; long 5 untaken, 6 taken; LBRA 5.
    {"BRA $1000", "20 FE", "", "PC=1000", 3},
    {"BRN $1012", "21 10", "", "", 3},
    {"BEQ $1012", "27 10", "CC=04", "PC=1012", 3},
    {"BEQ $1012", "27 10", "", "", 3},
    {"BNE $0FF2", "26 F0", "", "PC=0FF2", 3},
    {"BHI $1012", "22 10", "", "PC=1012", 3},
    {"BHI $1012", "22 10", "CC=01", "", 3},
    {"BLS $1012", "23 10", "CC=04", "PC=1012", 3},
    {"BCC $1012", "24 10", "CC=01", "", 3},
    {"BCS $1012", "25 10", "CC=01", "PC=1012", 3},
    {"BVC $1012", "28 10", "CC=02", "", 3},
    {"BVS $1012", "29 10", "CC=02", "PC=1012", 3},
    {"BPL $1012", "2A 10", "CC=08", "", 3},
    {"BMI $1012", "2B 10", "CC=08", "PC=1012", 3},
    {"BGE $1012", "2C 10", "CC=0A", "PC=1012", 3},
    {"BGE $1012", "2C 10", "CC=08", "", 3},
    {"BLT $1012", "2D 10", "CC=02", "PC=1012", 3},
    {"BGT $1012", "2E 10", "CC=0A", "PC=1012", 3},
    {"BGT $1012", "2E 10", "CC=0E", "", 3},
    {"BLE $1012", "2F 10", "CC=04", "PC=1012", 3},
    {"BLE $1012", "2F 10", "CC=00", "", 3},
    {"LBRA $1103", "16 01 00", "", "PC=1103", 5},
    {"LBRN $1104", "10 21 01 00", "", "", 5},
    {"LBEQ $1104", "10 27 01 00", "CC=04", "PC=1104", 6},
    {"LBEQ $1104", "10 27 01 00", "", "", 5},
    {"LBNE $0F04", "10 26 FF 00", "", "PC=0F04", 6},
    {"LBLT $1104", "10 2D 01 00", "CC=08", "PC=1104", 6},
    // Subroutines and jumps.
    {"BSR $1012", "8D 10", "", "PC=1012 S=7FFE M7FFE=10 M7FFF=02", 7},
    {"LBSR $1013", "17 00 10", "", "PC=1013 S=7FFE M7FFE=10 M7FFF=03", 9},
    {"JSR <$10", "9D 10", "DP=30", "PC=3010 S=7FFE M7FFE=10 M7FFF=02", 7},
    {"JSR $3000", "BD 30 00", "", "PC=3000 S=7FFE M7FFE=10 M7FFF=03", 8},
    {"JSR [,X]", "AD 94", "X=2000 M2000=30 M2001=00", "PC=3000 S=7FFE M7FFE=10 M7FFF=02", 10},
    {"JMP <$10", "0E 10", "DP=30", "PC=3010", 3},
    {"JMP ,X", "6E 84", "X=3000", "PC=3000", 3},
    {"JMP $3000", "7E 30 00", "", "PC=3000", 4},
    {"RTS", "39", "S=7FFE M7FFE=12 M7FFF=34", "PC=1234 S=8000", 5},
    // Stacks: 5 cycles plus one per byte; PC pushed first, CC last.
    {"PSHS A,B,X,PC", "34 96", "A=01 B=02 X=3456",
     "S=7FFA M7FFA=01 M7FFB=02 M7FFC=34 M7FFD=56 M7FFE=10 M7FFF=02", 11},
    {"PSHS CC,DP,Y,U", "34 69", "CC=05 DP=20 Y=1234",
     "S=7FFA M7FFA=05 M7FFB=20 M7FFC=12 M7FFD=34 M7FFE=70 M7FFF=00", 11},
    {"PULS A,B,X,PC", "35 96", "S=7FFA M7FFA=01 M7FFB=02 M7FFC=34 M7FFD=56 M7FFE=40 M7FFF=00",
     "A=01 B=02 X=3456 PC=4000 S=8000", 11},
    {"PULS CC,A", "35 03", "S=7FFE M7FFE=8F M7FFF=11", "CC=8F A=11 S=8000", 7},
    {"PSHU S", "36 40", "", "U=6FFE M6FFE=80 M6FFF=00", 7},
    {"PULU S", "37 40", "M7000=12 M7001=34", "U=7002 S=1234", 7},
    {"PSHU CC,A,B,DP,X,Y,S,PC", "36 FF", "A=01 B=02 CC=03 DP=04 X=0506 Y=0708",
     "U=6FF4 M6FF4=03 M6FF5=01 M6FF6=02 M6FF7=04 M6FF8=05 M6FF9=06 M6FFA=07 M6FFB=08 M6FFC=80 "
     "M6FFD=00 M6FFE=10 M6FFF=02",
     17},
    {"PSHS", "34 00", "", "", 5},
    // Condition code instructions.
    {"NOP", "12", "CC=0F", "", 2},
    {"ORCC #$50", "1A 50", "CC=01", "CC=51", 3},
    {"ANDCC #$AF", "1C AF", "CC=FF", "CC=AF", 3},
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing row. Rows that
// differ only in their notes, such as the two for NEGA, print alike; the row's index in the test
// name tells them apart.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.text << " (" << row.bytes << ")";
}

// Adds no state of its own; it ties the Row parameter to the two tests below, so one instantiation
// runs both of them for each row.
class Instruction : public testing::TestWithParam<Row> {};

TEST_P(Instruction, RegistersFlagsMemoryAndCycles) {
  const Row& row = GetParam();
  // The bus is declared before the CPU that is built on it, so it is also destroyed after it.
  RamBus bus;
  m6809::Cpu cpu(bus);
  const std::vector<std::uint8_t> code = Bytes(row.bytes);
  // Some rows read their own code as data. LDA [<-3,PCR] is A6 9C FD: PC is $1003 after the fetch,
  // so the pointer comes from $1000 and is $A69C, which is why that row puts its value at MA69C.
  // Changing the load address would break such rows along with the branch targets and pushed
  // return addresses.
  bus.Load(0x1000, code);
  // These defaults must be set before the notes are applied, so that a row can override them.
  // Registers not set here keep the values the Registers type starts with.
  m6809::Registers before;
  before.pc = 0x1000;
  before.s = 0x8000;
  before.u = 0x7000;
  const auto given = ParseNotes(row.before);
  for (const auto& [name, value] : given.registers) m6809_test::SetRegister(before, name, value);
  // Written after the code is loaded, so a note for an address inside the instruction would
  // replace part of it.
  for (const auto& [address, value] : given.memory) bus.memory[address] = value;
  // Replaces the whole register set at once, so nothing from the CPU's construction remains in the
  // comparison.
  cpu.registers() = before;

  // Starting from a copy of the state before is what makes an unmentioned register count as
  // unchanged: a flag or index register altered by mistake then shows up as a difference.
  m6809::Registers expected = before;
  // The address after the instruction is what a branch not taken must leave: BEQ, two bytes long,
  // ends at $1002. It is set before the notes, so a taken branch overrides it with its own
  // PC=1012. The cast brings the sum back to 16 bits.
  expected.pc = static_cast<std::uint16_t>(0x1000 + code.size());
  const auto wanted = ParseNotes(row.after);
  for (const auto& [name, value] : wanted.registers) m6809_test::SetRegister(expected, name, value);

  // Exactly one instruction runs. All registers and memory must be in place by now, and the
  // expected state was built without looking at the result.
  const int cycles = cpu.Step();
  EXPECT_EQ(cycles, row.cycles);
  // The CPU is new, so its running total after one step must equal that step's count. This checks
  // the counter as well as the returned value.
  EXPECT_EQ(cpu.cycles(), static_cast<std::uint64_t>(row.cycles));
  // Both sets go through Describe, so they are compared in the same form and a mismatch shows the
  // expected and the actual registers side by side.
  EXPECT_EQ(m6809_test::Describe(cpu.registers()), m6809_test::Describe(expected));
  // Only the addresses named in the notes are compared, so a row must list each byte it cares
  // about: STD >2,Y with D=1234 names M2002=12 and M2003=34. For pushes this also fixes the order:
  // PSHS A,B,X,PC leaves A at the lowest address, $7FFA, and PC at $7FFE and $7FFF.
  for (const auto& [address, value] : wanted.memory) {
    EXPECT_EQ(bus.memory[address], value) << "memory at " << std::hex << address;
  }
}

// Uses neither the notes nor the cycle count of the row, so rows that share their bytes repeat the
// same check here.
TEST_P(Instruction, DisassemblesAsWritten) {
  const Row& row = GetParam();
  RamBus bus;
  const std::vector<std::uint8_t> code = Bytes(row.bytes);
  // Must be the same address as in the test above, because one text serves both. For 27 10 the
  // next instruction is at $1002, and adding $10 gives the $1012 in the row's text.
  bus.Load(0x1000, code);
  const auto text = m6809::Disassemble([&](std::uint16_t a) { return bus.memory[a]; }, 0x1000);
  EXPECT_EQ(text.text, row.text);
  // The disassembler must use up all of the row's bytes and no more, which catches a wrong operand
  // size even where the text happens to match. The cast avoids comparing a signed with an unsigned
  // value.
  EXPECT_EQ(text.length, static_cast<int>(code.size()));
}

// Each row becomes a test case of its own, so a new entry in the table needs no other change and
// one failing row does not stop the rest.
INSTANTIATE_TEST_SUITE_P(Datasheet, Instruction, testing::ValuesIn(kRows));

}  // namespace
