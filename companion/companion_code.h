// The companion program's bytes, as the build takes them from
// companion/pendrake.lst (companion_embed), and the machine-code file that
// pendrake serves under the name PENDRAKE.
//
// The code is position-independent: it runs where DLOADM puts it (the load
// address) and moves itself to the top of BASIC's memory on its first EXEC;
// its exec address is its first byte.
//
//   kCompanionBytes / kCompanionSize   the code, from the load address on
//   CompanionFile(n)                   one segment and the postamble, the
//                                      form DLOADM takes, the code's byte 2
//                                      set to n: the DLOAD delay (POKE 230)
//                                      its commands go at
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace coco {

extern const std::uint16_t kCompanionLoadAddress;
extern const std::uint8_t kCompanionBytes[];
extern const std::size_t kCompanionSize;

std::vector<std::uint8_t> CompanionFile(int dload_delay);

}  // namespace coco
