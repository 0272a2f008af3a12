// Text operations at their edges, the number text form and the gap sort.
#include "services/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/errors.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::ErrorOf;

// Bytes compare as 0 to 255: 0xC8 is 200 and comes after "A" (65), where a signed char would put
// it first. When one text begins the other, the shorter is less.
TEST(TextTest, CompareIsUnsignedBytewiseWithPrefixFirst) {
  struct Row {
    Text a, b;
    Order expected;
  };
  // Texts with a zero byte are given their length, since a plain literal would end at that byte.
  const Row rows[] = {
      {"A", "B", Order::kLess},
      {"AB", "A", Order::kGreater},
      {"", "A", Order::kLess},
      {"a", "B", Order::kGreater},  // no case folding
      {Text(1, '\xC8'), "A", Order::kGreater},
      {Text("A\0B", 3), Text("A\0B", 3), Order::kEqual},
      {Text("A\0", 2), "A", Order::kGreater},
  };
  for (const Row& row : rows) EXPECT_EQ(CompareTexts(row.a, row.b), row.expected) << row.a;
}

TEST(TextTest, CodesAndPositions) {
  // An empty text has no first byte, and -1 cannot be mistaken for a code from 0 to 255.
  EXPECT_EQ(CharacterCode(""), -1);
  EXPECT_EQ(CharacterCode("AZ"), 65);
  EXPECT_EQ(CharacterCode("\xC8x"), 200);
  EXPECT_EQ(CharacterText(0), Text(1, '\0'));
  EXPECT_EQ(CharacterText(255), "\xFF");

  // Positions count from 1 at the start of the text, wherever the search begins: from 2 in "ABAB"
  // the match is at 3. An empty search text is found at the start position, but in an empty text
  // the answer is 0.
  EXPECT_EQ(FindText(1, "ABC", ""), 1);
  EXPECT_EQ(FindText(4, "ABC", "C"), 0);
  EXPECT_EQ(FindText(2, "ABAB", "AB"), 3);
  EXPECT_EQ(FindText(1, "", ""), 0);
  EXPECT_EQ(FindText(1, "AB", "ABC"), 0);
  // The result is a position in the first text, not in the set: "3" is the second byte of "x3". An
  // empty set matches at the start position.
  EXPECT_EQ(FindAnyCharacter(1, "x3", "1234"), 2);
  EXPECT_EQ(FindAnyCharacter(1, "", "1234"), 0);
  EXPECT_EQ(FindAnyCharacter(2, "x3", ""), 2);
  EXPECT_EQ(FindAnyCharacter(3, "4x", "4"), 0);
}

TEST(TextTest, PartsAndTrims) {
  // A start or a count past the end is clipped without an error, while a start of 0 or a negative
  // count raises one in the range test below.
  EXPECT_EQ(MiddlePart("ABC", 5, 2), "");
  EXPECT_EQ(MiddlePart("ABC", 2, 5), "BC");
  EXPECT_EQ(MiddlePart("ABC", 3, 0), "");
  EXPECT_EQ(LeftPart("ABC", 10), "ABC");
  EXPECT_EQ(LeftPart("ABC", 0), "");
  EXPECT_EQ(RightPart("ABC", 2), "BC");
  EXPECT_EQ(RightPart("ABC", 9), "ABC");
  // Only blanks are trimmed, so the tab also shields the blank before it.
  EXPECT_EQ(TrimRight("A \t"), "A \t");
  EXPECT_EQ(TrimRight(" A  "), " A");
  EXPECT_EQ(TrimLeft("  \tA "), "\tA ");
  EXPECT_EQ(TrimLeft("   "), "");
  EXPECT_EQ(Spaces(0), "");
  EXPECT_EQ(RepeatCharacter(3, 0), Text(3, '\0'));
}

TEST(TextTest, UpperCaseTakesAsciiAndTheSevenCodePageLetters) {
  // The "{" follows "z" directly in ASCII and catches a range that is one too wide. The last byte,
  // 0x91, is outside the seven pairs and must stay.
  const Text lower = "az{\x84\x94\x81\x82\xA4\x86\x87\x91";
  const Text upper = "AZ{\x8E\x99\x9A\x90\xA5\x8F\x80\x91";
  EXPECT_EQ(UpperCase(lower), upper);
  EXPECT_EQ(UpperCase(upper), upper);
}

// Negative counts do not all give the same number: for blanks it is 15, for a repeated character
// 5.
TEST(TextTest, ArgumentsOutOfRangeRaiseTheirErrors) {
  struct Row {
    const char* what;
    std::function<void()> operation;
    int expected;
  };
  const Row rows[] = {
      {"code 256", [] { CharacterText(256); }, 5},
      {"code -1", [] { CharacterText(-1); }, 5},
      {"left -1", [] { LeftPart("A", -1); }, 5},
      {"right -1", [] { RightPart("A", -1); }, 5},
      {"middle start 0", [] { MiddlePart("A", 0, 1); }, 5},
      {"middle n -1", [] { MiddlePart("A", 1, -1); }, 5},
      {"find start 0", [] { FindText(0, "A", "A"); }, 5},
      {"any start 0", [] { FindAnyCharacter(0, "A", "A"); }, 5},
      {"spaces -1", [] { Spaces(-1); }, 15},
      {"spaces too many", [] { Spaces(kMaxTextLength + 1); }, 15},
      {"repeat -1", [] { RepeatCharacter(-1, 65); }, 5},
      {"repeat code", [] { RepeatCharacter(1, 256); }, 5},
      {"repeat too many", [] { RepeatCharacter(kMaxTextLength + 1, 65); }, 15},
      {"concatenate", [] { Concatenate(Text(kMaxTextLength, 'A'), "B"); }, 15},
      {"digits 0", [] { NumberText(1, 0); }, 5},
      {"digits 19", [] { NumberText(1, 19); }, 5},
      {"not a number", [] { NumberText(0.0 / 0.0); }, 6},
      {"hex 70000", [] { HexText(70000); }, 6},
      {"hex -65537", [] { HexText(-65537); }, 6},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.operation), row.expected) << row.what;
  // The limit itself is allowed: one byte less than the maximum plus one byte just fits.
  EXPECT_EQ(ErrorOf([] { Concatenate(Text(kMaxTextLength - 1, 'A'), "B"); }), 0);
  EXPECT_EQ(ErrorOf([] { Spaces(kMaxTextLength); }), 0);
}

// A blank takes the place of the minus sign, and no zero is written before the point. The exponent
// form starts when the rounded value needs more places than the digits given: 12345678 has 8
// against 7, and 9999999.6 rounds up to 10000000 and so becomes 1E+07.
TEST(TextTest, NumberTextForm) {
  struct Row {
    double value;
    int digits;
    const char* expected;
  };
  const Row rows[] = {
      {5, kSinglePrecision, " 5"},
      {-12, kSinglePrecision, "-12"},
      {0, kSinglePrecision, " 0"},
      {-0.0, kSinglePrecision, " 0"},
      {1234567, kSinglePrecision, " 1234567"},
      {12345678, kSinglePrecision, " 1.234568E+07"},
      {12345678, kDoublePrecision, " 12345678"},
      {1e10, kSinglePrecision, " 1E+10"},
      {9999999.6, kSinglePrecision, " 1E+07"},
      {2.5, kSinglePrecision, " 2.5"},
      {-0.25, kSinglePrecision, "-.25"},
      {1.0 / 3, kSinglePrecision, " .3333333"},
      {45, 2, " 45"},
      {5, 3, " 5"},
      {456, 2, " 4.6E+02"},
      {32767, kSinglePrecision, " 32767"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NumberText(row.value, row.digits), row.expected) << row.value << "/" << row.digits;
  }
}

// Negative values wrap once at 65536: -1 becomes 65535, or FFFF, and -65536 becomes 0. One step
// further down is an error, as the range test shows.
TEST(TextTest, HexTextAndFloor) {
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(255), "FF");
  EXPECT_EQ(HexText(-1), "FFFF");
  EXPECT_EQ(HexText(CharacterCode("")), "FFFF");
  EXPECT_EQ(HexText(-65536), "0");
  EXPECT_EQ(HexText(65535), "FFFF");
  EXPECT_EQ(Floor(7.9), 7);
  // Rounding goes down and not towards zero.
  EXPECT_EQ(Floor(-0.5), -1);
}

TextTable TableOf(const std::vector<Text>& entries) {
  TextTable table(0, static_cast<long>(entries.size()) - 1);
  for (std::size_t i = 0; i < entries.size(); ++i) table.At(static_cast<long>(i)) = entries[i];
  return table;
}

// The order of equal keys is part of what is tested, so a stable sort would fail. In the first
// row, exchanges at distance 2 give B(b2) A(a) C(c) B(b1), and those at distance 1 then give A,
// B(b2), B(b1), C.
TEST(TextTest, SortWithTagsLeavesEqualKeysWhereTheGapSortPutsThem) {
  struct Row {
    std::vector<Text> keys, tags, sorted_keys, sorted_tags;
  };
  const Row rows[] = {
      {{"C", "B", "B", "A"}, {"c", "b1", "b2", "a"}, {"A", "B", "B", "C"}, {"a", "b2", "b1", "c"}},
      {{"B", "A", "", "B"}, {"b1", "a", "e", "b2"}, {"", "A", "B", "B"}, {"e", "a", "b1", "b2"}},
      {{"X"}, {"x"}, {"X"}, {"x"}},
  };
  for (const Row& row : rows) {
    TextTable keys = TableOf(row.keys);
    TextTable tags = TableOf(row.tags);
    SortWithTags(keys, tags);
    EXPECT_EQ(keys.entries(), row.sorted_keys);
    EXPECT_EQ(tags.entries(), row.sorted_tags);
  }
}

TEST(TextTest, SortOfAFullCatalogueKeepsEveryKeyWithItsTag) {
  // 201 entries, as the downloader's catalogue, most of them empty.
  TextTable keys(0, 200), tags(0, 200);
  for (long i = 1; i <= 150; ++i) {
    // 37 and 150 share no factor, so the 150 keys are F0 to F149, each once and out of order.
    keys.At(i) = "F" + std::to_string((i * 37) % 150);
    tags.At(i) = "t" + keys.At(i);
  }
  SortWithTags(keys, tags);
  for (long i = 0; i <= 200; ++i) {
    // The first entry has none before it, and index -1 would raise an error.
    if (i > 0) {
      EXPECT_NE(CompareTexts(keys.At(i - 1), keys.At(i)), Order::kGreater) << i;
    }
    if (!keys.At(i).empty()) {
      EXPECT_EQ(tags.At(i), "t" + keys.At(i)) << i;
    }
  }
  // Entry 0 and entries 151 to 200 were never set. These 51 empty keys sort first, into 0 to 50,
  // and F0 follows at 51.
  EXPECT_EQ(keys.At(50), "");
  EXPECT_EQ(keys.At(51), "F0");
}

TEST(TextTest, TablesScanAndBounds) {
  TextTable table(0, 5);
  table.At(3) = "GAME";
  table.At(4) = "GAME";
  // The results fit a position counted from 1 for the first match: "GAME" at index 3 gives 4, and
  // the empty entry at index 0 gives 1. That leaves 0 free for no match, and "GAM" shows that a
  // beginning is not enough.
  EXPECT_EQ(ScanForEqual(table, "GAME"), 4);
  EXPECT_EQ(ScanForEqual(table, "GAM"), 0);
  EXPECT_EQ(ScanForEqual(table, ""), 1);
  EXPECT_EQ(ErrorOf([&] { table.At(6); }), 9);
  EXPECT_EQ(ErrorOf([&] { table.At(-1); }), 9);
  TextTable other(1, 6);
  // Both tables have six entries, but their bounds differ, and that alone is refused.
  EXPECT_EQ(ErrorOf([&] { SortWithTags(table, other); }), 9);
  EXPECT_EQ(other.At(1), "") << "entries are empty until set";
}

}  // namespace
}  // namespace coco
