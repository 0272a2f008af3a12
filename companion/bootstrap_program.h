// The program that `pendrake --bootstrap` prints: typed into a CoCo whose
// ROM has no DLOAD (a CoCo 3, or Color BASIC alone), it fetches the
// companion through the first stage in companion/bootstrap.lst.
//
// How this works: the stage's bytes (taken by the build from its listing,
// as the companion's are) go into DATA lines as pairs of letters, A to P
// for 0 to 15, high half first. Each DATA line ends with its checksum: the
// line's own number plus, for each letter, its character code times its
// place in the line's text (1, 2, ...). The program checks every line before
// it pokes any of it, so a mistyped, swapped, missing or extra letter, or a
// line left out or typed twice, stops it with "DATA ERROR IN <line>" and
// nothing is run. It then pokes the DLOAD delay N for the chosen speed into
// the byte before the stage and EXECs the stage. Only Color BASIC 1.x
// statements and functions are used (no &H, INSTR or HEX$), in at most 12
// lines of at most 249 characters.
//
//   kBootstrapLoadAddress / kBootstrapBytes / kBootstrapSize
//                                the stage, from its listing
//   BootstrapProgram(delay, baud) the program's lines, each ending in "\n"
//   BootstrapDataChecksum(line_number, text)
//                                a DATA line's checksum, as the program
//                                computes it
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace coco {

extern const std::uint16_t kBootstrapLoadAddress;
extern const std::uint8_t kBootstrapBytes[];
extern const std::size_t kBootstrapSize;

std::string BootstrapProgram(int dload_delay, std::string_view baud);
long BootstrapDataChecksum(int line_number, std::string_view text);

}  // namespace coco
