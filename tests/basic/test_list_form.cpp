// The CoCo's LIST form of lines and of whole programs, as pendrake serves it
// and quillmarsh --coco writes it.
#include "basic/list_form.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/basic/program_bytes.h"

namespace coco {
namespace {

using coco::testing::ProgramBody;
using coco::testing::ProgramFile;
using namespace std::string_literals;

struct FormRow {
  const char* what;
  std::string text;
  const char* list_form;
};

TEST(ListForm, LinesAsTheCoCoListsThem) {
  const FormRow rows[] = {
      {"PRINT A", "\x87 A", "10 PRINT A"},
      {"GO TO and GOSUB", "\x81\xA5 20:\x81\xA6 30", "10 GOTO 20:GOSUB 30"},
      {"DEF FN",
       "\xB9 \xCC"
       "A(X)\xB3X\xAD"
       "2",
       "10 DEF FNA(X)=X*2"},
      {"stored colon before ELSE is left out", "\x85 X \xA7 Y :\x84 Z", "10 IF X THEN Y ELSE Z"},
      {"stored colon before the apostrophe is left out",
       "A\xB3"
       "1:\x83 NOTE",
       "10 A=1' NOTE"},
      {"other colons stay", "A:B:\x87", "10 A:B:PRINT"},
      {"REM keeps its text", "\x82 HELLO", "10 REM HELLO"},
      {"token bytes in DATA and strings are expanded", "\x86 1,\x80:\x87\"\xB3\"",
       "10 DATA 1,FOR:PRINT\"=\""},
      {"function tokens", "A$\xB3\xFF\x88(1)+\xFF\xA2(B$)", "10 A$=STR$(1)+CVN(B$)"},
      {"CoCo 3 tokens", "\xE2 40:\xFF\xA9(0)", "10 WIDTH 40:LPEEK(0)"},
      {"tokens without keyword", "\xF9\xFF\xA8\xFF\x00"s, "10 !!!"},
      {"empty text", "", "10 "},
  };
  for (const FormRow& row : rows) {
    SCOPED_TRACE(row.what);
    const auto text = ListTextOfProgram(ProgramFile({{10, row.text}}));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, std::string(row.list_form) + "\r");
  }
}

TEST(ListForm, ProgramFollowsTheLineWalk) {
  const std::string body = ProgramBody({{10, "\x87 A"}, {20, "\x8A"}});
  EXPECT_EQ(ListTextOfProgram(ProgramFile(body + "filler", body.size())), "10 PRINT A\r20 END\r");
  // A falling line number ends the walk; the lines before it stay.
  EXPECT_EQ(ListTextOfProgram(ProgramFile({{10, "A"}, {5, "B"}})), "10 A\r");
  // A lone marker byte: nothing to list, but a program all the same.
  EXPECT_EQ(ListTextOfProgram("\xFF"), "");
}

TEST(ListForm, LinesTheCoCoCannotTakeBack) {
  // "10 " and 246 characters are the 249 the CoCo's input line holds.
  EXPECT_TRUE(ListTextOfProgram(ProgramFile({{10, std::string(246, 'A')}})).has_value());
  EXPECT_EQ(ListTextOfProgram(ProgramFile({{10, std::string(247, 'A')}})), std::nullopt);
  // Short in bytes, long once its tokens are spelled out: 60 x PRINT.
  EXPECT_EQ(ListTextOfProgram(ProgramFile({{1, "A"}, {2, std::string(60, '\x87')}})), std::nullopt);
  EXPECT_EQ(ListTextOfProgram(ProgramFile({{10, "A\rB"}})), std::nullopt);
  // An LF would end the line on a host that mends Linux line ends: the CoCo
  // would store a cut line 10 and a line 5.
  EXPECT_EQ(ListTextOfProgram(ProgramFile({{10, "\x87\"A\n5 \x8A\""}})), std::nullopt);
}

TEST(ListForm, OnlyFilesWithTheMarkerByte) {
  EXPECT_EQ(ListTextOfProgram(""), std::nullopt);
  std::string file = ProgramFile({{10, "A"}});
  file[0] = '\xFE';
  EXPECT_EQ(ListTextOfProgram(file), std::nullopt);
}

}  // namespace
}  // namespace coco
