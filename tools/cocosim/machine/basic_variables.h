// BASIC's variables where BASIC keeps them: the simple variables from VARTAB
// to ARYTAB, the arrays from ARYTAB to ARYEND, the strings in the string
// space from STRTAB up to MEMSIZ.
//
// How this works: a simple variable is 7 bytes, its two name characters (the
// second 0 for a one-letter name, bit 7 set on it for a string) and its
// value: a number in Color BASIC's 5-byte form (exponent biased by 0x80, 0
// for zero; four mantissa bytes, the top bit the sign), a string as its
// descriptor (length, 0, address, 0). A new simple variable goes in at
// ARYTAB, the arrays moving up 7 bytes. An array is its name, the length of
// the whole entry (2 bytes), the number of dimensions, each dimension's size
// (bound + 1, 2 bytes each, the first dimension first) and the elements, 5
// bytes each, the first subscript running slowest. A string is copied into
// the string space below STRTAB when it is stored; when the space is full
// the strings in use are packed up against MEMSIZ and the copy tried again.
// Every new entry must leave 58 bytes between ARYEND and `stack_top` (the
// interpreter's FOR and GOSUB frames below FRETOP), else ?OM.
//
//   VariableName(first, second, is_string)   the two name bytes
//   FindSimple(ram, name) / AddSimple(ram, name, stack_top)
//   FindArray(ram, name) / AddArray(ram, name, bounds, stack_top)
//   Element(ram, array, subscripts)  the element's value bytes, or nothing
//                                    for a subscript out of range (?BS)
//   LoadNumber / StoreNumber         false: too large (?OV)
//   LoadString / StoreString         false: no room in the string space (?OS)
//   PackNumber / UnpackNumber        the 5-byte form
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/cocosim/machine/text_screen.h"

namespace cocosim::machine {

struct VariableName {
  std::uint8_t first = 0;
  std::uint8_t second = 0;  // bit 7 set for a string
  bool is_string() const { return second & 0x80; }
  bool operator==(const VariableName&) const = default;
};

VariableName MakeVariableName(char first, char second, bool is_string);

struct ArrayAt {
  std::uint16_t at;  // where its name is
  std::vector<int> sizes;
};

using PackedNumber = std::array<std::uint8_t, 5>;

std::optional<std::uint16_t> FindSimple(const Ram& ram, VariableName name);
std::optional<std::uint16_t> AddSimple(Ram& ram, VariableName name, std::uint16_t stack_top);
std::optional<ArrayAt> FindArray(const Ram& ram, VariableName name);
std::optional<ArrayAt> AddArray(Ram& ram, VariableName name, const std::vector<int>& bounds,
                                std::uint16_t stack_top);
std::optional<std::uint16_t> Element(const ArrayAt& array, const std::vector<int>& subscripts);

double LoadNumber(const Ram& ram, std::uint16_t place);
bool StoreNumber(Ram& ram, std::uint16_t place, double value);
std::string LoadString(const Ram& ram, std::uint16_t place);
bool StoreString(Ram& ram, std::uint16_t place, const std::string& text);

std::optional<PackedNumber> PackNumber(double value);
double UnpackNumber(const PackedNumber& packed);

}  // namespace cocosim::machine
