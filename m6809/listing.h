// Listing files (*.lst): 6809 code as address, bytes and instruction text.
//
// One line per instruction or data item:
//   3F00: 86 55       LDA #$55       ; marking
// that is, the address in four hex digits and a colon, the bytes in hex
// separated by blanks, two or more blanks, the instruction (or FCB $01,$02 /
// FDB $1234 / FCC "TEXT" data) and an optional "; comment". Blank lines and
// lines starting with ';' are comments. A line may carry bytes alone (no
// instruction), as the tail of a long data item.
//
//   ParseListing(text)  the lines and the segments (runs of consecutive
//                       addresses) of a listing; throws ListingError naming
//                       the line for anything else
//   FormatListingLine   the text of one line in the same form
//   CheckDisassembly    for each instruction line whose bytes do not
//                       disassemble to exactly its instruction column, a
//                       message naming the line; data lines (FCB, FDB, FCC,
//                       RMB, bytes alone) are not instructions and are skipped
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace m6809 {

struct ListingLine {
  int line_number = 0;  // 1-based, in the listing's text
  std::uint16_t address = 0;
  std::vector<std::uint8_t> bytes;
  std::string instruction;  // empty for a line of bytes alone
  std::string comment;      // without the ';' and surrounding blanks
};

struct Segment {
  std::uint16_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct Listing {
  std::vector<ListingLine> lines;
  std::vector<Segment> segments;
};

class ListingError : public std::runtime_error {
 public:
  ListingError(int line_number, const std::string& what);
  int line_number;
};

Listing ParseListing(std::string_view text);

std::string FormatListingLine(const ListingLine& line);

std::vector<std::string> CheckDisassembly(const Listing& listing);

}  // namespace m6809
