// The line walk over in-memory program files: the texts of lines, the end
// by the declared length, the order check and files shorter than declared.
#include "basic/line_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/basic/program_bytes.h"

namespace coco {
namespace {

using coco::testing::ProgramBody;
using namespace std::string_literals;
using coco::testing::ProgramFile;

// Builds program files in memory, decodes them line by line and compares the listed lines, the
// reason for stopping and the reported offset. WalkFile drives the decoder until the source is
// empty or an outcome other than a line appears, and OneLine wraps it for files with a single
// line. Many cases turn on the declared length, which the tests set apart from the real size of
// the body. Expected values for cut files follow from a missing byte counting as -1.
struct Walk {
  std::vector<std::string> lines;
  LineOutcome stop = LineOutcome::kLine;  // kLine: the input ended first
  std::int64_t location = 0;
};

// Walks a whole file as the translation run does: header, then lines while
// the input is not at its end.
Walk WalkFile(const std::string& file) {
  MemoryByteSource source(file);
  // Skips the 0xFF marker. The source is read in sequence, so the marker, the length and the lines
  // must be taken in this order.
  source.ReadByte();
  LineDecoder decoder(source);
  decoder.SetDeclaredLength(ReadDeclaredLength(source));
  Walk walk;
  while (!source.AtEnd()) {
    DecodeResult result = decoder.DecodeNextLine();
    if (result.outcome != LineOutcome::kLine) {
      walk.stop = result.outcome;
      walk.location = result.location;
      break;
    }
    walk.lines.push_back(result.line);
  }
  return walk;
}

std::string OneLine(int number, const std::string& text) {
  Walk walk = WalkFile(ProgramFile({{number, text}}));
  EXPECT_EQ(walk.stop, LineOutcome::kEndOfProgram);
  // The placeholder makes a wrong line count show up as a failed comparison instead of an access
  // outside the vector.
  return walk.lines.size() == 1 ? walk.lines[0] : "(no single line)";
}

struct TextRow {
  const char* what;
  std::string text;
  const char* listing;
};

TEST(LineDecoder, LineTexts) {
  // Some literals are split because a hex escape takes every hex digit after it: \xA5 followed
  // directly by 20 would be read as one escape. The s suffix keeps a text containing 0x00 whole.
  const TextRow rows[] = {
      {"PRINT A", "\x87 A", " 10  PRINT  A"},
      {"GO TO",
       "\x81\xA5"
       "20",
       " 10  GO TO 20"},
      {"tokens inside quotes", "\x87\"\x80\xB3\"", " 10  PRINT \" FOR =\""},
      {"REM and DATA keep tokens", "\x82\x87:\x86\x80", " 10  REM  PRINT : DATA  FOR "},
      {"control characters", "A\x0D\x01\x7F", " 10 A\x0D\x01\x7F"},
      {"colon before ELSE is copied", "\x85X\xA7Y:\x84Z", " 10  IF X THEN Y: ELSE Z"},
      {"function token", "A=\xFF\x88(1)", " 10 A= STR$(1)"},
      {"0x00 after the prefix is a token",
       "\xFF\x00"
       "A"s,
       " 10 [FF 00?]A"},
      {"CoCo 3 LPEEK is 0xFF 0xA9", "\xFF\xA9(0)", " 10  LPEEK(0)"},
      {"unused function byte 0xA8", "\xFF\xA8", " 10 [FF A8?]"},
      {"statement byte without keyword", "\xF9", " 10 [F9?]"},
      {"empty text", "", " 10 "},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(OneLine(10, row.text), std::string(row.listing));
  }
}

TEST(LineDecoder, LineNumbersFromZeroTo65535) {
  EXPECT_EQ(OneLine(0, "A"), " 0 A");
  EXPECT_EQ(OneLine(65535, "A"), " 65535 A");
}

TEST(LineDecoder, EndsByLengthWithOrWithoutFiller) {
  const std::string body = ProgramBody({{10, "A"}, {20, "B"}});
  // The filler holds zero bytes, so its length of 7 is passed explicitly; otherwise the string
  // would end at the first one.
  for (const std::string& filler : {std::string(), std::string("\x00\x00\x12\x34xyz", 7)}) {
    Walk walk = WalkFile(ProgramFile(body + filler, body.size()));
    EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 A", " 20 B"}));
    EXPECT_EQ(walk.stop, LineOutcome::kEndOfProgram);
  }
}

TEST(LineDecoder, ZeroLinkIsReadLikeAnyOther) {
  std::string body = ProgramBody({{10, "A"}, {20, "B"}});
  // A walk that took a zero link for the end of the program would list nothing here.
  body[0] = body[1] = '\0';
  Walk walk = WalkFile(ProgramFile(body, body.size()));
  EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 A", " 20 B"}));
}

TEST(LineDecoder, EqualNumbersAreListedAndAFallingOneStops) {
  // Line-number fields at body offsets 2, 8, 14 and 20.
  Walk walk = WalkFile(ProgramFile({{10, "A"}, {10, "B"}, {30, "C"}, {20, "D"}}));
  EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 A", " 10 B", " 30 C"}));
  EXPECT_EQ(walk.stop, LineOutcome::kUnknownBytes);
  // Each line takes 6 bytes (link 2, number 2, text 1, terminator 1), so the fourth number sits at
  // 3 x 6 + 2 = 20, counted from the start of the body.
  EXPECT_EQ(walk.location, 20);
}

TEST(LineDecoder, TextPastTheLengthEndsTheLine) {
  const std::string body = ProgramBody({{10, "ABC"}});
  // The length cuts the line after "AB"; the walk then stops at the length.
  Walk walk = WalkFile(ProgramFile(body + ProgramBody({{20, "X"}}), body.size() - 2));
  EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 AB"}));
  EXPECT_EQ(walk.stop, LineOutcome::kEndOfProgram);
}

TEST(LineDecoder, FunctionPrefixAsLastCountedByteLeavesNoTrace) {
  std::string body = ProgramBody({{10, "A\xFF\x88"}});
  // The count covers the link and number (4), then A and 0xFF (2). The 0x88 that would complete
  // the token lies outside it, and the prefix alone must not add text.
  Walk walk = WalkFile(ProgramFile(body, 4 + 2));
  EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 A"}));
}

TEST(LineDecoder, FileShorterThanDeclared) {
  const std::string body = ProgramBody({{10, "AB"}, {20, "CD"}});
  {
    SCOPED_TRACE("ends inside a line's text: listed as far as it goes");
    // Each line has 7 bytes. Cutting 2 removes D and the terminator, and the source runs out
    // before the declared length, so no end outcome is seen.
    Walk walk = WalkFile(ProgramFile(body.substr(0, body.size() - 2), body.size()));
    EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 AB", " 20 C"}));
    EXPECT_EQ(walk.stop, LineOutcome::kLine);
  }
  {
    SCOPED_TRACE("ends inside a link: the number is -257, below the last");
    // Eight bytes are the first line and half a link. Both number bytes are missing, giving 256 x
    // -1 - 1 = -257, and the number field starts at 7 + 2 = 9.
    Walk walk = WalkFile(ProgramFile(body.substr(0, 8), body.size()));
    EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 AB"}));
    EXPECT_EQ(walk.stop, LineOutcome::kUnknownBytes);
    EXPECT_EQ(walk.location, 9);
  }
  {
    SCOPED_TRACE("only the low byte missing: 256 x high - 1, checked as usual");
    // The cut keeps the link and the high byte 3 of the second line, so its number reads as 3 x
    // 256 - 1 = 767, which is above 10 and therefore listed.
    const std::string cut = ProgramBody({{10, "AB"}, {0x0300, ""}}).substr(0, 7 + 3);
    Walk walk = WalkFile(ProgramFile(cut, 100));
    EXPECT_EQ(walk.lines, (std::vector<std::string>{" 10 AB", " 767 "}));
  }
}

TEST(LineDecoder, LengthsAbove0x7FFFListLikeAnyOther) {
  std::vector<coco::testing::TokenizedLine> lines;
  for (int number = 1; number <= 200; ++number) lines.push_back({number, std::string(200, 'A')});
  // 200 lines of 205 bytes make 41,000, a length that would turn negative in a signed 16-bit
  // number.
  const std::string body = ProgramBody(lines);
  ASSERT_GT(body.size(), 0x8000u);
  Walk walk = WalkFile(ProgramFile(body, body.size()));
  EXPECT_EQ(walk.lines.size(), 200u);
  EXPECT_EQ(walk.lines.back(), " 200 " + std::string(200, 'A'));
  EXPECT_EQ(walk.stop, LineOutcome::kEndOfProgram);
}

TEST(LineDecoder, DeclaredLength) {
  // The high byte comes first: 0x12 x 256 + 0x34 = 4660. The last two rows lack one and both
  // bytes, each counting as -1.
  struct Row {
    std::string header;
    std::int32_t length;
  } rows[] = {{"\x12\x34", 4660},
              {"\xFF\xFF", 65535},
              {"\x80\x00"s, 32768},
              {"\x12", 0x1200 - 1},
              {"", -257}};
  for (const Row& row : rows) {
    MemoryByteSource source(row.header);
    EXPECT_EQ(ReadDeclaredLength(source), row.length);
  }
}

}  // namespace
}  // namespace coco
