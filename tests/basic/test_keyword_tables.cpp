// The keyword texts decide the listing's spacing, so the tests look at the
// texts that tokens give side by side, as a listing shows them.
#include "basic/keyword_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coco {
namespace {

std::string Statements(const std::vector<int>& bytes) {
  std::string text;
  for (int b : bytes) text += StatementKeyword(b);
  return text;
}

TEST(KeywordTables, TokensSideBySideGiveTheListingSpacing) {
  EXPECT_EQ(Statements({0x81, 0xA5}), " GO TO ");
  EXPECT_EQ(Statements({0x81, 0xA6}), " GOSUB ");
  EXPECT_EQ(Statements({0xB9, 0xCC}), " DEF FN ");
  EXPECT_EQ("A" + StatementKeyword(0xB3) + "B", "A=B");
  EXPECT_EQ("A" + StatementKeyword(0xB2) + "B", "A>B");
  EXPECT_EQ(Statements({0xB0, 0xB1, 0xA8}), " AND  OR  NOT ");
  EXPECT_EQ(Statements({0xD4, 0xD7}), " LSET  RSET");
  EXPECT_EQ(FunctionKeyword(0x88), " STR$");
  EXPECT_EQ(FunctionKeyword(0xA2), " CVN ");
}

struct KeywordRow {
  bool function;
  int byte;
  const char* text;
};

// The ends of each table and of each range, and bytes without a keyword.
TEST(KeywordTables, RangeEndsAndBytesWithoutKeyword) {
  const KeywordRow rows[] = {
      {false, 0x80, " FOR "},   {false, 0xE0, " DSKO$ "}, {false, 0xE1, " DOS "},
      {false, 0xE2, " WIDTH "}, {false, 0xEF, " ERR "},   {false, 0xF8, " ATTR "},
      {false, 0xF9, "[F9?]"},   {false, 0xFE, "[FE?]"},   {false, 0x7F, "[7F?]"},
      {true, 0x80, " SGN"},     {true, 0xA7, " AS "},     {true, 0xA8, "[FF A8?]"},
      {true, 0xA9, " LPEEK"},   {true, 0xAC, " ERNO"},    {true, 0xAD, " ERLIN"},
      {true, 0xAE, "[FF AE?]"}, {true, 0x7F, "[FF 7F?]"}, {true, 0x00, "[FF 00?]"},
  };
  for (const KeywordRow& row : rows) {
    SCOPED_TRACE(row.byte);
    if (row.function) {
      EXPECT_EQ(FunctionKeyword(row.byte), row.text);
      EXPECT_EQ(HasFunctionKeyword(row.byte), row.text[0] != '[');
    } else {
      EXPECT_EQ(StatementKeyword(row.byte), row.text);
      EXPECT_EQ(HasStatementKeyword(row.byte), row.text[0] != '[');
    }
  }
}

TEST(KeywordTables, BareKeywordDropsOnlyBlanks) {
  EXPECT_EQ(BareKeyword(StatementKeyword(0x83)), "'");
  EXPECT_EQ(BareKeyword(StatementKeyword(0xA6)), "SUB");
  EXPECT_EQ(BareKeyword(StatementKeyword(0xA4)), "TAB(");
  EXPECT_EQ(BareKeyword(FunctionKeyword(0xA6)), "MKN$");
}

}  // namespace
}  // namespace coco
