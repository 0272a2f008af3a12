// The BASIC program as BASIC keeps it in RAM: lines from TXTTAB, each a
// link to the next line, the line number, the crunched text and a 0; two 0
// bytes after the last line; VARTAB just past them.
//
// How this works: every walk follows the links as BASIC's interpreter and
// LIST do (so a program whose bytes were POKEd behaves as it would on a
// CoCo) and gives up after 65536 lines, the most a broken chain could hold
// before it must repeat. Storing a line deletes the line of that number (the
// rest of the program moves down), then, for a line with text, opens room in
// front of the first higher line, copies it in and relinks the whole
// program, as BASIC's line insert does; then the variables are cleared.
//
//   LineAt(ram, at)          the line whose link is at `at`, or nothing at
//                            the end marker
//   FindLine(ram, number)    the first line numbered `number` or higher
//   StoreLine(ram, n, text)  false (nothing changed) when the program would
//                            come closer than 58 bytes to FRETOP (?OM)
//   NewProgram(ram)          NEW: the empty program, variables cleared
//   ClearVariables(ram)      the pointers of BASIC's variable clear ($AD21)
//   Relink(ram)              every link made to point past its line's 0;
//                            the lines and bytes walked, or nothing when
//                            memory ends before the 00 00 end
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/cocosim/machine/text_screen.h"

namespace cocosim::machine {

struct ProgramLineAt {
  std::uint16_t at;    // where its link is
  std::uint16_t next;  // its link
  std::uint16_t number;
  std::uint16_t text;  // where its text starts
};

struct RelinkWalk {
  long lines = 0;
  long bytes = 0;  // from each line's link to its 0
};

// BASIC keeps this much between the program's end and the stack.
inline constexpr int kStackMargin = 58;

std::optional<ProgramLineAt> LineAt(const Ram& ram, std::uint16_t at);
std::optional<ProgramLineAt> FindLine(const Ram& ram, std::uint16_t number);
bool StoreLine(Ram& ram, std::uint16_t number, const std::string& text);
void NewProgram(Ram& ram);
void ClearVariables(Ram& ram);
std::optional<RelinkWalk> Relink(Ram& ram);

}  // namespace cocosim::machine
