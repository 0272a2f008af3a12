// Texts, number texts and sorted tables.
//
// A Text is a byte string of 0 to 32,750 bytes in which every byte value is
// allowed (0 and 26 included); on the screen its bytes show as code page 437
// glyphs. Texts compare byte by byte as unsigned values, a prefix before the
// longer text, with no case folding and no locale. Every operation is pure.
// A result longer than 32,750 bytes is error 15; arguments out of range are
// error 5 (6 for HexText, 9 for a table index), and a failed operation
// changes nothing.
//
//   Concatenate(a, b)            a then b
//   CompareTexts(a, b)           kLess, kEqual or kGreater
//   TextLength(t)
//   CharacterCode(t)             first byte 0..255; -1 for the empty text
//   CharacterText(code)          one byte; error 5 outside 0..255
//   LeftPart / RightPart(t, n)   first / last n bytes; error 5 for n < 0
//   MiddlePart(t, start, n)      1-based start; error 5 for start < 1, n < 0
//   FindText(start, t, p)        1-based position of p at or after start, or
//                                0; start for an empty p; error 5 for start < 1
//   FindAnyCharacter(start, t, set)  likewise, for any byte of set
//   TrimLeft / TrimRight(t)      blanks (32) only
//   UpperCase(t)                 a-z and seven code page 437 letters
//   Spaces(n)                    error 15 for n < 0 or n > 32,750
//   RepeatCharacter(n, code)     error 5 for n < 0 or a code outside 0..255,
//                                15 for n > 32,750
//   NumberText(value, digits)    sign position then digits, no trailing blank;
//                                error 5 for a digit count outside 1..18,
//                                6 for infinity or NaN
//   HexText(value)               upper-case hex of the low 16 bits; error 6
//                                outside -65536..65535
//   Floor(value)
//   TextTable                    a table with bounds; error 9 outside them
//                                (and for an upper bound below the lower)
//   SortWithTags(keys, tags)     the gap sort; equal keys end as it leaves them;
//                                error 9 when the bounds differ
//   ScanForEqual(table, key)     1-based position of the first equal entry, 0
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace coco {

using Text = std::string;

constexpr long kMaxTextLength = 32750;
constexpr int kSinglePrecision = 7;
constexpr int kDoublePrecision = 15;

enum class Order { kLess, kEqual, kGreater };

// Error 15 when `text` is longer than kMaxTextLength; returns it otherwise.
const Text& CheckedLength(const Text& text);

Text Concatenate(const Text& a, const Text& b);
Order CompareTexts(const Text& a, const Text& b);
long TextLength(const Text& text);
int CharacterCode(const Text& text);
Text CharacterText(long code);
Text LeftPart(const Text& text, long n);
Text RightPart(const Text& text, long n);
Text MiddlePart(const Text& text, long start, long n);
long FindText(long start, const Text& text, const Text& pattern);
long FindAnyCharacter(long start, const Text& text, const Text& character_set);
Text TrimLeft(const Text& text);
Text TrimRight(const Text& text);
Text UpperCase(const Text& text);
Text Spaces(long n);
Text RepeatCharacter(long n, long code);
// `digits` is kSinglePrecision, kDoublePrecision or 1 to 18 (else error 5).
// The value is rounded to that many significant digits. Whole numbers show
// their digits (" 5", "-12", " 0"); a fraction follows a point without
// trailing zeros, with no "0" before the point below 1 (" 2.5", "-.25"). An
// integer part longer than the precision takes the exponent form: one digit,
// a point and the other digits when there are any, "E", the sign and at
// least two exponent digits (" 1.234568E+07", " 1E+10").
Text NumberText(double value, int digits = kSinglePrecision);
Text HexText(long value);
double Floor(double value);

// A table of texts numbered from `lower` to `upper`, every entry empty at
// first. At() outside the bounds is error 9.
class TextTable {
 public:
  TextTable(long lower, long upper);
  Text& At(long index);
  const Text& At(long index) const;
  long lower() const { return lower_; }
  long upper() const { return upper_; }
  std::vector<Text>& entries() { return entries_; }
  const std::vector<Text>& entries() const { return entries_; }

 private:
  long lower_;
  long upper_;
  std::vector<Text> entries_;
};

// Both tables must have the same bounds.
void SortWithTags(TextTable& keys, TextTable& tags);
long ScanForEqual(const TextTable& table, const Text& key);

}  // namespace coco
