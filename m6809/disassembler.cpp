// The implementation follows; this first version only lets the machine build.
#include "m6809/disassembler.h"

#include <cstdio>

namespace m6809 {

Disassembly Disassemble(const std::function<std::uint8_t(std::uint16_t)>& peek,
                        std::uint16_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "FCB $%02X", peek(address));
  return Disassembly{text, 1, 0, false};
}

}  // namespace m6809
