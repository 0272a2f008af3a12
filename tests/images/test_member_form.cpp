// Tape members in the form of host files: the program header and the LOADM
// segment, with their limits.
#include "services/files/images/member_form.h"

#include <gtest/gtest.h>

#include <string>

#include "services/errors.h"
#include "tests/basic/program_bytes.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

// Checks the conversion of image members to host file bytes against sequences spelled out by hand
// with this helper, which allows 0x00 bytes that a plain literal would end at. TapeProgramFile and
// MachineCodeFile are tested alone first, at and just past their 16-bit limits. The table at the
// end then runs HostFormOfMember, which picks the form from the image kind, the filed type and the
// bytes, and reuses those two functions to state what some tape members should become.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

TEST(MemberFormTest, ATapeProgramGetsTheMarkerAndItsLength) {
  // The header is 0xFF and a two-byte length, high byte first, so three bytes of body give FF 00
  // 03.
  EXPECT_EQ(TapeProgramFile("ABC"), Bytes({0xFF, 0x00, 0x03}) + "ABC");
  EXPECT_EQ(TapeProgramFile(""), Bytes({0xFF, 0x00, 0x00}));
  const std::string longest(0xFFFF, 'x');
  EXPECT_EQ(TapeProgramFile(longest).substr(0, 3), Bytes({0xFF, 0xFF, 0xFF}));
  // One byte more than 0xFFFF no longer fits the two-byte length, and it is refused rather than
  // wrapped round to 0.
  EXPECT_EQ(testing::ErrorOf([] { TapeProgramFile(std::string(0x10000, 'x')); }), kDiskMediaError);
}

TEST(MemberFormTest, TapeMachineCodeBecomesOneSegmentAndTheEndRecord) {
  // The segment is 00, length 0003, load address 0E00 and the three bytes; the end record is FF 00
  // 00 and the start address 0E01.
  EXPECT_EQ(MachineCodeFile("\x86\x41\x39", 0x0E00, 0x0E01),
            Bytes({0x00, 0x00, 0x03, 0x0E, 0x00, 0x86, 0x41, 0x39, 0xFF, 0x00, 0x00, 0x0E, 0x01}));
  // With no bytes there is no segment at all, just the end record, because a segment of length 0
  // is not written.
  EXPECT_EQ(MachineCodeFile("", 0x4000, 0xA027), Bytes({0xFF, 0x00, 0x00, 0xA0, 0x27}));
  EXPECT_EQ(MachineCodeFile(std::string(0xFFFF, '\x12'), 0x0000, 0).substr(0, 5),
            Bytes({0x00, 0xFF, 0xFF, 0x00, 0x00}));
  // 0x100 bytes from 0xFF00 end exactly at 0xFFFF, the last address, so they are still allowed.
  // The size is 5 bytes of segment header, 256 of code and 5 of end record.
  EXPECT_EQ(MachineCodeFile(std::string(0x100, '\x12'), 0xFF00, 0).size(), 5u + 0x100 + 5);
}

TEST(MemberFormTest, MachineCodeNoSegmentHoldsIsError72) {
  struct Row {
    const char* what;
    std::size_t size;
    std::uint16_t load;
  };
  // Each row is one byte over a limit: 0x10000 does not fit the length field, and 0x101 bytes from
  // 0xFF00 would need address 0x10000.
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

// The bytes decide where they and the file type disagree: machine code
// filed as type 0 on a disk is served as machine code, and a binary member
// of type 0 that is no program is data, never a cut-short text.
TEST(MemberFormTest, WhatAMemberIsFollowsFromItsBytes) {
  // Two segments, of 2 bytes at 0E00 and 1 byte at 0F00, then the end record: 7 + 6 + 5 = 18
  // bytes. The row that keeps the first 10 ends inside the second segment's header.
  const std::string segments = Bytes({0x00, 0x00, 0x02, 0x0E, 0x00, 0x86, 0x39}) +
                               Bytes({0x00, 0x00, 0x01, 0x0F, 0x00, 0x12}) +
                               Bytes({0xFF, 0x00, 0x00, 0x0E, 0x00});
  const std::string body = testing::ProgramBody({{10, "\x87\"HI\""}, {20, "\x81"}});
  // Two zero bytes in place of a next line's link end a BASIC program. The tape rows use the body
  // both with and without them.
  const std::string ended = body + Bytes({0x00, 0x00});
  const std::string program = testing::ProgramFile(ended, static_cast<unsigned>(ended.size()));
  // What a tape member of the two bytes 01 02 must become, given the load address 3000 and start
  // address 3010 that the loop below sets for each row.
  const std::string wrapped_code =
      Bytes({0x00, 0x00, 0x02, 0x30, 0x00, 0x01, 0x02, 0xFF, 0x00, 0x00, 0x30, 0x10});
  const std::string data = "\x01\x02";
  // The explicit count of 9 keeps the two bytes after the carriage return; without it the string
  // would stop at the first 0x00.
  const std::string zeros_after("10 END\r\0\0", 9);
  const std::string byte_after("10 END\r\0X", 9);
  // The fields down to bytes describe the member as filed; served_type and served are what the
  // host should see.
  struct Row {
    const char* what;
    ImageKind kind;
    unsigned char type;
    bool ascii;
    std::string bytes;
    unsigned char served_type;
    std::string served;
  };
  const ImageKind disk = ImageKind::kDisk;
  const ImageKind tape = ImageKind::kCassette;
  // The same two bytes 01 02 come out in several ways. A disk member filed as type 2 stays machine
  // code, one filed as type 0 becomes data, and a tape member of type 2 is wrapped in a segment
  // because the tape keeps its addresses outside the bytes.
  const Row rows[] = {
      {"disk program", disk, kBasicFile, false, program, kBasicFile, program},
      {"disk machine code filed as type 0", disk, kBasicFile, false, segments, kMachineCodeFile,
       segments},
      {"disk machine code", disk, kMachineCodeFile, false, segments, kMachineCodeFile, segments},
      {"disk program filed as machine code", disk, kMachineCodeFile, false, program, kBasicFile,
       program},
      {"disk type 2 of neither form stays as filed", disk, kMachineCodeFile, false, data,
       kMachineCodeFile, data},
      {"disk type 0 of neither form is data", disk, kBasicFile, false, data, kDataFile, data},
      {"disk type 0 after 0xFF no program", disk, kBasicFile, false, "\xFF\x00\x05\x01\x02",
       kDataFile, "\xFF\x00\x05\x01\x02"},
      {"disk segments cut short", disk, kBasicFile, false, segments.substr(0, 10), kDataFile,
       segments.substr(0, 10)},
      {"disk segments with bytes after the end record", disk, kBasicFile, false, segments + "!",
       kDataFile, segments + "!"},
      {"disk empty segment", disk, kBasicFile, false,
       Bytes({0x00, 0x00, 0x00, 0x0E, 0x00, 0xFF, 0x00, 0x00, 0x0E, 0x00}), kDataFile,
       Bytes({0x00, 0x00, 0x00, 0x0E, 0x00, 0xFF, 0x00, 0x00, 0x0E, 0x00})},
      {"disk binary data as segments", disk, kDataFile, false, segments, kMachineCodeFile,
       segments},
      {"disk binary data", disk, kDataFile, false, data, kDataFile, data},
      {"disk ASCII text", disk, kTextFile, true, data, kTextFile, data},
      {"disk ASCII program ending in zeros", disk, kBasicFile, true, zeros_after, kBasicFile,
       zeros_after},
      {"disk ASCII member with bytes after a 0x00", disk, kBasicFile, true, byte_after, kDataFile,
       byte_after},
      {"tape program", tape, kBasicFile, false, body, kBasicFile, TapeProgramFile(body)},
      {"tape program with its end link", tape, kBasicFile, false, ended, kBasicFile,
       TapeProgramFile(ended)},
      {"tape machine code filed as type 0", tape, kBasicFile, false, segments, kMachineCodeFile,
       segments},
      {"tape type 0 of neither form is data", tape, kBasicFile, false, data + "\x05", kDataFile,
       data + "\x05"},
      {"tape machine code", tape, kMachineCodeFile, false, data, kMachineCodeFile, wrapped_code},
      {"tape machine code flagged ASCII", tape, kMachineCodeFile, true, data, kMachineCodeFile,
       wrapped_code},
      {"tape ASCII program", tape, kBasicFile, true, data, kBasicFile, data},
      {"tape ASCII data", tape, kDataFile, true, data, kDataFile, data},
      {"tape binary data", tape, kDataFile, false, data, kDataFile, data},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ImageMember member;
    member.file_type = row.type;
    member.ascii = row.ascii;
    // Set for disk members too, although their expected bytes never contain these addresses; a
    // disk file carries its own in its segments.
    member.load_address = 0x3000;
    member.exec_address = 0x3010;
    const HostForm form = HostFormOfMember(row.kind, member, row.bytes);
    EXPECT_EQ(form.file_type, row.served_type);
    // The ASCII flag is kept except on machine code, so a flagged tape member of type 2 loses it,
    // while a flagged member served as data keeps it.
    EXPECT_EQ(form.ascii, row.ascii && row.served_type != kMachineCodeFile);
    EXPECT_EQ(form.bytes, row.served);
  }
}

}  // namespace
}  // namespace coco
