// Undefined opcodes, indexed postbytes and TFR/EXG register codes stop the
// run with the address and the bytes, PC left at the opcode, no cycles
// counted; the disassembler shows them as data.
#include <gtest/gtest.h>

#include "m6809/cpu.h"
#include "m6809/disassembler.h"
#include "tests/m6809/ram_bus.h"

namespace {

using m6809_test::Bytes;
using m6809_test::RamBus;

struct Row {
  const char* bytes;
  const char* message;
  const char* data;  // the disassembler's text
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter with it;
// without it the row would be shown as raw object bytes.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.bytes;
}

// The message and the data text hold just the bytes needed to tell that the code is undefined, so
// operand bytes after them are left out: 10 20 00 00 reports $10 $20. A prefixed opcode with a bad
// postbyte needs three. In 1F 16 the source code 1 is X and the target code 6 names no register;
// in 1E C1 the bad code is the first.
constexpr Row kRows[] = {
    {"01", "undefined opcode $01 at $3F02", "FCB $01"},
    {"87 00", "undefined opcode $87 at $3F02", "FCB $87"},
    {"CD 00 00", "undefined opcode $CD at $3F02", "FCB $CD"},
    {"3E", "undefined opcode $3E at $3F02", "FCB $3E"},
    {"10 01", "undefined opcode $10 $01 at $3F02", "FCB $10,$01"},
    {"10 20 00 00", "undefined opcode $10 $20 at $3F02", "FCB $10,$20"},  // no page-2 LBRA
    {"10 10 8E", "undefined opcode $10 $10 at $3F02", "FCB $10,$10"},
    {"11 8E 00 00", "undefined opcode $11 $8E at $3F02", "FCB $11,$8E"},
    {"A6 87", "undefined opcode $A6 $87 at $3F02", "FCB $A6,$87"},
    {"A6 90", "undefined opcode $A6 $90 at $3F02", "FCB $A6,$90"},  // [,X+]
    {"A6 92", "undefined opcode $A6 $92 at $3F02", "FCB $A6,$92"},  // [,-X]
    {"A6 8A", "undefined opcode $A6 $8A at $3F02", "FCB $A6,$8A"},
    {"A6 8E", "undefined opcode $A6 $8E at $3F02", "FCB $A6,$8E"},
    {"A6 8F", "undefined opcode $A6 $8F at $3F02", "FCB $A6,$8F"},  // [n16] needs bit 4
    {"A6 BF 00 00", "undefined opcode $A6 $BF at $3F02", "FCB $A6,$BF"},
    {"10 AE 87", "undefined opcode $10 $AE $87 at $3F02", "FCB $10,$AE,$87"},
    {"1F 16", "undefined opcode $1F $16 at $3F02", "FCB $1F,$16"},
    {"1E C1", "undefined opcode $1E $C1 at $3F02", "FCB $1E,$C1"},
};

class Undefined : public testing::TestWithParam<Row> {};

TEST_P(Undefined, StopsWithTheAddressAndTheBytes) {
  const Row& row = GetParam();
  RamBus bus;
  bus.Load(0x3F02, Bytes(row.bytes));
  m6809::Cpu cpu(bus);
  cpu.registers().pc = 0x3F02;
  cpu.registers().x = 0x2000;
  try {
    cpu.Step();
    // Records the failure without returning, so the register and cycle checks below still run.
    ADD_FAILURE() << "no exception";
  } catch (const m6809::UndefinedOpcode& error) {
    EXPECT_STREQ(error.what(), row.message);
    EXPECT_EQ(error.address, 0x3F02);
  }
  EXPECT_EQ(cpu.registers().pc, 0x3F02);
  // X must not have moved: a row such as A6 90 selects auto-increment, so the postbyte has to be
  // rejected before its side effect is applied.
  EXPECT_EQ(cpu.registers().x, 0x2000);
  EXPECT_EQ(cpu.cycles(), 0u);
  const auto shown = m6809::Disassemble([&](std::uint16_t a) { return bus.memory[a]; }, 0x3F02);
  EXPECT_EQ(shown.text, row.data);
  EXPECT_FALSE(shown.defined);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Undefined, testing::ValuesIn(kRows));

// A plain TEST can share the name because the parameterized suite is registered as
// Bytes/Undefined. PC is not set here, so the bytes at $0000 are reached only if a new Cpu starts
// with PC 0. A postbyte of -1 means that none was involved.
TEST(Undefined, NamesThePageAndTheByte) {
  RamBus bus;
  bus.Load(0x0000, Bytes("11 01"));
  m6809::Cpu cpu(bus);
  try {
    cpu.Step();
    FAIL() << "no exception";
  } catch (const m6809::UndefinedOpcode& error) {
    EXPECT_EQ(error.page, 0x11);
    EXPECT_EQ(error.byte, 0x01);
    EXPECT_EQ(error.postbyte, -1);
  }
}

}  // namespace
