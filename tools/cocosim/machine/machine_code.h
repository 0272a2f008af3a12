// Machine-code files in the CoCo's segment form, checked before anything
// is loaded.
//
// How this works: a file is any number of segments, each 0x00, a 16-bit
// length, a 16-bit load address and that many bytes, then the postamble
// 0xFF, two bytes the ROM ignores, and the 16-bit exec address (all
// big-endian). ParseMachineCode accepts a file only when every byte of it is
// in place: no segment may be empty (the ROM would load 65,536 bytes) or
// reach outside the RAM the machine has, the file may not stop early, and
// nothing may follow the postamble. Anything else throws MachineCodeError
// with a message that names the offset and what is wrong, so that nothing
// runs from a file that is not whole.
//
//   ParseMachineCode(bytes, ram_end)   the segments and the exec address;
//                                      ram_end is one past the last RAM
//                                      address a load may write
//   kMaxMachineCodeFile                the largest file worth reading
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace cocosim::machine {

struct CodeSegment {
  std::uint16_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct MachineCode {
  std::vector<CodeSegment> segments;
  std::uint16_t exec = 0;
};

class MachineCodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 64 KB of segments with their headers; a file larger than that cannot be
// loaded into the CoCo and is refused before it is read in full.
inline constexpr std::size_t kMaxMachineCodeFile = 65536 + 5 * 4096 + 5;

MachineCode ParseMachineCode(std::string_view bytes, std::uint32_t ram_end);

}  // namespace cocosim::machine
