// Texts, number texts and sorted tables: pure computation on byte strings.
#include "services/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "services/errors.h"

namespace coco {
namespace {

// Cuts, joins, searches, compares and formats byte strings, and sorts tables of them. Callers
// count positions from 1 and std::string from 0, so MiddlePart and the two searches subtract 1 on
// the way in, and the searches add it back to what they find. Bad arguments go to Fail before the
// work starts, and the code after such a check relies on Fail not returning. For a number,
// RoundToDigits splits the value into digits and exponent, and NumberText then picks one of two
// layouts. Sorting and scanning share CompareTexts.
constexpr char kBlank = ' ';
constexpr char kMinus = '-';
constexpr char kPoint = '.';
constexpr char kExponentMark = 'E';
constexpr int kMinDigits = 1;
constexpr int kMaxDigits = 18;
constexpr int kMinExponentDigits = 2;
constexpr int kLastCode = 255;
constexpr long kMinHexValue = -65536;
constexpr long kMaxHexValue = 65535;
constexpr unsigned kLow16Bits = 0xFFFF;

// Code page 437 lower-case letters and their capitals, besides a to z.
struct LetterPair {
  unsigned char lower;
  unsigned char upper;
};
constexpr std::array<LetterPair, 7> kCodePageLetters{{
    {132, 142},  // a umlaut
    {148, 153},  // o umlaut
    {129, 154},  // u umlaut
    {130, 144},  // e acute
    {164, 165},  // n tilde
    {134, 143},  // a ring
    {135, 128},  // c cedilla
}};

constexpr std::array<unsigned char, 256> MakeUpperCaseTable() {
  std::array<unsigned char, 256> table{};
  // Every code first maps to itself. The later loops overwrite the lower-case letters, so this one
  // has to run first.
  for (int code = 0; code <= kLastCode; ++code) table[code] = static_cast<unsigned char>(code);
  for (int code = 'a'; code <= 'z'; ++code)
    table[code] = static_cast<unsigned char>(code - 'a' + 'A');
  for (const LetterPair& pair : kCodePageLetters) table[pair.lower] = pair.upper;
  return table;
}
constexpr std::array<unsigned char, 256> kUpperCase = MakeUpperCaseTable();

// Plain char may be signed, and byte 200 would then read as -56 and sort before 'A'; the cast
// keeps it at 200.
unsigned char ByteAt(const Text& text, std::size_t index) {
  return static_cast<unsigned char>(text[index]);
}

void RequireCode(long code) {
  if (code < 0 || code > kLastCode) Fail(kIllegalArgument, "character code out of range");
}

void RequireStart(long start) {
  if (start < 1) Fail(kIllegalArgument, "start position below 1");
}

// The value rounded to `digits` significant digits: its digits with trailing
// zeros removed (at least one) and the decimal exponent of the first digit.
struct RoundedDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// std::to_chars does the rounding and its text is then taken apart: 0.25 at 7 digits is written
// 2.500000e-01 and becomes digits 25 with exponent -1. The value must be finite, because the text
// of infinity or NaN has no exponent part.
RoundedDigits RoundToDigits(double value, int digits) {
  // 1 digit before the point, 17 after, "e", sign and up to 3 exponent digits.
  std::array<char, 32> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific, digits - 1);
  if (error != std::errc()) Fail(kInternalError, "number does not fit its text");
  std::string_view written(buffer.data(), end - buffer.data());

  RoundedDigits rounded;
  if (!written.empty() && written.front() == kMinus) {
    rounded.negative = true;
    written.remove_prefix(1);
  }
  const std::size_t mark = written.find('e');
  for (char c : written.substr(0, mark)) {
    if (c != kPoint) rounded.digits += c;
  }
  std::string_view exponent_text = written.substr(mark + 1);
  // std::from_chars accepts a leading minus but not a plus, so the plus has to go first.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(),
                  rounded.exponent);

  // Dropping zeros leaves the exponent alone, so 1200 becomes digits 12 with exponent 3. Only a
  // zero value has no other digit, and it keeps a single 0.
  const std::size_t last = rounded.digits.find_last_not_of('0');
  rounded.digits.resize(last == std::string::npos ? 1 : last + 1);
  if (rounded.digits == "0") {  // zero, -0 included, has no sign
    rounded.negative = false;
    rounded.exponent = 0;
  }
  return rounded;
}

// d.ddddE+xx: for integer parts with more digits than the precision.
Text ExponentForm(const RoundedDigits& rounded) {
  Text text(1, rounded.digits.front());
  if (rounded.digits.size() > 1) text += kPoint + rounded.digits.substr(1);
  text += kExponentMark;
  text += rounded.exponent < 0 ? kMinus : '+';
  Text exponent_digits = std::to_string(std::abs(rounded.exponent));
  if (exponent_digits.size() < kMinExponentDigits) exponent_digits.insert(0, 1, '0');
  return text + exponent_digits;
}

// Integer digits, then a point and the fraction digits when there are any.
// A value below 1 has no integer digits (".5"); zero alone is "0".
Text PositionalForm(const RoundedDigits& rounded) {
  const std::string& digits = rounded.digits;
  if (digits == "0") return "0";
  if (rounded.exponent < 0) {
    // The exponent gives the place of the first digit: -1 needs no zeros after the point, -3 needs
    // two, so digits 25 with exponent -3 give .0025.
    return Text(1, kPoint) + Text(-rounded.exponent - 1, '0') + digits;
  }
  // The exponent is at least 0 here, so the unsigned count cannot wrap. Digits 12 with exponent 3
  // are padded to 1200; digits 125 with exponent 1 split into 12.5.
  const std::size_t integer_count = rounded.exponent + 1;
  if (digits.size() <= integer_count) return digits + Text(integer_count - digits.size(), '0');
  return digits.substr(0, integer_count) + kPoint + digits.substr(integer_count);
}

}  // namespace

const Text& CheckedLength(const Text& text) {
  if (static_cast<long>(text.size()) > kMaxTextLength) Fail(kTextTooLong, "text too long");
  return text;
}

Text Concatenate(const Text& a, const Text& b) {
  if (static_cast<long>(a.size() + b.size()) > kMaxTextLength) Fail(kTextTooLong, "text too long");
  return a + b;
}

Order CompareTexts(const Text& a, const Text& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (ByteAt(a, i) != ByteAt(b, i))
      return ByteAt(a, i) < ByteAt(b, i) ? Order::kLess : Order::kGreater;
  }
  if (a.size() == b.size()) return Order::kEqual;
  return a.size() < b.size() ? Order::kLess : Order::kGreater;
}

long TextLength(const Text& text) {
  return static_cast<long>(text.size());
}

int CharacterCode(const Text& text) {
  return text.empty() ? -1 : ByteAt(text, 0);
}

Text CharacterText(long code) {
  RequireCode(code);
  return Text(1, static_cast<char>(code));
}

Text LeftPart(const Text& text, long n) {
  if (n < 0) Fail(kIllegalArgument, "negative length");
  return text.substr(0, n);
}

Text RightPart(const Text& text, long n) {
  if (n < 0) Fail(kIllegalArgument, "negative length");
  // Without this return a larger n would make size() - n wrap around to a huge offset, and substr
  // would throw.
  if (n >= TextLength(text)) return text;
  return text.substr(text.size() - n);
}

Text MiddlePart(const Text& text, long start, long n) {
  RequireStart(start);
  if (n < 0) Fail(kIllegalArgument, "negative length");
  // substr throws when its offset lies past the end, so a start beyond the text is answered here.
  // An n reaching past the end needs no check, as substr shortens it.
  if (start > TextLength(text)) return {};
  return text.substr(start - 1, n);
}

long FindText(long start, const Text& text, const Text& pattern) {
  RequireStart(start);
  // This test precedes the one for an empty pattern, so an empty pattern in an empty text gives 0,
  // not start.
  if (text.empty() || start > TextLength(text)) return 0;
  if (pattern.empty()) return start;
  const std::size_t found = text.find(pattern, start - 1);
  return found == Text::npos ? 0 : static_cast<long>(found) + 1;
}

long FindAnyCharacter(long start, const Text& text, const Text& character_set) {
  RequireStart(start);
  if (text.empty() || start > TextLength(text)) return 0;
  if (character_set.empty()) return start;
  const std::size_t found = text.find_first_of(character_set, start - 1);
  return found == Text::npos ? 0 : static_cast<long>(found) + 1;
}

Text TrimLeft(const Text& text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  return first == Text::npos ? Text() : text.substr(first);
}

Text TrimRight(const Text& text) {
  const std::size_t last = text.find_last_not_of(kBlank);
  return last == Text::npos ? Text() : text.substr(0, last + 1);
}

Text UpperCase(const Text& text) {
  Text result = text;
  for (char& c : result) c = static_cast<char>(kUpperCase[static_cast<unsigned char>(c)]);
  return result;
}

Text Spaces(long n) {
  if (n < 0 || n > kMaxTextLength) Fail(kTextTooLong, "blank count out of range");
  return Text(n, kBlank);
}

Text RepeatCharacter(long n, long code) {
  if (n < 0) Fail(kIllegalArgument, "negative count");
  RequireCode(code);
  if (n > kMaxTextLength) Fail(kTextTooLong, "text too long");
  return Text(n, static_cast<char>(code));
}

Text NumberText(double value, int digits) {
  if (digits < kMinDigits || digits > kMaxDigits)
    Fail(kIllegalArgument, "digit count out of range");
  if (!std::isfinite(value)) Fail(kOverflow, "number is not finite");
  const RoundedDigits rounded = RoundToDigits(value, digits);
  Text text(1, rounded.negative ? kMinus : kBlank);
  // The exponent is taken after rounding, so a carry counts: 9999999.6 at 7 digits becomes digit 1
  // with exponent 7 and shows as 1E+07, while 1234567 has exponent 6 and stays positional.
  text += rounded.exponent >= digits ? ExponentForm(rounded) : PositionalForm(rounded);
  return CheckedLength(text);
}

Text HexText(long value) {
  if (value < kMinHexValue || value > kMaxHexValue) Fail(kOverflow, "value outside 16 bits");
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  constexpr unsigned kDigitBits = 4;
  constexpr unsigned kDigitMask = 0xF;
  // The conversion to unsigned wraps negative values, so -1 and 65535 both give FFFF, and -65536
  // gives 0.
  unsigned bits = static_cast<unsigned>(value) & kLow16Bits;
  Text text;
  // The lowest digit comes out first, hence the insert at the front: 26 gives A, then 1A. Testing
  // after the body lets 0 produce one digit.
  do {
    text.insert(text.begin(), kHexDigits[bits & kDigitMask]);
    bits >>= kDigitBits;
  } while (bits != 0);
  return text;
}

double Floor(double value) {
  return std::floor(value);
}

TextTable::TextTable(long lower, long upper) : lower_(lower), upper_(upper) {
  // Both bounds are included, so 0 to 10 makes 11 entries. The check must precede resize, where a
  // negative count would turn into a huge size.
  if (upper < lower) Fail(kSubscriptOutOfRange, "table upper bound below lower bound");
  entries_.resize(upper - lower + 1);
}

Text& TextTable::At(long index) {
  if (index < lower_ || index > upper_) Fail(kSubscriptOutOfRange, "table index out of bounds");
  return entries_[index - lower_];
}

const Text& TextTable::At(long index) const {
  if (index < lower_ || index > upper_) Fail(kSubscriptOutOfRange, "table index out of bounds");
  return entries_[index - lower_];
}

// A Shell sort: entries a gap apart are put in order, and the gap halves down to 1. Each swap of
// keys is repeated on the tags, so a tag stays with its key. Equal keys can change places: B1 B2 A
// C, where B1 and B2 are equal keys with different tags, ends as A B2 B1 C, because the first gap
// of 2 moves B1 behind B2.
void SortWithTags(TextTable& keys, TextTable& tags) {
  if (keys.lower() != tags.lower() || keys.upper() != tags.upper()) {
    Fail(kSubscriptOutOfRange, "key and tag tables differ in bounds");
  }
  std::vector<Text>& key = keys.entries();
  std::vector<Text>& tag = tags.entries();
  const long n = static_cast<long>(key.size());
  for (long gap = n / 2; gap > 0; gap /= 2) {
    for (long i = 0; i <= n - gap - 1; ++i) {
      // j is signed so that stepping back by gap can pass below 0 and end the loop before key[j]
      // is read.
      for (long j = i; j >= 0 && CompareTexts(key[j], key[j + gap]) == Order::kGreater; j -= gap) {
        std::swap(key[j], key[j + gap]);
        std::swap(tag[j], tag[j + gap]);
      }
    }
  }
}

// The table need not be sorted. The result counts from 1 whatever lower() is, so in a table from 0
// a match at index 0 returns 1, and 0 is left to mean no match.
long ScanForEqual(const TextTable& table, const Text& key) {
  const std::vector<Text>& entries = table.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (CompareTexts(entries[i], key) == Order::kEqual) return static_cast<long>(i) + 1;
  }
  return 0;
}

}  // namespace coco
