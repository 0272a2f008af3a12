// Small programs with known results; each cycle total is worked out by hand
// in the comments from the datasheet's counts.
#include <gtest/gtest.h>

#include "m6809/cpu.h"
#include "tests/m6809/ram_bus.h"

namespace {

using m6809_test::Bytes;
using m6809_test::RamBus;

// Runs from $1000 until PC reaches `end`; returns the cycles Step reported.
std::uint64_t RunTo(m6809::Cpu& cpu, std::uint16_t end) {
  cpu.registers().pc = 0x1000;
  cpu.registers().s = 0x8000;
  std::uint64_t total = 0;
  for (int steps = 0; cpu.registers().pc != end; ++steps) {
    if (steps > 100000) throw std::runtime_error("program did not end");
    total += static_cast<std::uint64_t>(cpu.Step());
  }
  EXPECT_EQ(total, cpu.cycles());
  return total;
}

TEST(Program, SixteenBitChecksumLoop) {
  RamBus bus;
  bus.Load(0x1000, Bytes("8E 20 00"   // LDX #$2000     3
                         " CC 00 00"  // LDD #$0000     3
                         " EB 80"     // ADDB ,X+       6 (4 + 2)   } per byte
                         " 89 00"     // ADCA #$00      2           } 15
                         " 8C 20 04"  // CMPX #$2004    4           }
                         " 26 F7"));  // BNE $1006      3           }
  bus.Load(0x2000, Bytes("FF FF FF 03"));
  m6809::Cpu cpu(bus);
  EXPECT_EQ(RunTo(cpu, 0x100F), 3u + 3 + 4 * 15);
  EXPECT_EQ(cpu.registers().d(), 0x0300);  // $FF * 3 + 3
  EXPECT_EQ(cpu.registers().x, 0x2004);
}

TEST(Program, ShiftAndAddMultiplyAgreesWithMul) {
  RamBus bus;
  bus.Load(0x1000, Bytes("86 08"      // LDA #8          2
                         " 97 02"     // STA <$02        4  (count, DP=$20)
                         " 4F"        // CLRA            2
                         " 5F"        // CLRB            2
                         " 58"        // ASLB            2  } D <<= 1
                         " 49"        // ROLA            2  }
                         " 78 20 01"  // ASL $2001       7  } the multiplier's top bit
                         " 24 04"     // BCC $1011       3  }
                         " DB 00"     // ADDB <$00       4  } + multiplicand when set
                         " 89 00"     // ADCA #0         2  }
                         " 0A 02"     // DEC <$02        6  }
                         " 26 F1"));  // BNE $1006       3  }
  bus.memory[0x2000] = 13;
  bus.memory[0x2001] = 0x0B;  // three bits set
  m6809::Cpu cpu(bus);
  cpu.registers().dp = 0x20;
  // 10 before the loop, 23 per pass, 6 more in the three passes that add.
  EXPECT_EQ(RunTo(cpu, 0x1015), 10u + 8 * 23 + 3 * 6);
  EXPECT_EQ(cpu.registers().d(), 143);

  RamBus mul_bus;
  mul_bus.Load(0x1000, Bytes("86 0D C6 0B 3D"));  // LDA #13 (2), LDB #11 (2), MUL (11)
  m6809::Cpu mul_cpu(mul_bus);
  EXPECT_EQ(RunTo(mul_cpu, 0x1005), 2u + 2 + 11);
  EXPECT_EQ(mul_cpu.registers().d(), 143);
}

TEST(Program, FourDigitBcdAdditionWithDaa) {
  RamBus bus;
  bus.Load(0x1000, Bytes("B6 20 01"        // LDA $2001   5
                         " BB 20 03"       // ADDA $2003  5   $75 + $69 = $DE
                         " 19"             // DAA         2   + $66: $44, C
                         " B7 20 05"       // STA $2005   5
                         " B6 20 00"       // LDA $2000   5
                         " B9 20 02"       // ADCA $2002  5   $42 + $38 + 1 = $7B
                         " 19"             // DAA         2   + $06: $81
                         " B7 20 04"));    // STA $2004   5
  bus.Load(0x2000, Bytes("42 75 38 69"));  // 4275 + 3869
  m6809::Cpu cpu(bus);
  EXPECT_EQ(RunTo(cpu, 0x1014), 5u + 5 + 2 + 5 + 5 + 5 + 2 + 5);
  EXPECT_EQ(bus.memory[0x2004], 0x81);
  EXPECT_EQ(bus.memory[0x2005], 0x44);
  EXPECT_EQ(cpu.registers().cc & m6809::kCarry, 0);
}

TEST(Program, BlockMoveWithAutoIncrement) {
  RamBus bus;
  bus.Load(0x1000, Bytes("8E 20 00"   // LDX #$2000  3
                         " CE 30 00"  // LDU #$3000  3
                         " C6 05"     // LDB #5      2
                         " A6 80"     // LDA ,X+     6  } per byte
                         " A7 C0"     // STA ,U+     6  } 17
                         " 5A"        // DECB        2  }
                         " 26 F9"));  // BNE $1008   3  }
  bus.Load(0x2000, Bytes("11 22 33 44 55 66"));
  m6809::Cpu cpu(bus);
  EXPECT_EQ(RunTo(cpu, 0x100F), 8u + 5 * 17);
  EXPECT_EQ(bus.Word(0x3000), 0x1122);
  EXPECT_EQ(bus.Word(0x3002), 0x3344);
  EXPECT_EQ(bus.memory[0x3004], 0x55);
  EXPECT_EQ(bus.memory[0x3005], 0x00);  // one byte past the block is untouched
  EXPECT_EQ(cpu.registers().x, 0x2005);
  EXPECT_EQ(cpu.registers().u, 0x3005);
}

TEST(Program, WordMoveWithDoubleIncrementAndSubroutine) {
  RamBus bus;
  bus.Load(0x1000, Bytes("8E 20 00"   // LDX #$2000   3
                         " CE 30 00"  // LDU #$3000   3
                         " 8D 02"     // BSR $100A    7
                         " 20 09"     // BRA $1013    3
                         " EC 81"     // LDD ,X++     8  } twice
                         " ED C1"     // STD ,U++     8  }
                         " EC 81"     // LDD ,X++
                         " ED C1"     // STD ,U++
                         " 39"));     // RTS          5
  bus.Load(0x2000, Bytes("DE AD BE EF"));
  m6809::Cpu cpu(bus);
  EXPECT_EQ(RunTo(cpu, 0x1013), 3u + 3 + 7 + 4 * 8 + 5 + 3);
  EXPECT_EQ(bus.Word(0x3000), 0xDEAD);
  EXPECT_EQ(bus.Word(0x3002), 0xBEEF);
  EXPECT_EQ(cpu.registers().s, 0x8000);
}

}  // namespace
