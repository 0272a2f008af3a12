// Interrupts taken and returned from: what each one stacks, the masks it
// sets, its vector and its cycles; CWAI and SYNC; NMI's arming; SWI 1-3.
#include <gtest/gtest.h>

#include "m6809/cpu.h"
#include "tests/m6809/ram_bus.h"

namespace {

using m6809_test::Bytes;
using m6809_test::RamBus;
using namespace m6809;

class Interrupts : public testing::Test {
 protected:
  Interrupts() : cpu(bus) {
    bus.SetWord(kResetVector, 0x1000);
    bus.SetWord(kIrqVector, 0x4000);
    bus.SetWord(kFirqVector, 0x4100);
    bus.SetWord(kNmiVector, 0x4200);
    bus.SetWord(kSwiVector, 0x4300);
    bus.SetWord(kSwi2Vector, 0x4400);
    bus.SetWord(kSwi3Vector, 0x4500);
    for (std::uint16_t handler : {0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x4500}) {
      bus.memory[handler] = 0x3B;  // RTI
    }
    cpu.Reset();
    Registers& r = cpu.registers();
    r.a = 0x01;
    r.b = 0x02;
    r.dp = 0x03;
    r.x = 0x0405;
    r.y = 0x0607;
    r.u = 0x0809;
    r.s = 0x8000;
  }

  // The 12 bytes of an entire frame at S, CC first.
  void ExpectEntireFrame(std::uint8_t cc, std::uint16_t pc) {
    const std::uint16_t s = cpu.registers().s;
    EXPECT_EQ(s, 0x8000 - 12);
    EXPECT_EQ(bus.memory[s], cc);
    EXPECT_EQ(bus.memory[s + 1], 0x01);
    EXPECT_EQ(bus.memory[s + 2], 0x02);
    EXPECT_EQ(bus.memory[s + 3], 0x03);
    EXPECT_EQ(bus.Word(s + 4), 0x0405);
    EXPECT_EQ(bus.Word(s + 6), 0x0607);
    EXPECT_EQ(bus.Word(s + 8), 0x0809);
    EXPECT_EQ(bus.Word(s + 10), pc);
  }

  void ExpectRegistersBack(std::uint8_t cc, std::uint16_t pc) {
    const Registers& r = cpu.registers();
    EXPECT_EQ(m6809_test::Describe(r), m6809_test::Describe(Registers{0x01, 0x02, 0x03, cc, 0x0405,
                                                                      0x0607, 0x0809, 0x8000, pc}));
  }

  RamBus bus;
  Cpu cpu;
};

TEST_F(Interrupts, ResetLoadsThePcAndMasksBoth) {
  bus.SetWord(kResetVector, 0xA027);
  cpu.Reset();
  EXPECT_EQ(cpu.registers().pc, 0xA027);
  EXPECT_EQ(cpu.registers().cc, kIrqMask | kFirqMask);
  EXPECT_EQ(cpu.registers().dp, 0);
  EXPECT_EQ(cpu.cycles(), 0u);
}

TEST_F(Interrupts, IrqStacksTheEntireFrameAndRtiRestoresIt) {
  bus.memory[0x1000] = 0x12;  // NOP
  cpu.registers().cc = kCarry;
  cpu.SetIrqLine(true);
  EXPECT_EQ(cpu.Step(), 19);
  ExpectEntireFrame(kEntire | kCarry, 0x1000);
  EXPECT_EQ(cpu.registers().pc, 0x4000);
  EXPECT_EQ(cpu.registers().cc, kEntire | kIrqMask | kCarry);
  EXPECT_EQ(cpu.Step(), 15);  // RTI of an entire frame: the line is still up but I was set
  ExpectRegistersBack(kEntire | kCarry, 0x1000);
  EXPECT_EQ(cpu.Step(), 19);  // I clear again: the level is taken again
  cpu.SetIrqLine(false);
  EXPECT_EQ(cpu.Step(), 15);
  EXPECT_EQ(cpu.Step(), 2);  // the NOP at last
  EXPECT_EQ(cpu.cycles(), 19u + 15 + 19 + 15 + 2);
}

TEST_F(Interrupts, MaskedLinesWaitForTheirMask) {
  bus.Load(0x1000, Bytes("12 1C EF"));  // NOP; ANDCC #$EF
  cpu.registers().cc = kIrqMask | kFirqMask;
  cpu.SetIrqLine(true);
  EXPECT_EQ(cpu.Step(), 2);
  EXPECT_EQ(cpu.Step(), 3);
  EXPECT_EQ(cpu.Step(), 19);
  EXPECT_EQ(cpu.registers().pc, 0x4000);
}

TEST_F(Interrupts, FirqStacksPcAndCcWithEClearAndWinsOverIrq) {
  cpu.registers().cc = kEntire | kNegative;
  cpu.SetIrqLine(true);
  cpu.SetFirqLine(true);
  EXPECT_EQ(cpu.Step(), 10);
  EXPECT_EQ(cpu.registers().s, 0x8000 - 3);
  EXPECT_EQ(bus.memory[0x7FFD], kNegative);  // E cleared in the stacked CC
  EXPECT_EQ(bus.Word(0x7FFE), 0x1000);
  EXPECT_EQ(cpu.registers().pc, 0x4100);
  EXPECT_EQ(cpu.registers().cc, kIrqMask | kFirqMask | kNegative);
  cpu.SetIrqLine(false);
  cpu.SetFirqLine(false);
  EXPECT_EQ(cpu.Step(), 6);  // RTI of a FIRQ frame
  EXPECT_EQ(cpu.registers().pc, 0x1000);
  EXPECT_EQ(cpu.registers().cc, kNegative);
  EXPECT_EQ(cpu.registers().s, 0x8000);
}

TEST_F(Interrupts, NmiIsArmedOnlyOnceSIsLoaded) {
  bus.Load(0x1000, Bytes("12 10 CE 80 00 12"));  // NOP; LDS #$8000; NOP
  cpu.TriggerNmi();                              // not armed: lost
  EXPECT_EQ(cpu.Step(), 2);
  EXPECT_EQ(cpu.Step(), 4);
  EXPECT_EQ(cpu.registers().pc, 0x1005);
  cpu.TriggerNmi();
  cpu.registers().cc = kIrqMask | kFirqMask;  // NMI has no mask
  EXPECT_EQ(cpu.Step(), 19);
  ExpectEntireFrame(kEntire | kIrqMask | kFirqMask, 0x1005);
  EXPECT_EQ(cpu.registers().pc, 0x4200);
  EXPECT_EQ(cpu.Step(), 15);
  EXPECT_EQ(cpu.Step(), 2);  // the edge was taken once
  EXPECT_EQ(cpu.registers().pc, 0x1006);
}

// Each way an instruction loads S arms NMI; S set from outside does not,
// until the machine says so.
TEST(NmiArming, EveryInstructionThatLoadsSArmsIt) {
  for (const char* code : {"10 CE 80 00", "32 E4", "1F 14", "1E 14", "37 40", "10 FE 20 00"}) {
    RamBus bus;
    bus.Load(0x1000, Bytes(code));
    bus.SetWord(kNmiVector, 0x4200);
    bus.SetWord(0x2000, 0x8000);
    Cpu cpu(bus);
    cpu.registers().pc = 0x1000;
    cpu.registers().x = 0x8000;
    cpu.registers().s = 0x8000;  // set from outside: not armed
    cpu.registers().u = 0x2000;
    cpu.TriggerNmi();
    cpu.Step();
    EXPECT_NE(cpu.registers().pc, 0x4200) << code;
    cpu.TriggerNmi();
    EXPECT_EQ(cpu.Step(), 19) << code;
    EXPECT_EQ(cpu.registers().pc, 0x4200) << code;
  }
  RamBus bus;
  bus.SetWord(kNmiVector, 0x4200);
  Cpu cpu(bus);
  cpu.registers().s = 0x8000;
  cpu.ArmNmi();
  cpu.TriggerNmi();
  EXPECT_EQ(cpu.Step(), 19);
  EXPECT_EQ(cpu.registers().pc, 0x4200);
}

TEST_F(Interrupts, SwiSetsBothMasksSwi2AndSwi3Neither) {
  bus.Load(0x1000, Bytes("3F 10 3F 11 3F"));
  cpu.registers().cc = 0;
  EXPECT_EQ(cpu.Step(), 19);
  ExpectEntireFrame(kEntire, 0x1001);
  EXPECT_EQ(cpu.registers().pc, 0x4300);
  EXPECT_EQ(cpu.registers().cc, kEntire | kIrqMask | kFirqMask);
  EXPECT_EQ(cpu.Step(), 15);
  ExpectRegistersBack(kEntire, 0x1001);
  EXPECT_EQ(cpu.Step(), 20);
  ExpectEntireFrame(kEntire, 0x1003);
  EXPECT_EQ(cpu.registers().pc, 0x4400);
  EXPECT_EQ(cpu.registers().cc, kEntire);
  EXPECT_EQ(cpu.Step(), 15);
  EXPECT_EQ(cpu.Step(), 20);
  EXPECT_EQ(cpu.registers().pc, 0x4500);
  EXPECT_EQ(cpu.registers().cc, kEntire);
}

TEST_F(Interrupts, CwaiStacksFirstThenWaitsForTheInterrupt) {
  bus.Load(0x1000, Bytes("3C EF 12"));  // CWAI #$EF; NOP
  cpu.registers().cc = kIrqMask | kFirqMask | kCarry;
  EXPECT_EQ(cpu.Step(), 17);
  EXPECT_TRUE(cpu.waiting());
  ExpectEntireFrame(kEntire | kFirqMask | kCarry, 0x1002);
  EXPECT_EQ(cpu.Step(), 1);
  EXPECT_EQ(cpu.Step(), 1);
  cpu.SetFirqLine(true);  // still masked by F: no wake
  EXPECT_EQ(cpu.Step(), 1);
  cpu.SetIrqLine(true);
  EXPECT_EQ(cpu.Step(), 3);  // the vector only: 17 + 3 = the datasheet's 20
  EXPECT_FALSE(cpu.waiting());
  EXPECT_EQ(cpu.registers().pc, 0x4000);
  EXPECT_EQ(cpu.registers().s, 0x8000 - 12);
  cpu.SetIrqLine(false);
  cpu.SetFirqLine(false);
  EXPECT_EQ(cpu.Step(), 15);
  ExpectRegistersBack(kEntire | kFirqMask | kCarry, 0x1002);
  EXPECT_EQ(cpu.cycles(), 17u + 1 + 1 + 1 + 3 + 15);
}

TEST_F(Interrupts, FirqAfterCwaiReturnsTheEntireFrame) {
  bus.Load(0x1000, Bytes("3C AF"));  // CWAI #$AF: both masks clear
  EXPECT_EQ(cpu.Step(), 17);
  cpu.SetFirqLine(true);
  EXPECT_EQ(cpu.Step(), 3);
  EXPECT_EQ(cpu.registers().pc, 0x4100);
  EXPECT_EQ(cpu.registers().cc & (kIrqMask | kFirqMask), kIrqMask | kFirqMask);
  cpu.SetFirqLine(false);
  EXPECT_EQ(cpu.Step(), 15);  // E was set by CWAI
  ExpectRegistersBack(kEntire, 0x1002);
}

TEST_F(Interrupts, SyncGoesOnAfterAMaskedLine) {
  bus.Load(0x1000, Bytes("13 12"));  // SYNC; NOP
  cpu.registers().cc = kIrqMask | kFirqMask;
  EXPECT_EQ(cpu.Step(), 2);
  EXPECT_TRUE(cpu.waiting());
  EXPECT_EQ(cpu.Step(), 1);
  cpu.SetIrqLine(true);
  EXPECT_EQ(cpu.Step(), 2);
  EXPECT_FALSE(cpu.waiting());
  EXPECT_EQ(cpu.Step(), 2);  // the NOP, no interrupt
  EXPECT_EQ(cpu.registers().pc, 0x1002);
}

TEST_F(Interrupts, SyncTakesAnUnmaskedInterrupt) {
  bus.Load(0x1000, Bytes("13 12"));
  cpu.registers().cc = kFirqMask;
  EXPECT_EQ(cpu.Step(), 2);
  cpu.SetIrqLine(true);
  EXPECT_EQ(cpu.Step(), 2);
  EXPECT_EQ(cpu.Step(), 19);
  ExpectEntireFrame(kEntire | kFirqMask, 0x1001);
  cpu.SetIrqLine(false);
  EXPECT_EQ(cpu.Step(), 15);
  EXPECT_EQ(cpu.Step(), 2);
  EXPECT_EQ(cpu.registers().pc, 0x1002);
}

}  // namespace
