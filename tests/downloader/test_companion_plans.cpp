// Block 0 and the data blocks pendrake plans for a companion load, and the
// checks against the CoCo's memory that keep a load from writing over the
// direct page, the stack or the companion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/companion_session.h"

namespace coco {
namespace {

std::string Word(unsigned value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// A machine-code file of `segments` (address, bytes), then its exec address.
std::string MachineCode(const std::vector<std::pair<unsigned, std::string>>& segments,
                        unsigned exec) {
  std::string file;
  for (const auto& [address, bytes] : segments)
    file +=
        std::string(1, '\0') + Word(static_cast<unsigned>(bytes.size())) + Word(address) + bytes;
  return file + "\xFF" + Word(0) + Word(exec);
}

// A Disk BASIC file of an image of `length` bytes that ends as a program does.
std::string BasicFile(std::size_t length) {
  std::string image(length, 'x');
  image[length - 2] = image[length - 1] = '\0';
  return "\xFF" + Word(static_cast<unsigned>(length)) + image;
}

constexpr CocoMemory kMemory{0x1E01, 0x1E03, 0x7900};

TEST(CompanionPlanTest, BasicProgramGoesToTxttabAndSetsVartabPastIt) {
  const CompanionLoad plan = LoadPlan(BasicFile(300), false, kMemory);
  ASSERT_FALSE(plan.refused()) << plan.message;
  ASSERT_EQ(plan.block0.size(), 256u);
  // Stored and relinked; VARTAB ($1B) := TXTTAB + 300; one segment.
  EXPECT_EQ(plan.block0.substr(0, 10),
            std::string("\x03\x01\x00\x1B", 4) + Word(0x1E01 + 300) + Word(0x1E01) + Word(300));
  EXPECT_EQ(plan.block0.substr(10), std::string(246, '\0'));
  ASSERT_EQ(plan.blocks.size(), 2u);
  EXPECT_EQ(plan.blocks[0], std::string(256, 'x'));
  EXPECT_EQ(plan.blocks[1], std::string(42, 'x') + std::string(2, '\0'));
  EXPECT_EQ(plan.bytes, 300);
  EXPECT_FALSE(plan.machine_code);
}

TEST(CompanionPlanTest, MachineCodeGoesBySegmentsAndStoresItsExecAddress) {
  const std::string big(257, 'b');
  const CompanionLoad plan =
      LoadPlan(MachineCode({{0x3000, big}, {0x5000, ""}, {0x0600, "cd"}}, 0x3012), true, kMemory);
  ASSERT_FALSE(plan.refused()) << plan.message;
  // The empty segment dropped; each segment starts a block of its own.
  EXPECT_EQ(plan.block0.substr(0, 14), std::string("\x01\x02\x00\x9D", 4) + Word(0x3012) +
                                           Word(0x3000) + Word(257) + Word(0x0600) + Word(2));
  EXPECT_EQ(plan.blocks, (std::vector<std::string>{big.substr(0, 256), "b", "cd"}));
  EXPECT_TRUE(plan.machine_code);
}

TEST(CompanionPlanTest, MessageIsAllTextFromByteSix) {
  // The CoCo prints it as it comes: the short row is ended.
  EXPECT_EQ(MessageBlock("NOT FOUND"),
            std::string(6, '\0') + "NOT FOUND\r" + std::string(256 - 6 - 10, '\0'));
  // The longest text leaves its ending 00 in the block.
  const std::string too_long(300, 'A');
  EXPECT_EQ(MessageBlock(too_long), std::string(6, '\0') + std::string(249, 'A') + '\0');
}

// A segment from $0400 up, ending (address + length, no wrap) at least 64
// bytes below the stack the packet sent; anything else is refused whole.
TEST(CompanionPlanTest, LoadsAreRefusedUnlessEverySegmentFitsTheCocosMemory) {
  struct Case {
    const char* label;
    std::string file;
    bool machine_code;
    CocoMemory memory;
    bool taken;
  };
  const std::string four(4, 'm');
  const unsigned end = 0x4000 + 4;
  const std::vector<Case> cases = {
      {"starting at $03FF", MachineCode({{0x03FF, four}}, 0x03FF), true, kMemory, false},
      {"starting at $0400", MachineCode({{0x0400, four}}, 0x0400), true, kMemory, true},
      {"ending 64 below S",
       MachineCode({{0x4000, four}}, 0x4000),
       true,
       {0x1E01, 0, end + 64},
       true},
      {"ending 63 below S",
       MachineCode({{0x4000, four}}, 0x4000),
       true,
       {0x1E01, 0, end + 63},
       false},
      {"wrapping past $FFFF",
       MachineCode({{0xFFF0, std::string(0x20, 'w')}}, 0xFFF0),
       true,
       {0x1E01, 0, 0xFFFF},
       false},
      {"one segment of several too high",
       MachineCode({{0x0600, four}, {0x7900, four}, {0x0700, four}}, 0x0600), true, kMemory, false},
      {"a program that fits below S", BasicFile(100), false, {0x1E01, 0, 0x1E01 + 100 + 64}, true},
      {"a program that does not", BasicFile(100), false, {0x1E01, 0, 0x1E01 + 100 + 63}, false},
      {"a program whose TXTTAB lies below $0400",
       BasicFile(100),
       false,
       {0x03FF, 0, 0x7900},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CompanionLoad plan = LoadPlan(c.file, c.machine_code, c.memory);
    EXPECT_EQ(!plan.refused(), c.taken);
    if (c.taken) continue;
    EXPECT_EQ(plan.refusal, "too-large");
    EXPECT_EQ(plan.block0, MessageBlock("TOO LARGE"));
    EXPECT_TRUE(plan.blocks.empty());
    EXPECT_FALSE(plan.machine_code);
  }
}

}  // namespace
}  // namespace coco
