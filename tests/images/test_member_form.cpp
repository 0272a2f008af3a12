// Tape members in the form of host files: the program header and the LOADM
// segment, with their limits.
#include "services/files/images/member_form.h"

#include <gtest/gtest.h>

#include <string>

#include "services/errors.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

TEST(MemberFormTest, ATapeProgramGetsTheMarkerAndItsLength) {
  EXPECT_EQ(TapeProgramFile("ABC"), Bytes({0xFF, 0x00, 0x03}) + "ABC");
  EXPECT_EQ(TapeProgramFile(""), Bytes({0xFF, 0x00, 0x00}));
  const std::string longest(0xFFFF, 'x');
  EXPECT_EQ(TapeProgramFile(longest).substr(0, 3), Bytes({0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(testing::ErrorOf([] { TapeProgramFile(std::string(0x10000, 'x')); }), kDiskMediaError);
}

TEST(MemberFormTest, TapeMachineCodeBecomesOneSegmentAndTheEndRecord) {
  EXPECT_EQ(MachineCodeFile("\x86\x41\x39", 0x0E00, 0x0E01),
            Bytes({0x00, 0x00, 0x03, 0x0E, 0x00, 0x86, 0x41, 0x39, 0xFF, 0x00, 0x00, 0x0E, 0x01}));
  EXPECT_EQ(MachineCodeFile("", 0x4000, 0xA027), Bytes({0xFF, 0x00, 0x00, 0xA0, 0x27}));
  EXPECT_EQ(MachineCodeFile(std::string(0xFFFF, '\x12'), 0x0000, 0).substr(0, 5),
            Bytes({0x00, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(MachineCodeFile(std::string(0x100, '\x12'), 0xFF00, 0).size(), 5u + 0x100 + 5);
}

TEST(MemberFormTest, MachineCodeNoSegmentHoldsIsError72) {
  struct Row {
    const char* what;
    std::size_t size;
    std::uint16_t load;
  };
  const Row rows[] = {
      {"over 65535 bytes", 0x10000, 0x0000},
      {"past the end of memory", 0x101, 0xFF00},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(testing::ErrorOf([&] { MachineCodeFile(std::string(row.size, 'x'), row.load, 0); }),
              kDiskMediaError)
        << row.what;
  }
}

TEST(MemberFormTest, OnlyBinaryTapeProgramsAndAnyTapeMachineCodeChange) {
  struct Row {
    ImageKind kind;
    unsigned char type;
    bool ascii;
    std::string expected;
  };
  const std::string bytes = "\x01\x02";
  const Row rows[] = {
      {ImageKind::kCassette, kBasicFile, false, Bytes({0xFF, 0x00, 0x02, 0x01, 0x02})},
      {ImageKind::kCassette, kMachineCodeFile, false,
       Bytes({0x00, 0x00, 0x02, 0x30, 0x00, 0x01, 0x02, 0xFF, 0x00, 0x00, 0x30, 0x10})},
      {ImageKind::kCassette, kMachineCodeFile, true,
       Bytes({0x00, 0x00, 0x02, 0x30, 0x00, 0x01, 0x02, 0xFF, 0x00, 0x00, 0x30, 0x10})},
      {ImageKind::kCassette, kBasicFile, true, bytes},
      {ImageKind::kCassette, kDataFile, true, bytes},
      {ImageKind::kCassette, kDataFile, false, bytes},
      {ImageKind::kDisk, kBasicFile, false, bytes},
      {ImageKind::kDisk, kMachineCodeFile, false, bytes},
      {ImageKind::kDisk, kTextFile, true, bytes},
  };
  for (const Row& row : rows) {
    ImageMember member;
    member.file_type = row.type;
    member.ascii = row.ascii;
    member.load_address = 0x3000;
    member.exec_address = 0x3010;
    EXPECT_EQ(HostFormOfMember(row.kind, member, bytes), row.expected)
        << static_cast<int>(row.kind) << " type " << int{row.type} << " ascii " << row.ascii;
  }
}

}  // namespace
}  // namespace coco
