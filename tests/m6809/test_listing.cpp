// Listing files: a small listing parsed into lines and segments, its bytes
// disassembled back to its instruction column, the line format, and the
// lines a listing must not have.
#include <gtest/gtest.h>

#include "m6809/listing.h"

namespace {

// Line ends are mixed: CR LF on the first and third lines, a bare LF on the others. The addressed
// lines cover $3F00-$3F11, $3F20-$3F29 and $3F30, with the six reserved bytes at $3F2A carrying an
// address but no data.
constexpr const char* kListing =
    "; send a byte on the bit-banger\r\n"
    "\n"
    "3F00: 86 55       LDA #$55       ; marking\r\n"
    "3F02: B7 FF 20    STA $FF20\n"
    "3F05: 8E 3F 20    LDX #$3F20\n"
    "3F08: A6 80       LDA ,X+        ; next byte; of the text\n"
    "3F0A: 10 27 00 10 LBEQ $3F1E\n"
    "3F0E: 34 16       PSHS A,B,X\n"
    "3F10: 20 FE       BRA $3F10\n"
    "   ; the text\n"
    "3F20: 48 49 3B    FCC \"HI;\"        ; a quoted ; is no comment\n"
    "3F23: 12 34       FDB $1234\n"
    "3F25: 01 02 03 04 05\n"
    "3F2A:             RMB 6\n"
    "3F30: 39          RTS\n";

TEST(Listing, ParsesLinesAndSegments) {
  const m6809::Listing listing = m6809::ParseListing(kListing);
  ASSERT_EQ(listing.lines.size(), 12u);
  const m6809::ListingLine& first = listing.lines[0];
  EXPECT_EQ(first.line_number, 3);
  EXPECT_EQ(first.address, 0x3F00);
  EXPECT_EQ(first.bytes, (std::vector<std::uint8_t>{0x86, 0x55}));
  EXPECT_EQ(first.instruction, "LDA #$55");
  EXPECT_EQ(first.comment, "marking");
  EXPECT_EQ(listing.lines[3].comment, "next byte; of the text");
  EXPECT_EQ(listing.lines[7].instruction, "FCC \"HI;\"");
  EXPECT_EQ(listing.lines[7].comment, "a quoted ; is no comment");
  EXPECT_EQ(listing.lines[9].instruction, "");
  EXPECT_EQ(listing.lines[9].bytes.size(), 5u);
  EXPECT_TRUE(listing.lines[10].bytes.empty());

  // A segment runs on while each line starts where the last one's bytes ended. The first holds
  // 2+3+3+2+4+2+2 = $12 bytes and would go on at $3F12, but the text starts at $3F20. RMB adds no
  // bytes, so RTS at $3F30 begins a third.
  ASSERT_EQ(listing.segments.size(), 3u);
  EXPECT_EQ(listing.segments[0].address, 0x3F00);
  EXPECT_EQ(listing.segments[0].bytes.size(), 0x12u);
  EXPECT_EQ(listing.segments[1].address, 0x3F20);
  EXPECT_EQ(listing.segments[1].bytes,
            (std::vector<std::uint8_t>{0x48, 0x49, 0x3B, 0x12, 0x34, 1, 2, 3, 4, 5}));
  EXPECT_EQ(listing.segments[2].address, 0x3F30);
  EXPECT_EQ(listing.segments[2].bytes, (std::vector<std::uint8_t>{0x39}));
}

// An empty result means agreement. The FCC and FDB lines, the line of bare bytes and the RMB line
// must pass too, though their bytes are not the instructions a plain decode would show.
TEST(Listing, BytesDisassembleToTheInstructionColumn) {
  const m6809::Listing listing = m6809::ParseListing(kListing);
  EXPECT_EQ(m6809::CheckDisassembly(listing), std::vector<std::string>{});
}

TEST(Listing, AWrongInstructionColumnIsNamedByLine) {
  const m6809::Listing listing = m6809::ParseListing(
      "3F00: 86 55       LDA #$55\n"
      "3F02: A6 05       LDA <5,X\n"    // the bytes are the 5-bit form
      "3F04: 10 27 00    LBEQ $3F08\n"  // a byte short
      "3F07: 01          NOP\n");       // undefined
  const std::vector<std::string> problems = m6809::CheckDisassembly(listing);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "line 2: the bytes are \"LDA 5,X\", the listing says \"LDA <5,X\"");
  EXPECT_EQ(problems[1].substr(0, 7), "line 3:");
  EXPECT_EQ(problems[2], "line 4: the bytes are \"FCB $01\", the listing says \"NOP\"");
}

TEST(Listing, FormatsLinesAsItParsesThem) {
  // Five bytes overrun the instruction column, so LDY follows after two blanks instead of being
  // aligned. A line without instruction or comment ends at its last byte, with no padding.
  for (const char* text :
       {"3F00: 86 55       LDA #$55       ; marking", "3F02: B7 FF 20    STA $FF20",
        "3F0A: 10 AE 9F 20 00  LDY [$2000]", "3F25: 01 02 03 04 05", "3F2A:             RMB 6"}) {
    const m6809::Listing listing = m6809::ParseListing(text);
    ASSERT_EQ(listing.lines.size(), 1u);
    EXPECT_EQ(m6809::FormatListingLine(listing.lines[0]), text);
  }
}

TEST(Listing, RejectsMalformedLinesNamingThem) {
  struct Case {
    const char* text;
    int line;
  };
  for (const Case& c : {Case{"3F00 86 55  LDA #$55\n", 1}, Case{"\n3G00: 86 55  LDA #$55\n", 2},
                        Case{"; c\n3F00:\n", 2}, Case{"FFFF: 86 55  LDA #$55\n", 1}}) {
    try {
      m6809::ParseListing(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const m6809::ListingError& error) {
      EXPECT_EQ(error.line_number, c.line) << c.text;
    }
  }
}

}  // namespace
