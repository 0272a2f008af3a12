// The MC6809 opcode table: pages 0, $10 and $11, one row per opcode with its
// mnemonic, addressing mode, length and base cycle count as the datasheet
// gives them; and the table of indexed postbytes with the bytes and cycles
// each form adds. The CPU decodes from these tables and the disassembler
// (and the assembler, in reverse) reads them, so the three cannot disagree.
//
//   Lookup(page, byte)      the row of an opcode; mode kUndefined if none
//   IndexedFormOf(post)     the indexed form of a postbyte; kind kUndefined
//                           for the postbytes the datasheet leaves undefined
//
// Lengths count the prefix and the opcode and, for indexed modes, the
// postbyte, but not the offset bytes the postbyte asks for. Cycles are the
// base count: indexed forms add their extra cycles, PSH/PUL one per byte, a
// taken long conditional branch one, RTI of an entire frame nine (6 or 15);
// CWAI's 20 and SYNC's 4 are what the datasheet gives up to the interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace m6809 {

// kUndefined comes first so that a zeroed value means no such opcode.
enum class Mode : std::uint8_t {
  kUndefined,
  kInherent,
  kImmediate8,
  // The operand is two bytes, high byte first: LDX is 3 bytes long on page 0, and LDY, which needs
  // a prefix, is 4.
  kImmediate16,
  // One operand byte holds the low half of the address; the DP register supplies the high half.
  kDirect,
  kExtended,
  // The length in the row stops at the postbyte. IndexedFormOf tells how many offset bytes follow
  // it.
  kIndexed,
  // The operand is a signed byte counted from the address after the instruction.
  kRelative8,
  // LBRA and LBSR sit on page 0 with length 3; the other long branches need the $10 prefix and
  // have length 4.
  kRelative16,
  kRegisterPair,  // TFR, EXG
  kStackS,        // PSHS, PULS: bit 6 of the register list is U
  kStackU,        // PSHU, PULU: bit 6 of the register list is S
};

// A default Opcode stands for a byte without an instruction: empty mnemonic, length 0 and no
// cycles. Code that steps through memory has to test the mode first, since adding a length of 0
// does not advance.
struct Opcode {
  std::string_view mnemonic;
  Mode mode = Mode::kUndefined;
  std::uint8_t length = 0;
  // A base to add to, not always the final count. PSHS A,X pushes three bytes and so takes 5 + 3 =
  // 8.
  std::uint8_t cycles = 0;
};

// The byte is stored in the row, so the lists may have gaps and their order carries no meaning. On
// the prefixed pages it is the byte after the prefix.
struct OpcodeRow {
  std::uint8_t byte;
  Opcode opcode;
};

// Neither prefix has a row in kPage0Rows, so looking one up on page 0 gives kUndefined. A decoder
// has to recognize the prefix first and then look up the next byte on that page.
inline constexpr std::uint8_t kPage2Prefix = 0x10;
inline constexpr std::uint8_t kPage3Prefix = 0x11;

// From $80 up, bits 4 and 5 choose the mode: LDA is $86 immediate, $96 direct, $A6 indexed and $B6
// extended. $8D, BSR, is the exception. A byte has one mnemonic here, so $24 is BCC and $08 is
// ASL; the synonyms BHS and LSL do not come out of this table.
inline constexpr OpcodeRow kPage0Rows[] = {
    {0x00, {"NEG", Mode::kDirect, 2, 6}},       {0x03, {"COM", Mode::kDirect, 2, 6}},
    {0x04, {"LSR", Mode::kDirect, 2, 6}},       {0x06, {"ROR", Mode::kDirect, 2, 6}},
    {0x07, {"ASR", Mode::kDirect, 2, 6}},       {0x08, {"ASL", Mode::kDirect, 2, 6}},
    {0x09, {"ROL", Mode::kDirect, 2, 6}},       {0x0A, {"DEC", Mode::kDirect, 2, 6}},
    {0x0C, {"INC", Mode::kDirect, 2, 6}},       {0x0D, {"TST", Mode::kDirect, 2, 6}},
    {0x0E, {"JMP", Mode::kDirect, 2, 3}},       {0x0F, {"CLR", Mode::kDirect, 2, 6}},
    {0x12, {"NOP", Mode::kInherent, 1, 2}},     {0x13, {"SYNC", Mode::kInherent, 1, 4}},
    {0x16, {"LBRA", Mode::kRelative16, 3, 5}},  {0x17, {"LBSR", Mode::kRelative16, 3, 9}},
    {0x19, {"DAA", Mode::kInherent, 1, 2}},     {0x1A, {"ORCC", Mode::kImmediate8, 2, 3}},
    {0x1C, {"ANDCC", Mode::kImmediate8, 2, 3}}, {0x1D, {"SEX", Mode::kInherent, 1, 2}},
    {0x1E, {"EXG", Mode::kRegisterPair, 2, 8}}, {0x1F, {"TFR", Mode::kRegisterPair, 2, 6}},
    {0x20, {"BRA", Mode::kRelative8, 2, 3}},    {0x21, {"BRN", Mode::kRelative8, 2, 3}},
    {0x22, {"BHI", Mode::kRelative8, 2, 3}},    {0x23, {"BLS", Mode::kRelative8, 2, 3}},
    {0x24, {"BCC", Mode::kRelative8, 2, 3}},    {0x25, {"BCS", Mode::kRelative8, 2, 3}},
    {0x26, {"BNE", Mode::kRelative8, 2, 3}},    {0x27, {"BEQ", Mode::kRelative8, 2, 3}},
    {0x28, {"BVC", Mode::kRelative8, 2, 3}},    {0x29, {"BVS", Mode::kRelative8, 2, 3}},
    {0x2A, {"BPL", Mode::kRelative8, 2, 3}},    {0x2B, {"BMI", Mode::kRelative8, 2, 3}},
    {0x2C, {"BGE", Mode::kRelative8, 2, 3}},    {0x2D, {"BLT", Mode::kRelative8, 2, 3}},
    {0x2E, {"BGT", Mode::kRelative8, 2, 3}},    {0x2F, {"BLE", Mode::kRelative8, 2, 3}},
    {0x30, {"LEAX", Mode::kIndexed, 2, 4}},     {0x31, {"LEAY", Mode::kIndexed, 2, 4}},
    {0x32, {"LEAS", Mode::kIndexed, 2, 4}},     {0x33, {"LEAU", Mode::kIndexed, 2, 4}},
    {0x34, {"PSHS", Mode::kStackS, 2, 5}},      {0x35, {"PULS", Mode::kStackS, 2, 5}},
    {0x36, {"PSHU", Mode::kStackU, 2, 5}},      {0x37, {"PULU", Mode::kStackU, 2, 5}},
    {0x39, {"RTS", Mode::kInherent, 1, 5}},     {0x3A, {"ABX", Mode::kInherent, 1, 3}},
    {0x3B, {"RTI", Mode::kInherent, 1, 6}},     {0x3C, {"CWAI", Mode::kImmediate8, 2, 20}},
    {0x3D, {"MUL", Mode::kInherent, 1, 11}},    {0x3F, {"SWI", Mode::kInherent, 1, 19}},
    {0x40, {"NEGA", Mode::kInherent, 1, 2}},    {0x43, {"COMA", Mode::kInherent, 1, 2}},
    {0x44, {"LSRA", Mode::kInherent, 1, 2}},    {0x46, {"RORA", Mode::kInherent, 1, 2}},
    {0x47, {"ASRA", Mode::kInherent, 1, 2}},    {0x48, {"ASLA", Mode::kInherent, 1, 2}},
    {0x49, {"ROLA", Mode::kInherent, 1, 2}},    {0x4A, {"DECA", Mode::kInherent, 1, 2}},
    {0x4C, {"INCA", Mode::kInherent, 1, 2}},    {0x4D, {"TSTA", Mode::kInherent, 1, 2}},
    {0x4F, {"CLRA", Mode::kInherent, 1, 2}},    {0x50, {"NEGB", Mode::kInherent, 1, 2}},
    {0x53, {"COMB", Mode::kInherent, 1, 2}},    {0x54, {"LSRB", Mode::kInherent, 1, 2}},
    {0x56, {"RORB", Mode::kInherent, 1, 2}},    {0x57, {"ASRB", Mode::kInherent, 1, 2}},
    {0x58, {"ASLB", Mode::kInherent, 1, 2}},    {0x59, {"ROLB", Mode::kInherent, 1, 2}},
    {0x5A, {"DECB", Mode::kInherent, 1, 2}},    {0x5C, {"INCB", Mode::kInherent, 1, 2}},
    {0x5D, {"TSTB", Mode::kInherent, 1, 2}},    {0x5F, {"CLRB", Mode::kInherent, 1, 2}},
    {0x60, {"NEG", Mode::kIndexed, 2, 6}},      {0x63, {"COM", Mode::kIndexed, 2, 6}},
    {0x64, {"LSR", Mode::kIndexed, 2, 6}},      {0x66, {"ROR", Mode::kIndexed, 2, 6}},
    {0x67, {"ASR", Mode::kIndexed, 2, 6}},      {0x68, {"ASL", Mode::kIndexed, 2, 6}},
    {0x69, {"ROL", Mode::kIndexed, 2, 6}},      {0x6A, {"DEC", Mode::kIndexed, 2, 6}},
    {0x6C, {"INC", Mode::kIndexed, 2, 6}},      {0x6D, {"TST", Mode::kIndexed, 2, 6}},
    {0x6E, {"JMP", Mode::kIndexed, 2, 3}},      {0x6F, {"CLR", Mode::kIndexed, 2, 6}},
    {0x70, {"NEG", Mode::kExtended, 3, 7}},     {0x73, {"COM", Mode::kExtended, 3, 7}},
    {0x74, {"LSR", Mode::kExtended, 3, 7}},     {0x76, {"ROR", Mode::kExtended, 3, 7}},
    {0x77, {"ASR", Mode::kExtended, 3, 7}},     {0x78, {"ASL", Mode::kExtended, 3, 7}},
    {0x79, {"ROL", Mode::kExtended, 3, 7}},     {0x7A, {"DEC", Mode::kExtended, 3, 7}},
    {0x7C, {"INC", Mode::kExtended, 3, 7}},     {0x7D, {"TST", Mode::kExtended, 3, 7}},
    {0x7E, {"JMP", Mode::kExtended, 3, 4}},     {0x7F, {"CLR", Mode::kExtended, 3, 7}},
    {0x80, {"SUBA", Mode::kImmediate8, 2, 2}},  {0x81, {"CMPA", Mode::kImmediate8, 2, 2}},
    {0x82, {"SBCA", Mode::kImmediate8, 2, 2}},  {0x83, {"SUBD", Mode::kImmediate16, 3, 4}},
    {0x84, {"ANDA", Mode::kImmediate8, 2, 2}},  {0x85, {"BITA", Mode::kImmediate8, 2, 2}},
    {0x86, {"LDA", Mode::kImmediate8, 2, 2}},   {0x88, {"EORA", Mode::kImmediate8, 2, 2}},
    {0x89, {"ADCA", Mode::kImmediate8, 2, 2}},  {0x8A, {"ORA", Mode::kImmediate8, 2, 2}},
    {0x8B, {"ADDA", Mode::kImmediate8, 2, 2}},  {0x8C, {"CMPX", Mode::kImmediate16, 3, 4}},
    {0x8D, {"BSR", Mode::kRelative8, 2, 7}},    {0x8E, {"LDX", Mode::kImmediate16, 3, 3}},
    {0x90, {"SUBA", Mode::kDirect, 2, 4}},      {0x91, {"CMPA", Mode::kDirect, 2, 4}},
    {0x92, {"SBCA", Mode::kDirect, 2, 4}},      {0x93, {"SUBD", Mode::kDirect, 2, 6}},
    {0x94, {"ANDA", Mode::kDirect, 2, 4}},      {0x95, {"BITA", Mode::kDirect, 2, 4}},
    {0x96, {"LDA", Mode::kDirect, 2, 4}},       {0x97, {"STA", Mode::kDirect, 2, 4}},
    {0x98, {"EORA", Mode::kDirect, 2, 4}},      {0x99, {"ADCA", Mode::kDirect, 2, 4}},
    {0x9A, {"ORA", Mode::kDirect, 2, 4}},       {0x9B, {"ADDA", Mode::kDirect, 2, 4}},
    {0x9C, {"CMPX", Mode::kDirect, 2, 6}},      {0x9D, {"JSR", Mode::kDirect, 2, 7}},
    {0x9E, {"LDX", Mode::kDirect, 2, 5}},       {0x9F, {"STX", Mode::kDirect, 2, 5}},
    {0xA0, {"SUBA", Mode::kIndexed, 2, 4}},     {0xA1, {"CMPA", Mode::kIndexed, 2, 4}},
    {0xA2, {"SBCA", Mode::kIndexed, 2, 4}},     {0xA3, {"SUBD", Mode::kIndexed, 2, 6}},
    {0xA4, {"ANDA", Mode::kIndexed, 2, 4}},     {0xA5, {"BITA", Mode::kIndexed, 2, 4}},
    {0xA6, {"LDA", Mode::kIndexed, 2, 4}},      {0xA7, {"STA", Mode::kIndexed, 2, 4}},
    {0xA8, {"EORA", Mode::kIndexed, 2, 4}},     {0xA9, {"ADCA", Mode::kIndexed, 2, 4}},
    {0xAA, {"ORA", Mode::kIndexed, 2, 4}},      {0xAB, {"ADDA", Mode::kIndexed, 2, 4}},
    {0xAC, {"CMPX", Mode::kIndexed, 2, 6}},     {0xAD, {"JSR", Mode::kIndexed, 2, 7}},
    {0xAE, {"LDX", Mode::kIndexed, 2, 5}},      {0xAF, {"STX", Mode::kIndexed, 2, 5}},
    {0xB0, {"SUBA", Mode::kExtended, 3, 5}},    {0xB1, {"CMPA", Mode::kExtended, 3, 5}},
    {0xB2, {"SBCA", Mode::kExtended, 3, 5}},    {0xB3, {"SUBD", Mode::kExtended, 3, 7}},
    {0xB4, {"ANDA", Mode::kExtended, 3, 5}},    {0xB5, {"BITA", Mode::kExtended, 3, 5}},
    {0xB6, {"LDA", Mode::kExtended, 3, 5}},     {0xB7, {"STA", Mode::kExtended, 3, 5}},
    {0xB8, {"EORA", Mode::kExtended, 3, 5}},    {0xB9, {"ADCA", Mode::kExtended, 3, 5}},
    {0xBA, {"ORA", Mode::kExtended, 3, 5}},     {0xBB, {"ADDA", Mode::kExtended, 3, 5}},
    {0xBC, {"CMPX", Mode::kExtended, 3, 7}},    {0xBD, {"JSR", Mode::kExtended, 3, 8}},
    {0xBE, {"LDX", Mode::kExtended, 3, 6}},     {0xBF, {"STX", Mode::kExtended, 3, 6}},
    {0xC0, {"SUBB", Mode::kImmediate8, 2, 2}},  {0xC1, {"CMPB", Mode::kImmediate8, 2, 2}},
    {0xC2, {"SBCB", Mode::kImmediate8, 2, 2}},  {0xC3, {"ADDD", Mode::kImmediate16, 3, 4}},
    {0xC4, {"ANDB", Mode::kImmediate8, 2, 2}},  {0xC5, {"BITB", Mode::kImmediate8, 2, 2}},
    {0xC6, {"LDB", Mode::kImmediate8, 2, 2}},   {0xC8, {"EORB", Mode::kImmediate8, 2, 2}},
    {0xC9, {"ADCB", Mode::kImmediate8, 2, 2}},  {0xCA, {"ORB", Mode::kImmediate8, 2, 2}},
    {0xCB, {"ADDB", Mode::kImmediate8, 2, 2}},  {0xCC, {"LDD", Mode::kImmediate16, 3, 3}},
    {0xCE, {"LDU", Mode::kImmediate16, 3, 3}},  {0xD0, {"SUBB", Mode::kDirect, 2, 4}},
    {0xD1, {"CMPB", Mode::kDirect, 2, 4}},      {0xD2, {"SBCB", Mode::kDirect, 2, 4}},
    {0xD3, {"ADDD", Mode::kDirect, 2, 6}},      {0xD4, {"ANDB", Mode::kDirect, 2, 4}},
    {0xD5, {"BITB", Mode::kDirect, 2, 4}},      {0xD6, {"LDB", Mode::kDirect, 2, 4}},
    {0xD7, {"STB", Mode::kDirect, 2, 4}},       {0xD8, {"EORB", Mode::kDirect, 2, 4}},
    {0xD9, {"ADCB", Mode::kDirect, 2, 4}},      {0xDA, {"ORB", Mode::kDirect, 2, 4}},
    {0xDB, {"ADDB", Mode::kDirect, 2, 4}},      {0xDC, {"LDD", Mode::kDirect, 2, 5}},
    {0xDD, {"STD", Mode::kDirect, 2, 5}},       {0xDE, {"LDU", Mode::kDirect, 2, 5}},
    {0xDF, {"STU", Mode::kDirect, 2, 5}},       {0xE0, {"SUBB", Mode::kIndexed, 2, 4}},
    {0xE1, {"CMPB", Mode::kIndexed, 2, 4}},     {0xE2, {"SBCB", Mode::kIndexed, 2, 4}},
    {0xE3, {"ADDD", Mode::kIndexed, 2, 6}},     {0xE4, {"ANDB", Mode::kIndexed, 2, 4}},
    {0xE5, {"BITB", Mode::kIndexed, 2, 4}},     {0xE6, {"LDB", Mode::kIndexed, 2, 4}},
    {0xE7, {"STB", Mode::kIndexed, 2, 4}},      {0xE8, {"EORB", Mode::kIndexed, 2, 4}},
    {0xE9, {"ADCB", Mode::kIndexed, 2, 4}},     {0xEA, {"ORB", Mode::kIndexed, 2, 4}},
    {0xEB, {"ADDB", Mode::kIndexed, 2, 4}},     {0xEC, {"LDD", Mode::kIndexed, 2, 5}},
    {0xED, {"STD", Mode::kIndexed, 2, 5}},      {0xEE, {"LDU", Mode::kIndexed, 2, 5}},
    {0xEF, {"STU", Mode::kIndexed, 2, 5}},      {0xF0, {"SUBB", Mode::kExtended, 3, 5}},
    {0xF1, {"CMPB", Mode::kExtended, 3, 5}},    {0xF2, {"SBCB", Mode::kExtended, 3, 5}},
    {0xF3, {"ADDD", Mode::kExtended, 3, 7}},    {0xF4, {"ANDB", Mode::kExtended, 3, 5}},
    {0xF5, {"BITB", Mode::kExtended, 3, 5}},    {0xF6, {"LDB", Mode::kExtended, 3, 5}},
    {0xF7, {"STB", Mode::kExtended, 3, 5}},     {0xF8, {"EORB", Mode::kExtended, 3, 5}},
    {0xF9, {"ADCB", Mode::kExtended, 3, 5}},    {0xFA, {"ORB", Mode::kExtended, 3, 5}},
    {0xFB, {"ADDB", Mode::kExtended, 3, 5}},    {0xFC, {"LDD", Mode::kExtended, 3, 6}},
    {0xFD, {"STD", Mode::kExtended, 3, 6}},     {0xFE, {"LDU", Mode::kExtended, 3, 6}},
    {0xFF, {"STU", Mode::kExtended, 3, 6}},
};
// The rows that mirror a page 0 instruction are one byte longer and one cycle slower because of
// the prefix: LDY immediate is 4 bytes and 4 cycles where LDX, also $8E, is 3 and 3. There is no
// row for $20, as LBRA is on page 0.
inline constexpr OpcodeRow kPage10Rows[] = {
    {0x21, {"LBRN", Mode::kRelative16, 4, 5}},  {0x22, {"LBHI", Mode::kRelative16, 4, 5}},
    {0x23, {"LBLS", Mode::kRelative16, 4, 5}},  {0x24, {"LBCC", Mode::kRelative16, 4, 5}},
    {0x25, {"LBCS", Mode::kRelative16, 4, 5}},  {0x26, {"LBNE", Mode::kRelative16, 4, 5}},
    {0x27, {"LBEQ", Mode::kRelative16, 4, 5}},  {0x28, {"LBVC", Mode::kRelative16, 4, 5}},
    {0x29, {"LBVS", Mode::kRelative16, 4, 5}},  {0x2A, {"LBPL", Mode::kRelative16, 4, 5}},
    {0x2B, {"LBMI", Mode::kRelative16, 4, 5}},  {0x2C, {"LBGE", Mode::kRelative16, 4, 5}},
    {0x2D, {"LBLT", Mode::kRelative16, 4, 5}},  {0x2E, {"LBGT", Mode::kRelative16, 4, 5}},
    {0x2F, {"LBLE", Mode::kRelative16, 4, 5}},  {0x3F, {"SWI2", Mode::kInherent, 2, 20}},
    {0x83, {"CMPD", Mode::kImmediate16, 4, 5}}, {0x8C, {"CMPY", Mode::kImmediate16, 4, 5}},
    {0x8E, {"LDY", Mode::kImmediate16, 4, 4}},  {0x93, {"CMPD", Mode::kDirect, 3, 7}},
    {0x9C, {"CMPY", Mode::kDirect, 3, 7}},      {0x9E, {"LDY", Mode::kDirect, 3, 6}},
    {0x9F, {"STY", Mode::kDirect, 3, 6}},       {0xA3, {"CMPD", Mode::kIndexed, 3, 7}},
    {0xAC, {"CMPY", Mode::kIndexed, 3, 7}},     {0xAE, {"LDY", Mode::kIndexed, 3, 6}},
    {0xAF, {"STY", Mode::kIndexed, 3, 6}},      {0xB3, {"CMPD", Mode::kExtended, 4, 8}},
    {0xBC, {"CMPY", Mode::kExtended, 4, 8}},    {0xBE, {"LDY", Mode::kExtended, 4, 7}},
    {0xBF, {"STY", Mode::kExtended, 4, 7}},     {0xCE, {"LDS", Mode::kImmediate16, 4, 4}},
    {0xDE, {"LDS", Mode::kDirect, 3, 6}},       {0xDF, {"STS", Mode::kDirect, 3, 6}},
    {0xEE, {"LDS", Mode::kIndexed, 3, 6}},      {0xEF, {"STS", Mode::kIndexed, 3, 6}},
    {0xFE, {"LDS", Mode::kExtended, 4, 7}},     {0xFF, {"STS", Mode::kExtended, 4, 7}},
};
// The same byte changes its meaning with the page: $83 is SUBD on page 0, CMPD after $10 and CMPU
// after $11.
inline constexpr OpcodeRow kPage11Rows[] = {
    {0x3F, {"SWI3", Mode::kInherent, 2, 20}},   {0x83, {"CMPU", Mode::kImmediate16, 4, 5}},
    {0x8C, {"CMPS", Mode::kImmediate16, 4, 5}}, {0x93, {"CMPU", Mode::kDirect, 3, 7}},
    {0x9C, {"CMPS", Mode::kDirect, 3, 7}},      {0xA3, {"CMPU", Mode::kIndexed, 3, 7}},
    {0xAC, {"CMPS", Mode::kIndexed, 3, 7}},     {0xB3, {"CMPU", Mode::kExtended, 4, 8}},
    {0xBC, {"CMPS", Mode::kExtended, 4, 8}},
};

namespace detail {
// Spreads a short list of rows over 256 entries, so that a lookup is a plain index. N is deduced
// from the list, and rows can be added without changing a count.
template <std::size_t N>
constexpr std::array<Opcode, 256> MakePage(const OpcodeRow (&rows)[N]) {
  // The braces give the entries without a row the default Opcode, whose mode is kUndefined.
  std::array<Opcode, 256> page{};
  // A byte listed twice raises no error: the later row replaces the earlier one.
  for (const OpcodeRow& row : rows) page[row.byte] = row.opcode;
  return page;
}
}  // namespace detail

// Being constexpr, the pages are built by the compiler and need no initialization at run time;
// inline makes the files that include this header share one copy.
inline constexpr std::array<Opcode, 256> kPage0 = detail::MakePage(kPage0Rows);
inline constexpr std::array<Opcode, 256> kPage10 = detail::MakePage(kPage10Rows);
inline constexpr std::array<Opcode, 256> kPage11 = detail::MakePage(kPage11Rows);

// page is 0, 0x10 or 0x11.
constexpr const Opcode& Lookup(std::uint8_t page, std::uint8_t byte) {
  // A page value other than the two prefixes selects page 0 without complaint. The reference
  // points into a table of static storage, so callers may keep it.
  return page == kPage2Prefix ? kPage10[byte] : page == kPage3Prefix ? kPage11[byte] : kPage0[byte];
}

// The indexed addressing forms of the postbyte.
enum class IndexKind : std::uint8_t {
  // The default of IndexedForm, and what a postbyte without a valid form yields.
  kUndefined,
  // The offset is signed, -16 to 15, and lies in the postbyte itself, so no bytes follow.
  kOffset5,   // 0RRnnnnn
  kNoOffset,  // ,R
  kOffset8,   // <n,R
  kOffset16,  // >n,R
  // The accumulator is a signed 8-bit offset, as B is in the next form; D is used as a full 16-bit
  // one.
  kAccumulatorA,
  kAccumulatorB,
  kAccumulatorD,
  // Has no indirect form, in contrast to the step by two, which suits a table of 16-bit pointers.
  kIncrement1,        // ,R+
  kIncrement2,        // ,R++
  kDecrement1,        // ,-R
  kDecrement2,        // ,--R
  // Relative to the program counter, so the register bits of the postbyte do not matter: $8C, $AC,
  // $CC and $EC decode to the same kind.
  kPcr8,              // <n,PCR
  kPcr16,             // >n,PCR
  kExtendedIndirect,  // [n16]
};

// Completes an Opcode of mode kIndexed: its extra bytes and cycles are added to the length and
// cycles of the row. LDA [$1234] is $A6 $9F and an address, which makes 2 + 2 = 4 bytes and 4 + 5
// = 9 cycles.
struct IndexedForm {
  IndexKind kind = IndexKind::kUndefined;
  // Comes from bit 4, except in the 5-bit form, where that bit is the sign of the offset and this
  // stays false.
  bool indirect = false;
  // Filled in for the PCR forms and [n16] as well, where it has no meaning; look at the kind
  // before using it.
  std::uint8_t reg = 0;  // 0 X, 1 Y, 2 U, 3 S
  std::uint8_t extra_bytes = 0;
  // Already includes the cost of the indirection, so nothing more is to be added when indirect is
  // set.
  std::uint8_t extra_cycles = 0;
};

// Indexed by IndexedForm::reg, so the order must follow the register bits of the postbyte.
inline constexpr std::string_view kIndexRegisterNames[4] = {"X", "Y", "U", "S"};

namespace detail {
// The extra cycles of each form, without and with indirection (0: no
// indirect form), for the low five bits of a postbyte with bit 7 set.
struct IndexedRow {
  IndexKind kind;
  std::uint8_t extra_bytes;
  // A 0 here is a real count, as for ,R, which costs nothing extra.
  std::uint8_t cycles;
  // A 0 here marks a missing form, which MakeIndexedForm relies on. A real indirect form must
  // therefore have a count above 0.
  std::uint8_t indirect_cycles;
};
// The position of a row is the low four bits of the postbyte, so rows must not be moved and
// undefined ones have to keep their place. $94 selects row 4, ,R, and its bit 4 picks the indirect
// count: [,X] with 3 extra cycles.
inline constexpr IndexedRow kIndexedRows[16] = {
    {IndexKind::kIncrement1, 0, 2, 0},   {IndexKind::kIncrement2, 0, 3, 6},
    {IndexKind::kDecrement1, 0, 2, 0},   {IndexKind::kDecrement2, 0, 3, 6},
    {IndexKind::kNoOffset, 0, 0, 3},     {IndexKind::kAccumulatorB, 0, 1, 4},
    {IndexKind::kAccumulatorA, 0, 1, 4}, {IndexKind::kUndefined, 0, 0, 0},
    {IndexKind::kOffset8, 1, 1, 4},      {IndexKind::kOffset16, 2, 4, 7},
    {IndexKind::kUndefined, 0, 0, 0},    {IndexKind::kAccumulatorD, 0, 4, 7},
    {IndexKind::kPcr8, 1, 1, 4},         {IndexKind::kPcr16, 2, 5, 8},
    {IndexKind::kUndefined, 0, 0, 0},    {IndexKind::kExtendedIndirect, 2, 0, 5},
};

constexpr IndexedForm MakeIndexedForm(std::uint8_t post) {
  IndexedForm form;
  // Bits 5 and 6 hold the register: $C4 shifted right by 5 is 6, and 6 & 3 is 2, U.
  form.reg = static_cast<std::uint8_t>((post >> 5) & 3);
  // This must be tested before the row lookup, because here the low five bits are an offset. $1F
  // is -1,X, though its low bits are those of [n16].
  if ((post & 0x80) == 0) {
    form.kind = IndexKind::kOffset5;
    form.extra_cycles = 1;
    return form;
  }
  // The mask keeps the index within the 16 rows; bit 4 is handled separately below.
  const IndexedRow& row = kIndexedRows[post & 0x0F];
  form.indirect = (post & 0x10) != 0;
  std::uint8_t cycles = form.indirect ? row.indirect_cycles : row.cycles;
  // [n16] is defined only as $9F; the other forms without an indirect one
  // leave their indirect postbytes undefined.
  if (row.kind == IndexKind::kUndefined || (form.indirect && cycles == 0) ||
      (row.kind == IndexKind::kExtendedIndirect && post != 0x9F)) {
    // A fresh form drops the register and the indirect flag set above, so undefined postbytes look
    // alike. $90 would be [,X+] and ends here because its indirect count is 0; $8F and $BF end
    // here as they are not $9F.
    return IndexedForm{};
  }
  form.kind = row.kind;
  form.extra_bytes = row.extra_bytes;
  form.extra_cycles = cycles;
  return form;
}

constexpr std::array<IndexedForm, 256> MakeIndexedForms() {
  std::array<IndexedForm, 256> forms{};
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int post = 0; post < 256; ++post)
    forms[post] = MakeIndexedForm(static_cast<std::uint8_t>(post));
  return forms;
}
}  // namespace detail

// Decoded in advance for the 256 possible postbytes, so the CPU and the disassembler need no bit
// tests of their own.
inline constexpr std::array<IndexedForm, 256> kIndexedForms = detail::MakeIndexedForms();

constexpr const IndexedForm& IndexedFormOf(std::uint8_t postbyte) {
  // The 8-bit argument cannot leave the table, so no range check is needed.
  return kIndexedForms[postbyte];
}

// TFR/EXG register codes (high nibble source, low nibble destination):
// 0-5 the 16-bit D X Y U S PC, 8-B the 8-bit A B CC DP; the rest undefined.
inline constexpr std::string_view kTransferRegisterNames[16] = {
    "D", "X", "Y", "U", "S", "PC", "", "", "A", "B", "CC", "DP", "", "", "", ""};

// Register list bits of PSH/PUL, bit 0 first; bit 6 is U for the S stack and
// S for the U stack. Pushes go from bit 7 down, pulls from bit 0 up.
inline constexpr std::string_view kStackRegisterNames[8] = {"CC", "A", "B", "DP",
                                                            "X",  "Y", "",  "PC"};

}  // namespace m6809
