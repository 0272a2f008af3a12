// The disassembler's text for each operand form, with its length and
// cycles; and, over every opcode of the table, that the cycles it reports
// are those the CPU takes.
#include <gtest/gtest.h>

#include "m6809/cpu.h"
#include "m6809/disassembler.h"
#include "m6809/opcodes.h"
#include "tests/m6809/ram_bus.h"

namespace {

using m6809_test::Bytes;
using m6809_test::RamBus;

struct Row {
  const char* bytes;  // at $3F00
  const char* text;
  int cycles;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.text;
}

constexpr Row kRows[] = {
    {"12", "NOP", 2},
    {"86 55", "LDA #$55", 2},
    {"CC 12 34", "LDD #$1234", 3},
    {"10 CE 7F 00", "LDS #$7F00", 4},
    {"96 22", "LDA <$22", 4},
    {"B6 FF 22", "LDA $FF22", 5},
    {"A6 84", "LDA ,X", 4},
    {"A6 05", "LDA 5,X", 5},
    {"A6 5D", "LDA -3,U", 5},
    {"A6 A8 64", "LDA <100,Y", 5},
    {"A6 C8 FD", "LDA <-3,U", 5},
    {"A6 E9 03 E8", "LDA >1000,S", 8},
    {"A6 89 FF FD", "LDA >-3,X", 8},
    {"A6 86", "LDA A,X", 5},
    {"A6 E5", "LDA B,S", 5},
    {"A6 EB", "LDA D,S", 8},
    {"A6 80", "LDA ,X+", 6},
    {"A6 81", "LDA ,X++", 7},
    {"A6 82", "LDA ,-X", 6},
    {"A6 83", "LDA ,--X", 7},
    {"A6 94", "LDA [,X]", 7},
    {"A6 98 05", "LDA [<5,X]", 8},
    {"A6 D9 01 2C", "LDA [>300,U]", 11},
    {"A6 9F 12 34", "LDA [$1234]", 9},
    {"A6 8C 0C", "LDA <12,PCR", 5},
    {"A6 9D FF D8", "LDA [>-40,PCR]", 12},
    {"A6 F1", "LDA [,S++]", 10},
    {"A6 B6", "LDA [A,Y]", 8},
    {"A6 DB", "LDA [D,U]", 11},
    {"30 8D 01 00", "LEAX >256,PCR", 9},
    {"20 FE", "BRA $3F00", 3},
    {"26 80", "BNE $3E82", 3},
    {"8D 7F", "BSR $3F81", 7},
    {"16 C0 FD", "LBRA $0000", 5},
    {"10 27 00 00", "LBEQ $3F04", 5},
    {"17 00 00", "LBSR $3F03", 9},
    {"34 96", "PSHS A,B,X,PC", 11},
    {"35 FF", "PULS CC,A,B,DP,X,Y,U,PC", 17},
    {"36 44", "PSHU B,S", 8},
    {"37 01", "PULU CC", 6},
    {"1F 12", "TFR X,Y", 6},
    {"1E 8B", "EXG A,DP", 8},
    {"1F 5A", "TFR PC,CC", 6},
    {"1C AF", "ANDCC #$AF", 3},
    {"3C EF", "CWAI #$EF", 20},
    {"3B", "RTI", 6},
    {"10 3F", "SWI2", 20},
    {"11 3F", "SWI3", 20},
    {"11 A3 9F FF 22", "CMPU [$FF22]", 12},
    {"10 EE 9F 00 88", "LDS [$0088]", 11},
    {"48", "ASLA", 2},
    {"68 E4", "ASL ,S", 6},
};

class Disassembler : public testing::TestWithParam<Row> {};

TEST_P(Disassembler, TextLengthAndCycles) {
  const Row& row = GetParam();
  RamBus bus;
  const std::vector<std::uint8_t> code = Bytes(row.bytes);
  bus.Load(0x3F00, code);
  const auto shown = m6809::Disassemble([&](std::uint16_t a) { return bus.memory[a]; }, 0x3F00);
  EXPECT_EQ(shown.text, row.text);
  EXPECT_EQ(shown.length, static_cast<int>(code.size()));
  EXPECT_EQ(shown.cycles, row.cycles);
  EXPECT_TRUE(shown.defined);
}

INSTANTIATE_TEST_SUITE_P(Forms, Disassembler, testing::ValuesIn(kRows));

// Every defined opcode (indexed ones with every defined postbyte, stack ones
// with a few lists) runs in the cycles the disassembler gives, except where
// the count depends on the run: taken long branches, RTI, SYNC and CWAI.
TEST(DisassemblerAgreesWithCpu, OnEveryOpcode) {
  int checked = 0;
  for (std::uint8_t page : {0x00, 0x10, 0x11}) {
    for (int byte = 0; byte < 256; ++byte) {
      const m6809::Opcode& entry = m6809::Lookup(page, static_cast<std::uint8_t>(byte));
      const std::string_view name = entry.mnemonic;
      if (entry.mode == m6809::Mode::kUndefined || name == "RTI" || name == "SYNC" ||
          name == "CWAI") {
        continue;
      }
      std::vector<int> seconds = {0x00};
      if (entry.mode == m6809::Mode::kIndexed) {
        seconds.clear();
        for (int post = 0; post < 256; ++post) {
          if (m6809::IndexedFormOf(static_cast<std::uint8_t>(post)).kind !=
              m6809::IndexKind::kUndefined) {
            seconds.push_back(post);
          }
        }
      } else if (entry.mode == m6809::Mode::kStackS || entry.mode == m6809::Mode::kStackU) {
        seconds = {0x00, 0x01, 0x10, 0x7F, 0xFF};
      } else if (entry.mode == m6809::Mode::kRelative16) {
        seconds = {0x01};  // a branch of $0100, so that a taken one shows
      } else if (entry.mode == m6809::Mode::kRegisterPair) {
        seconds = {0x12, 0x89, 0x1B};
      }
      for (int second : seconds) {
        RamBus bus;
        std::vector<std::uint8_t> code;
        if (page != 0) code.push_back(page);
        code.push_back(static_cast<std::uint8_t>(byte));
        code.push_back(static_cast<std::uint8_t>(second));
        bus.Load(0x3F00, code);
        const auto shown =
            m6809::Disassemble([&](std::uint16_t a) { return bus.memory[a]; }, 0x3F00);
        m6809::Cpu cpu(bus);
        cpu.registers().pc = 0x3F00;
        cpu.registers().s = 0x8000;
        cpu.registers().u = 0x7000;
        cpu.registers().cc = 0x0F;  // N Z V C: long conditional branches not taken, but LBRN
        const int cycles = cpu.Step();
        // BRN/LBRN aside, a long branch taken costs one more than shown.
        const bool taken_long = entry.mode == m6809::Mode::kRelative16 && page == 0x10 &&
                                cpu.registers().pc != 0x3F00 + shown.length;
        EXPECT_EQ(cycles, shown.cycles + (taken_long ? 1 : 0)) << shown.text;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
