// Where each access falls inside an instruction: fetches on the first
// cycles, a load's read and a store's write on the last (16-bit data: high
// byte one cycle earlier), a read-modify-write's read one cycle before its
// write. Counted loops on the CoCo depend on exactly this.
#include <gtest/gtest.h>

#include "m6809/cpu.h"
#include "tests/m6809/ram_bus.h"

namespace {

using m6809_test::Access;
using m6809_test::Bytes;
using m6809_test::RamBus;

struct Row {
  const char* text;
  const char* bytes;
  std::vector<Access> accesses;  // cycles counted from the instruction's first
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.text;
}

constexpr bool R = false;
constexpr bool W = true;

const Row kRows[] = {
    {"LDA $FF22",
     "B6 FF 22",
     {{R, 0x1000, 0xB6, 0}, {R, 0x1001, 0xFF, 1}, {R, 0x1002, 0x22, 2}, {R, 0xFF22, 0x5A, 4}}},
    {"LDA <$22 (DP=$FF)",
     "96 22",
     {{R, 0x1000, 0x96, 0}, {R, 0x1001, 0x22, 1}, {R, 0xFF22, 0x5A, 3}}},
    {"STA <$22", "97 22", {{R, 0x1000, 0x97, 0}, {R, 0x1001, 0x22, 1}, {W, 0xFF22, 0x00, 3}}},
    {"LDA ,X+", "A6 80", {{R, 0x1000, 0xA6, 0}, {R, 0x1001, 0x80, 1}, {R, 0xFF22, 0x5A, 5}}},
    {"STA ,X+", "A7 80", {{R, 0x1000, 0xA7, 0}, {R, 0x1001, 0x80, 1}, {W, 0xFF22, 0x00, 5}}},
    {"LDD $FF22",
     "FC FF 22",
     {{R, 0x1000, 0xFC, 0},
      {R, 0x1001, 0xFF, 1},
      {R, 0x1002, 0x22, 2},
      {R, 0xFF22, 0x5A, 4},
      {R, 0xFF23, 0xA5, 5}}},
    {"LDY $FF22",
     "10 BE FF 22",
     {{R, 0x1000, 0x10, 0},
      {R, 0x1001, 0xBE, 1},
      {R, 0x1002, 0xFF, 2},
      {R, 0x1003, 0x22, 3},
      {R, 0xFF22, 0x5A, 5},
      {R, 0xFF23, 0xA5, 6}}},
    {"INC $FF22",
     "7C FF 22",
     {{R, 0x1000, 0x7C, 0},
      {R, 0x1001, 0xFF, 1},
      {R, 0x1002, 0x22, 2},
      {R, 0xFF22, 0x5A, 5},
      {W, 0xFF22, 0x5B, 6}}},
    {"LSR <$22",
     "04 22",
     {{R, 0x1000, 0x04, 0}, {R, 0x1001, 0x22, 1}, {R, 0xFF22, 0x5A, 4}, {W, 0xFF22, 0x2D, 5}}},
    {"STD >0,X",
     "ED 89 00 00",
     {{R, 0x1000, 0xED, 0},
      {R, 0x1001, 0x89, 1},
      {R, 0x1002, 0x00, 2},
      {R, 0x1003, 0x00, 3},
      {W, 0xFF22, 0x00, 7},
      {W, 0xFF23, 0x00, 8}}},
};

class AccessTiming : public testing::TestWithParam<Row> {};

TEST_P(AccessTiming, FallsOnTheDatasheetCycle) {
  const Row& row = GetParam();
  RamBus bus;
  bus.Load(0x1000, Bytes(row.bytes));
  bus.memory[0xFF22] = 0x5A;
  bus.memory[0xFF23] = 0xA5;
  m6809::Cpu cpu(bus);
  cpu.registers().pc = 0x1000;
  cpu.registers().dp = 0xFF;
  cpu.registers().x = 0xFF22;
  constexpr std::uint64_t kStart = 1000;
  cpu.SetCycles(kStart);
  bus.recording = true;
  cpu.Step();
  std::vector<Access> expected = row.accesses;
  for (Access& access : expected) access.cycle += kStart;
  ASSERT_EQ(bus.log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(bus.log[i].write, expected[i].write) << "access " << i;
    EXPECT_EQ(bus.log[i].address, expected[i].address) << "access " << i;
    EXPECT_EQ(bus.log[i].value, expected[i].value) << "access " << i;
    EXPECT_EQ(bus.log[i].cycle, expected[i].cycle) << "access " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Instructions, AccessTiming, testing::ValuesIn(kRows));

// A polling loop sees a level change at the cycle the read falls on: the
// loop's reads of $FF22 come every 9 cycles (LDB <$22 4, LSRB 2,
// BCS 3), at the 4th cycle of each pass.
TEST(AccessTiming, PollingLoopReadsEveryNineCycles) {
  RamBus bus;
  bus.Load(0x1000, Bytes("D6 22 54 25 FB"));  // LDB <$22; LSRB; BCS $1000
  bus.memory[0xFF22] = 0x01;
  m6809::Cpu cpu(bus);
  cpu.registers().pc = 0x1000;
  cpu.registers().dp = 0xFF;
  bus.recording = true;
  for (int i = 0; i < 9; ++i) cpu.Step();
  std::vector<std::uint64_t> reads;
  for (const Access& access : bus.log) {
    if (access.address == 0xFF22) reads.push_back(access.cycle);
  }
  EXPECT_EQ(reads, (std::vector<std::uint64_t>{3, 12, 21}));
}

}  // namespace
