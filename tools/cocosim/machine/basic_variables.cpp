// BASIC's variables where BASIC keeps them.
#include "tools/cocosim/machine/basic_variables.h"

#include <cmath>
#include <cstring>

#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/basic_program.h"

namespace cocosim::machine {
namespace {

constexpr int kSimpleBytes = 7;
constexpr int kValueBytes = 5;
constexpr int kArrayHeader = 5;  // name, length, dimensions
constexpr std::uint8_t kStringFlag = 0x80;
constexpr int kExponentBias = 0x80;

// Room for `added` more bytes, with the pointers in their order (a program
// may have POKEd them).
bool Fits(const Ram& ram, long added, std::uint16_t stack_top) {
  const std::uint16_t vartab = Word(ram, kVartab);
  const std::uint16_t arytab = Word(ram, kArytab);
  const std::uint16_t aryend = Word(ram, kAryend);
  // The sum is worked out wider than 16 bits, so a large request cannot wrap round and seem to
  // fit.
  return vartab <= arytab && arytab <= aryend && aryend + added + kStackMargin <= stack_top;
}

// Makes `bytes` of room at `at`, everything from there to ARYEND moving up.
void OpenGap(Ram& ram, std::uint16_t at, std::uint16_t bytes) {
  // The caller must have checked the room with Fits. Only ARYEND is updated here; a caller that
  // inserts below the arrays has to move ARYTAB itself.
  const std::uint16_t aryend = Word(ram, kAryend);
  std::memmove(ram.data() + at + bytes, ram.data() + at, aryend - at);
  // Zero bytes are a valid value of either kind: exponent 0 is the number 0 and length 0 is the
  // empty string. New variables and elements therefore need no further set-up.
  std::memset(ram.data() + at, 0, bytes);
  SetWord(ram, kAryend, static_cast<std::uint16_t>(aryend + bytes));
}

// Every string descriptor of the simple variables and the string arrays.
std::vector<std::uint16_t> StringDescriptors(const Ram& ram) {
  std::vector<std::uint16_t> places;
  const std::uint16_t arytab = Word(ram, kArytab);
  for (std::uint16_t at = Word(ram, kVartab); at + kSimpleBytes <= arytab; at += kSimpleBytes) {
    // The descriptor starts after the two name bytes.
    if (ram[at + 1] & kStringFlag) places.push_back(static_cast<std::uint16_t>(at + 2));
  }
  const std::uint16_t aryend = Word(ram, kAryend);
  for (std::uint16_t at = arytab; at + kArrayHeader <= aryend;) {
    const std::uint16_t length = Word(ram, static_cast<std::uint16_t>(at + 2));
    // A length shorter than the header can only come from damaged bytes, and a length of 0 would
    // keep the walk on the same entry for ever.
    if (length < kArrayHeader) break;
    if (ram[at + 1] & kStringFlag) {
      // The elements follow the header and one word per dimension: with two dimensions they start
      // at 5 + 4 = 9 bytes into the entry.
      const std::uint16_t first = at + kArrayHeader + 2 * ram[at + 4];
      for (std::uint16_t place = first; place + kValueBytes <= at + length; place += kValueBytes) {
        places.push_back(place);
      }
    }
    at = static_cast<std::uint16_t>(at + length);
  }
  return places;
}

// The strings in use packed up against MEMSIZ, STRTAB below them.
void CollectGarbage(Ram& ram) {
  const std::vector<std::uint16_t> places = StringDescriptors(ram);
  std::vector<std::string> texts;
  // All the texts are copied out of RAM before any is written back, because packing one string
  // could overwrite another that has not been moved yet.
  for (std::uint16_t place : places) texts.push_back(LoadString(ram, place));
  std::uint16_t top = Word(ram, kMemsiz);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (top < texts[i].size()) break;  // MEMSIZ POKEd low: nothing more fits
    // With MEMSIZ at 0x7FFE, strings of 3 and 5 characters land at 0x7FFB and 0x7FF6. Descriptors
    // that shared one text each get their own copy.
    top = static_cast<std::uint16_t>(top - texts[i].size());
    std::memcpy(ram.data() + top, texts[i].data(), texts[i].size());
    SetWord(ram, static_cast<std::uint16_t>(places[i] + 2), top);
  }
  SetWord(ram, kStrtab, top);
}

}  // namespace

VariableName MakeVariableName(char first, char second, bool is_string) {
  VariableName name;
  name.first = static_cast<std::uint8_t>(first);
  // The flag makes A and A$ different names: 41 00 and 41 80.
  name.second = static_cast<std::uint8_t>(second) | (is_string ? kStringFlag : 0);
  return name;
}

std::optional<std::uint16_t> FindSimple(const Ram& ram, VariableName name) {
  const std::uint16_t arytab = Word(ram, kArytab);
  for (std::uint16_t at = Word(ram, kVartab); at + kSimpleBytes <= arytab; at += kSimpleBytes) {
    if (ram[at] == name.first && ram[at + 1] == name.second) {
      // The address returned is that of the value, past the name, and it holds only until the
      // tables move.
      return static_cast<std::uint16_t>(at + 2);
    }
  }
  return std::nullopt;
}

// Does not look for an existing entry, so FindSimple must have failed first, or a duplicate is
// made that no search reaches. Every array moves up 7 bytes, so an ArrayAt or element address
// found earlier is out of date afterwards.
std::optional<std::uint16_t> AddSimple(Ram& ram, VariableName name, std::uint16_t stack_top) {
  if (!Fits(ram, kSimpleBytes, stack_top)) return std::nullopt;
  const std::uint16_t at = Word(ram, kArytab);
  OpenGap(ram, at, kSimpleBytes);
  SetWord(ram, kArytab, static_cast<std::uint16_t>(at + kSimpleBytes));
  ram[at] = name.first;
  ram[at + 1] = name.second;
  return static_cast<std::uint16_t>(at + 2);
}

std::optional<ArrayAt> FindArray(const Ram& ram, VariableName name) {
  const std::uint16_t aryend = Word(ram, kAryend);
  for (std::uint16_t at = Word(ram, kArytab); at + kArrayHeader <= aryend;) {
    const std::uint16_t length = Word(ram, static_cast<std::uint16_t>(at + 2));
    // Stops on a damaged entry, since a length of 0 would never advance the walk.
    if (length < kArrayHeader) return std::nullopt;
    if (ram[at] == name.first && ram[at + 1] == name.second) {
      ArrayAt array{at, {}};
      for (int i = 0; i < ram[at + 4]; ++i) {
        array.sizes.push_back(Word(ram, static_cast<std::uint16_t>(at + kArrayHeader + 2 * i)));
      }
      return array;
    }
    at = static_cast<std::uint16_t>(at + length);
  }
  return std::nullopt;
}

std::optional<ArrayAt> AddArray(Ram& ram, VariableName name, const std::vector<int>& bounds,
                                std::uint16_t stack_top) {
  long bytes = kArrayHeader + 2 * static_cast<long>(bounds.size());
  long elements = 1;
  for (int bound : bounds) {
    elements *= bound + 1;
    // Checked after each dimension, so that a long list of bounds is refused before the product
    // can grow far beyond 16 bits.
    if (elements * kValueBytes > 0xFFFF) return std::nullopt;
  }
  // For bounds 10 and 10 there are 11 * 11 = 121 elements: 605 bytes of values and 9 of header and
  // sizes, 614 in all.
  bytes += elements * kValueBytes;
  if (bytes > 0xFFFF || !Fits(ram, bytes, stack_top)) return std::nullopt;
  const std::uint16_t at = Word(ram, kAryend);
  // At ARYEND there is nothing to move up, so this only clears the new entry and advances ARYEND.
  OpenGap(ram, at, static_cast<std::uint16_t>(bytes));
  ram[at] = name.first;
  ram[at + 1] = name.second;
  SetWord(ram, static_cast<std::uint16_t>(at + 2), static_cast<std::uint16_t>(bytes));
  ram[at + 4] = static_cast<std::uint8_t>(bounds.size());
  ArrayAt array{at, {}};
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    SetWord(ram, static_cast<std::uint16_t>(at + kArrayHeader + 2 * i),
            static_cast<std::uint16_t>(bounds[i] + 1));
    array.sizes.push_back(bounds[i] + 1);
  }
  return array;
}

std::optional<std::uint16_t> Element(const ArrayAt& array, const std::vector<int>& subscripts) {
  if (subscripts.size() != array.sizes.size()) return std::nullopt;
  long index = 0;
  for (std::size_t i = 0; i < subscripts.size(); ++i) {
    if (subscripts[i] < 0 || subscripts[i] >= array.sizes[i]) return std::nullopt;
    // In an array of sizes 11 and 11, subscripts 2 and 3 give 2 * 11 + 3 = 25, so the element lies
    // 9 + 125 = 134 bytes into the entry.
    index = index * array.sizes[i] + subscripts[i];
  }
  return static_cast<std::uint16_t>(array.at + kArrayHeader + 2 * array.sizes.size() +
                                    index * kValueBytes);
}

std::optional<PackedNumber> PackNumber(double value) {
  PackedNumber packed{};
  if (value == 0) return packed;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // 0.5 <= fraction < 1
  auto mantissa = static_cast<std::uint64_t>(std::llround(std::ldexp(fraction, 32)));
  // Rounding can carry a fraction just below 1 up to 2^32, which needs 33 bits. Halving it and
  // raising the exponent keeps the value the same.
  if (mantissa >> 32) {
    mantissa >>= 1;
    ++exponent;
  }
  if (exponent + kExponentBias > 0xFF) return std::nullopt;
  if (exponent + kExponentBias < 1) return packed;  // too small: zero, as BASIC makes it
  packed[0] = static_cast<std::uint8_t>(exponent + kExponentBias);
  for (int i = 0; i < 4; ++i) packed[1 + i] = static_cast<std::uint8_t>(mantissa >> (24 - 8 * i));
  // The top mantissa bit is 1 for every non-zero number, so it need not be stored and its place
  // holds the sign. 5 is 0.625 * 2^3, mantissa A0000000, and packs as 83 20 00 00 00; -5 packs as
  // 83 A0 00 00 00.
  packed[1] = static_cast<std::uint8_t>((packed[1] & 0x7F) | (value < 0 ? 0x80 : 0));
  return packed;
}

double UnpackNumber(const PackedNumber& packed) {
  if (packed[0] == 0) return 0;
  // Puts back the leading 1 that the sign bit replaced.
  std::uint32_t mantissa = 0x80000000u | (static_cast<std::uint32_t>(packed[1] & 0x7F) << 24);
  mantissa |= static_cast<std::uint32_t>(packed[2]) << 16 |
              static_cast<std::uint32_t>(packed[3]) << 8 | packed[4];
  const double magnitude =
      std::ldexp(static_cast<double>(mantissa), packed[0] - kExponentBias - 32);
  return (packed[1] & 0x80) ? -magnitude : magnitude;
}

double LoadNumber(const Ram& ram, std::uint16_t place) {
  PackedNumber packed;
  for (int i = 0; i < kValueBytes; ++i) packed[i] = ram[static_cast<std::uint16_t>(place + i)];
  return UnpackNumber(packed);
}

bool StoreNumber(Ram& ram, std::uint16_t place, double value) {
  const auto packed = PackNumber(value);
  // A number too large leaves the old value in place.
  if (!packed) return false;
  for (int i = 0; i < kValueBytes; ++i) ram[static_cast<std::uint16_t>(place + i)] = (*packed)[i];
  return true;
}

std::string LoadString(const Ram& ram, std::uint16_t place) {
  const std::uint8_t length = ram[place];
  // The descriptor's address word is its third and fourth bytes.
  const std::uint16_t at = Word(ram, static_cast<std::uint16_t>(place + 2));
  std::string text;
  for (int i = 0; i < length; ++i)
    text += static_cast<char>(ram[static_cast<std::uint16_t>(at + i)]);
  return text;
}

// The length is kept in one byte, so the text must not exceed 255 characters. When there is no
// room even after a collection, the variable is left holding the empty string.
bool StoreString(Ram& ram, std::uint16_t place, const std::string& text) {
  // The old value is dropped first, so that a collection does not keep it.
  ram[place] = 0;
  // Read afresh at each call, because a collection moves STRTAB. The signed result goes negative
  // if STRTAB lies below FRETOP, and then even an empty string does not fit.
  const auto room = [&ram] { return static_cast<long>(Word(ram, kStrtab)) - Word(ram, kFretop); };
  if (room() < static_cast<long>(text.size())) CollectGarbage(ram);
  if (room() < static_cast<long>(text.size())) return false;
  const auto at = static_cast<std::uint16_t>(Word(ram, kStrtab) - text.size());
  std::memcpy(ram.data() + at, text.data(), text.size());
  SetWord(ram, kStrtab, at);
  ram[place] = static_cast<std::uint8_t>(text.size());
  ram[static_cast<std::uint16_t>(place + 1)] = 0;
  SetWord(ram, static_cast<std::uint16_t>(place + 2), at);
  ram[static_cast<std::uint16_t>(place + 4)] = 0;
  return true;
}

}  // namespace cocosim::machine
