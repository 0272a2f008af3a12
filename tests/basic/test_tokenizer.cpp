// The tokenizer: single lines against the bytes the CoCo stores for them,
// the line number, whole programs in Disk BASIC's file form, and the text
// it refuses.
#include "basic/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/basic/program_bytes.h"

namespace coco {
namespace {

using coco::testing::ProgramFile;
using namespace std::string_literals;

// A row gives a typed line and the bytes the tokenizer must store for its text. The stored bytes
// leave out the line number, the link and the closing zero, which appear only in a program file.
// The settings have a default, so a row names them only when it needs other ones.
struct LineRow {
  const char* what;
  const char* text;
  std::string stored;
  TokenizerSettings settings = {};
};

// Turns on only the CoCo 3 keywords. The same WIDTH40 that is stored as plain letters under the
// defaults becomes 0xE2 followed by 40 with this set.
TokenizerSettings CoCo3() {
  TokenizerSettings settings;
  settings.coco3 = true;
  return settings;
}

// Without this setting lower case outside strings is folded, so "print a" is stored as 0x87 and "
// A". With it the letters stay as they are and match no keyword. In aFOR the small a does not
// begin a name that would swallow FOR, so 0x80 follows it.
TokenizerSettings KeepCase() {
  TokenizerSettings settings;
  settings.keep_lower_case = true;
  return settings;
}

// Several rows work in pairs, where one small change in the text flips the result: IFA THEN20
// against IFATHEN20, or LOCATE with and without the CoCo 3 keywords. Without them LOC matches
// first, giving 0xFF 0xA4, and ATE1 is left over as a name. A change to keyword matching should be
// checked against both halves of a pair.
TEST(Tokenizer, LinesAsTheCoCoStoresThem) {
  // A hex escape in a C++ literal takes in every hex digit that follows it, so a token before a
  // digit or a letter from A to F must end its literal. That is why "\xB3" and "1" stand as two
  // pieces, which the compiler joins.
  const LineRow rows[] = {
      {"keywords without blanks", "10 FORI=1TO9",
       "\x80I\xB3"
       "1\xA5"
       "9"},
      {"a blank ends a variable name", "10 IFA THEN20",
       "\x85"
       "A \xA7"
       "20"},
      {"letters after a name are no keyword", "10 IFATHEN20",
       "\x85"
       "ATHEN20"},
      {"so are digits and letters after them", "10 FORI=A1TO9",
       "\x80I\xB3"
       "A1TO9"},
      {"a name keeps the keywords inside it", "10 SCORE=SCORE+1",
       "SCORE\xB3SCORE\xAB"
       "1"},
      {"after a digit a keyword is read", "10 GOTO10",
       "\x81\xA5"
       "10"},
      {"GOSUB and blanks kept", "10 GOSUB 100", "\x81\xA6 100"},
      {"a number with an exponent", "10 X=1E5",
       "X\xB3"
       "1E5"},
      {"operators are tokens", "10 IFA<>-B THEN",
       "\x85"
       "A\xB4\xB2\xAC"
       "B \xA7"},
      {"word operators", "10 X=Y AND NOT Z", "X\xB3Y \xB0 \xA8 Z"},
      {"DEF FN", "10 DEFFNA(X)=X*2",
       "\xB9\xCC"
       "A(X)\xB3X\xAD"
       "2"},
      {"TAB( holds its parenthesis", "10 PRINTTAB(5)",
       "\x87\xA4"
       "5)"},
      {"keywords in a string", "10 PRINT\"FOR A TO B\"", "\x87\"FOR A TO B\""},
      {"a string runs to the end of the line", "10 A$=\"X:PRINT", "A$\xB3\"X:PRINT"},
      {"after REM", "10 REM FOR PRINT ?", "\x82 FOR PRINT ?"},
      {"DATA up to a colon outside quotes", "10 DATA FOR,\"A:B\",TO:PRINT",
       "\x86 FOR,\"A:B\",TO:\x87"},
      {"' and ? in DATA", "10 DATA ',?", "\x86 ',?"},
      {"the apostrophe", "10 A=1'GOTO ?",
       "A\xB3"
       "1:\x83GOTO ?"},
      {"the apostrophe first", "10 ' NOTE", ":\x83 NOTE"},
      {"ELSE with its colon", "10 IFA THEN1ELSE2",
       "\x85"
       "A \xA7"
       "1:\x84"
       "2"},
      {"a colon typed before ELSE stays", "10 IFA THEN1:ELSE2",
       "\x85"
       "A \xA7"
       "1::\x84"
       "2"},
      {"? for PRINT", "10 ?A;",
       "\x87"
       "A;"},
      {"lower case outside strings", "10 print a$:for i=1 to 2",
       "\x87 A$:\x80 I\xB3"
       "1 \xA5 2"},
      {"lower case in strings, REM and DATA", "10 PRINT\"Hi\":DATA ok:rem Note",
       "\x87\"Hi\":\x86 ok:\x82 Note"},
      {"lower case as the ROM keeps it", "10 print a", "print a", KeepCase()},
      {"then a keyword after it", "10 aFOR", "a\x80", KeepCase()},
      {"functions after 0xFF", "10 A=LEN(B$)+ASC(C$)",
       "A\xB3\xFF\x87(B$)\xAB\xFF\x8A"
       "(C$)"},
      {"Extended BASIC", "10 PCLEAR1:X=INSTR(A$,B$)",
       "\xC0"
       "1:X\xB3\xFF\x9E(A$,B$)"},
      {"Disk BASIC", "10 DIR:KILL\"X\":A=LOF(1)", "\xCE:\xD2\"X\":A\xB3\xFF\xA5(1)"},
      {"ASC before AS", "10 FIELD#1,5ASC$", "\xD0#1,5\xFF\x8A$"},
      {"AS", "10 FIELD#1,5 AS A$", "\xD0#1,5 \xFF\xA7 A$"},
      {"CoCo 3 keywords only with their option", "10 WIDTH40:X=LPEEK(0)", "WIDTH40:X\xB3LPEEK(0)"},
      {"CoCo 3 keywords", "10 WIDTH40:X=LPEEK(0)",
       "\xE2"
       "40:X\xB3\xFF\xA9(0)",
       CoCo3()},
      {"LOCATE before LOC", "10 LOCATE1,2",
       "\xF1"
       "1,2",
       CoCo3()},
      {"LOCATE on a CoCo 2 is LOC", "10 LOCATE1",
       "\xFF\xA4"
       "ATE1"},
      {"blanks after the number are not stored", "10     PRINT", "\x87"},
      {"blanks at the end are", "10 PRINT  ", "\x87  "},
  };
  for (const LineRow& row : rows) {
    // Adds the row's description to any failure below, since all rows share the same checks.
    SCOPED_TRACE(row.what);
    const LineOfText line = TokenizeLine(row.text, row.settings);
    // The number and the bytes mean something only for a numbered line with text, so another kind
    // ends the whole test here, later rows included.
    ASSERT_EQ(line.kind, LineOfText::Kind::kLine);
    // Every text in the table starts with 10, so a new row must do the same.
    EXPECT_EQ(line.number, 10);
    EXPECT_EQ(line.bytes, row.stored);
    EXPECT_FALSE(line.longer_than_input_line);
  }
}

// Covers the number alone: its value, and whether text follows it. A number with nothing but
// blanks after it is a kind of its own, because in a whole program it deletes a line.
TEST(Tokenizer, LineNumberAsTheCoCoReadsIt) {
  struct Row {
    const char* text;
    LineOfText::Kind kind;
    long number;
  };
  // Blanks do not end the number, so "10 20" is read as 1020 with no text left over. The limit
  // applies to the value and not to the count of digits: 000000000063999 is accepted as 63999.
  const Row rows[] = {
      {"  0010 A", LineOfText::Kind::kLine, 10},
      {"1 0 A", LineOfText::Kind::kLine, 10},  // blanks between digits are skipped
      {"10 20", LineOfText::Kind::kBareNumber, 1020},
      {"0 A", LineOfText::Kind::kLine, 0},
      {"63999 A", LineOfText::Kind::kLine, 63999},
      {"000000000063999 A", LineOfText::Kind::kLine, 63999},
      {"10", LineOfText::Kind::kBareNumber, 10},
      {" 10   ", LineOfText::Kind::kBareNumber, 10},
      {"", LineOfText::Kind::kBlank, 0},
      {"    ", LineOfText::Kind::kBlank, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const LineOfText line = TokenizeLine(row.text);
    EXPECT_EQ(line.kind, row.kind);
    // Blank lines are checked too and must report number 0, which is also a valid line number, so
    // only the kind tells the two apart.
    EXPECT_EQ(line.number, row.number);
  }
}

// Checks both the structured problem and its wording, so that a change to either one shows up
// separately.
TEST(Tokenizer, LinesItRefuses) {
  struct Row {
    // A std::string, because one row holds a zero byte in the middle and a C string would end
    // there.
    std::string text;
    TextProblem problem;
    const char* message;
  };
  using Kind = TextProblem::Kind;
  // Columns count from 1: in the first row 10, a blank, PRINT, a blank and the quote fill columns
  // 1 to 10, so 0xC3 is in column 11. The text line is 0 because a single line has no place in a
  // program, and the message then has no "line N:" in front. A number that is too large is kept as
  // its digits without blanks, so even twenty nines, too many for a 64-bit integer, are reported
  // in full.
  const Row rows[] = {
      {"10 PRINT \"\xC3\xA9\"", TextProblem(Kind::kNotAscii, 0, 11, 0xC3),
       "byte 0xC3 in column 11 is not ASCII (the CoCo has no such character)"},
      {"10 PRINT\tA", TextProblem(Kind::kControlCharacter, 0, 9, 0x09),
       "a tab in column 9 is not a character of BASIC text"},
      {"10 A\x7F", TextProblem(Kind::kControlCharacter, 0, 5, 0x7F),
       "a delete character in column 5 is not a character of BASIC text"},
      {"10 A\0B"s, TextProblem(Kind::kControlCharacter, 0, 5, 0),
       "a zero byte in column 5 is not a character of BASIC text"},
      {"10 A\x1B", TextProblem(Kind::kControlCharacter, 0, 5, 0x1B),
       "the control character 0x1B in column 5 is not a character of BASIC text"},
      {"PRINT A", TextProblem(Kind::kNoLineNumber, 0, 1),
       "no line number: every BASIC line starts with one"},
      {"  -10 A", TextProblem(Kind::kNoLineNumber, 0, 3),
       "no line number: every BASIC line starts with one"},
      {"64000 A", TextProblem(Kind::kNumberTooLarge, 0, 0, 0, "64000"),
       "line number 64000 is above 63999"},
      {"6 4 0 0 0", TextProblem(Kind::kNumberTooLarge, 0, 0, 0, "64000"),
       "line number 64000 is above 63999"},
      {"99999999999999999999 A",
       TextProblem(Kind::kNumberTooLarge, 0, 0, 0, "99999999999999999999"),
       "line number 99999999999999999999 is above 63999"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const LineOfText line = TokenizeLine(row.text);
    ASSERT_EQ(line.kind, LineOfText::Kind::kProblem);
    EXPECT_EQ(line.problem, row.problem);
    EXPECT_EQ(ProblemText(line.problem), row.message);
  }
}

TEST(Tokenizer, LongLinesAreTokenizedAndSaySo) {
  // "10 " and 246 characters are the 249 that the CoCo's input line holds.
  const LineOfText fits = TokenizeLine("10 " + std::string(246, 'A'));
  // The limit is inclusive: exactly 249 characters still fit.
  EXPECT_FALSE(fits.longer_than_input_line);
  const LineOfText longer = TokenizeLine("10 PRINT\"" + std::string(400, 'A') + "\"");
  ASSERT_EQ(longer.kind, LineOfText::Kind::kLine);
  EXPECT_TRUE(longer.longer_than_input_line);
  // The flag is only a notice and nothing is cut. The typed line has 410 characters, and its
  // token, two quotes and 400 letters are all stored.
  EXPECT_EQ(longer.bytes, "\x87\"" + std::string(400, 'A') + "\"");

  const TokenizedProgram program =
      TokenizeProgram("10 A\n20 B=\"" + std::string(300, 'B') + "\"\n30 C\n");
  ASSERT_TRUE(program.ok);
  // One long line is enough to set the flag for the program, while each stored line keeps its own,
  // so a caller can find which one it was.
  EXPECT_TRUE(program.has_line_longer_than_input_line);
  EXPECT_FALSE(program.lines[0].longer_than_input_line);
  EXPECT_TRUE(program.lines[1].longer_than_input_line);
  // Text lines count from 1, unlike the index into the stored lines.
  EXPECT_EQ(program.lines[1].text_line, 2);
}

TEST(Tokenizer, ProgramInTheFileFormOfDiskBasic) {
  const TokenizedProgram program = TokenizeProgram("10 PRINT\"HI\"\n20 GOTO10\n");
  ASSERT_TRUE(program.ok);
  EXPECT_FALSE(program.has_line_longer_than_input_line);
  // Links for $2601: line 10 takes 4 + 5 + 1 bytes, line 20 4 + 4 + 1; the
  // length covers both lines and the end marker.
  EXPECT_EQ(program.file,
            "\xFF\x00\x15"
            "\x26\x0B\x00\x0A\x87\"HI\"\x00"
            "\x26\x14\x00\x14\x81\xA5"
            "10\x00"
            "\x00\x00"s);
  // The same as the tests' own program files, which link the same way.
  const std::string body = coco::testing::ProgramBody({{10, "\x87\"HI\""},
                                                       {20,
                                                        "\x81\xA5"
                                                        "10"}});
  // ProgramBody does not add the end marker, so the two zeros are appended here and counted in the
  // length. The s suffix matters: as a plain C string "\0\0" would be empty.
  EXPECT_EQ(program.file, ProgramFile(body + "\0\0"s, body.size() + 2));

  TokenizerSettings extended;
  extended.start_address = kExtendedBasicStart;
  // The start address changes only the links. One line of 4 + 1 + 1 bytes from $1E01 links to
  // $1E07, and with the end marker the length is 8.
  EXPECT_EQ(TokenizeProgram("10 A\n", extended).file,
            "\xFF\x00\x08\x1E\x07\x00\x0A"
            "A\x00\x00\x00"s);
}

// Lines act in the order of the text, as if typed one after another: a line replaces an earlier
// one of its number and a bare number removes it. Only what remains is stored, in order of number.
TEST(Tokenizer, ProgramLinesAsTypingThemWouldLeaveThem) {
  struct Row {
    const char* what;
    const char* text;
    std::vector<StoredLine> lines;
  };
  const Row rows[] = {
      {"sorted by number", "30 C\n10 A\n20 B", {{10, "A", 2}, {20, "B", 3}, {30, "C", 1}}},
      {"the later line wins", "10 A\n10 B\n", {{10, "B", 2}}},
      {"a bare number deletes", "10 A\n20 B\n10\n", {{20, "B", 2}}},
      {"a bare number before its line deletes nothing", "10\n10 A\n", {{10, "A", 2}}},
      {"blank lines are skipped", "\n10 A\n   \n\n20 B\n", {{10, "A", 2}, {20, "B", 5}}},
      {"CR LF", "10 A\r\n20 B\r\n", {{10, "A", 1}, {20, "B", 2}}},
      {"CR", "10 A\r20 B\r", {{10, "A", 1}, {20, "B", 2}}},
      {"mixed, and no line end at the end",
       "10 A\r\n20 B\n30 C\r40 D",
       {{10, "A", 1}, {20, "B", 2}, {30, "C", 3}, {40, "D", 4}}},
      {"LF CR is two line ends", "10 A\n\r20 B", {{10, "A", 1}, {20, "B", 3}}},
      {"every line deleted", "10 A\n10\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TokenizedProgram program = TokenizeProgram(row.text);
    ASSERT_TRUE(program.ok) << ProblemText(program.problem);
    EXPECT_EQ(program.lines, row.lines);
  }
  // Deleting every line still succeeds and gives a file with just the end marker, so the length is
  // 2. A text that never held a numbered line is refused instead, as the next test shows.
  EXPECT_EQ(TokenizeProgram("10 A\n10\n").file, "\xFF\x00\x02\x00\x00"s);
}

// Within a program the message starts with the text line, counted over blank lines and any style
// of line end. A text without a single BASIC line has no such place to name, so its message goes
// without.
TEST(Tokenizer, ProgramsItRefusesNamingTheTextLine) {
  struct Row {
    std::string text;
    const char* message;
  };
  const Row rows[] = {
      {"", "the text holds no BASIC line"},
      {"\n\r\n  \n", "the text holds no BASIC line"},
      {"10 A\n20 B\nPRINT\n", "line 3: no line number: every BASIC line starts with one"},
      {"10 A\r\n20 B\r\n70000 C\r\n", "line 3: line number 70000 is above 63999"},
      {"10 A\r20 B\r30 \x80\r",
       "line 3: byte 0x80 in column 4 is not ASCII (the CoCo has no such character)"},
      {"10 A\n\n\n40 \x01",
       "line 4: the control character 0x01 in column 4 is not a character of BASIC text"},
      {"\xEF\xBB\xBF"
       "10 A",
       "line 1: byte 0xEF in column 1 is not ASCII (the CoCo has no such character)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const TokenizedProgram program = TokenizeProgram(row.text);
    EXPECT_FALSE(program.ok);
    EXPECT_EQ(ProblemText(program.problem), row.message);
    // A refused program must leave no partial file that a caller could save by mistake.
    EXPECT_TRUE(program.file.empty());
  }
}

TEST(Tokenizer, SizesTheCoCoCannotHold) {
  // Ten megabytes of text: refused at the limit, with the line it reached.
  std::string huge;
  while (huge.size() < 10u << 20) huge += "10 PRINT\"" + std::string(80, 'A') + "\"\n";
  const TokenizedProgram too_long = TokenizeProgram(huge);
  EXPECT_FALSE(too_long.ok);
  EXPECT_EQ(too_long.problem.kind, TextProblem::Kind::kTextTooLong);
  EXPECT_EQ(too_long.problem.text_line, static_cast<long>(kLongestProgramText / 91 + 1));
  EXPECT_EQ(ProblemText(too_long.problem),
            "line 2881: the text goes on past 262144 bytes, more than any program the CoCo "
            "holds");

  // 100 lines of 245 stored bytes: 25,002 bytes, more than the 23,039 from
  // $2601 to $7FFF, fewer than the 31,231 from $0601.
  std::string text;
  // The numbers must differ, or later lines would replace earlier ones and the program would stay
  // small. Even "100 " and 245 letters make only 249 characters, so no line is too long and just
  // the total size is tested. Each takes 4 + 245 + 1 = 250 bytes, and the end marker adds 2 to the
  // 25,000.
  for (int number = 1; number <= 100; ++number) {
    text += std::to_string(number) + " " + std::string(245, 'A') + "\n";
  }
  // The default settings start at $2601, the smaller of the two memory sizes compared here.
  const TokenizedProgram from_disk_basic = TokenizeProgram(text);
  EXPECT_FALSE(from_disk_basic.ok);
  EXPECT_EQ(ProblemText(from_disk_basic.problem),
            "the program takes 25002 bytes, more than the CoCo's BASIC memory holds below $8000");
  TokenizerSettings color_basic;
  color_basic.start_address = kColorBasicStart;
  const TokenizedProgram from_color_basic = TokenizeProgram(text, color_basic);
  ASSERT_TRUE(from_color_basic.ok);
  // The 3 bytes in front are the marker byte and the two-byte length, which are part of the file
  // but take no BASIC memory.
  EXPECT_EQ(from_color_basic.file.size(), 3u + 25002u);
}

}  // namespace
}  // namespace coco
