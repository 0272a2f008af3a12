// Machine-code files in the CoCo's segment form.
#include "tools/cocosim/machine/machine_code.h"

#include <cstdio>
#include <string>

namespace cocosim::machine {
namespace {

// Splits a file's bytes into load segments and an exec address in a single pass, throwing at the
// first thing that does not fit. The position moves from header to header, and the postamble is
// the one way out that returns a result.
constexpr std::uint8_t kSegmentMark = 0x00;
constexpr std::size_t kHeaderBytes = 5;

std::string Hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", static_cast<unsigned>(value));
  return text;
}

// Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// over the high byte. 0x0E, 0x00 gives 0x0E00.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 1]));
}

[[noreturn]] void Fail(std::size_t offset, const std::string& what) {
  throw MachineCodeError("at byte " + std::to_string(offset) + ": " + what);
}

}  // namespace

MachineCode ParseMachineCode(std::string_view bytes, std::uint32_t ram_end) {
  if (bytes.empty()) throw MachineCodeError("the file is empty");
  MachineCode code;
  std::size_t at = 0;
  for (;;) {
    // The position never passes the end, because each length is checked before it is added, so
    // this unsigned subtraction cannot wrap.
    if (bytes.size() - at < kHeaderBytes) {
      Fail(at, "the file ends inside a segment header or the postamble (cut short?)");
    }
    const auto mark = static_cast<std::uint8_t>(bytes[at]);
    const std::uint16_t length = Word(bytes, at + 1);
    const std::uint16_t address = Word(bytes, at + 3);
    if (mark != kSegmentMark) {
      // Any other first byte is the postamble, as the ROM takes it.
      code.exec = address;
      if (at + kHeaderBytes != bytes.size()) {
        Fail(at + kHeaderBytes, "bytes after the postamble");
      }
      if (code.segments.empty()) Fail(at, "a postamble with no segment before it");
      return code;
    }
    if (length == 0) Fail(at, "an empty segment (the ROM would load 65536 bytes)");
    // Added in 32 bits: 0xFFF0 plus 0x20 is 0x10010 and is refused, where 16 bits would wrap to
    // 0x0010.
    if (static_cast<std::uint32_t>(address) + length > ram_end) {
      Fail(at, "the segment " + Hex4(address) + "-" + Hex4(address + length - 1u) +
                   " lies outside RAM (which ends at " + Hex4(ram_end - 1) + ")");
    }
    at += kHeaderBytes;
    if (bytes.size() - at < length) {
      Fail(at, "the segment at " + Hex4(address) + " wants " + std::to_string(length) +
                   " bytes, the file has " + std::to_string(bytes.size() - at) + " (cut short?)");
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    code.segments.push_back({address, std::vector<std::uint8_t>(data, data + length)});
    at += length;
  }
}

}  // namespace cocosim::machine
