// The BASIC program as BASIC keeps it in RAM.
#include "tools/cocosim/machine/basic_program.h"

#include <algorithm>
#include <cstring>

#include "tools/cocosim/machine/basic_memory.h"

namespace cocosim::machine {
namespace {

constexpr int kMostLines = 0x10000;
constexpr int kLineHeader = 4;  // link and number

// The address just past the line's 0, or nothing when memory ends first.
std::optional<std::uint32_t> PastTerminator(const Ram& ram, std::uint32_t text) {
  while (text < ram.size() && ram[text] != 0) ++text;
  if (text >= ram.size()) return std::nullopt;
  // The result can equal the size of RAM when the 0 is the last byte, which is why addresses here
  // are 32 bits wide.
  return text + 1;
}

}  // namespace

std::optional<ProgramLineAt> LineAt(const Ram& ram, std::uint16_t at) {
  const std::uint16_t next = Word(ram, at);
  if (next == 0) return std::nullopt;
  return ProgramLineAt{at, next, Word(ram, static_cast<std::uint16_t>(at + 2)),
                       static_cast<std::uint16_t>(at + kLineHeader)};
}

std::optional<ProgramLineAt> FindLine(const Ram& ram, std::uint16_t number) {
  std::uint16_t at = Word(ram, kTxttab);
  for (int count = 0; count < kMostLines; ++count) {
    const auto line = LineAt(ram, at);
    // A higher line also ends the search, so a caller that needs exactly this number must compare
    // it. An empty result means the end marker came first.
    if (!line || line->number >= number) return line;
    at = line->next;
  }
  return std::nullopt;
}

std::optional<RelinkWalk> Relink(Ram& ram) {
  RelinkWalk walk;
  // Kept in 32 bits so that a walk past the top of RAM ends the loop instead of wrapping to
  // address 0.
  std::uint32_t at = Word(ram, kTxttab);
  for (int count = 0; count < kMostLines && at + 1 < ram.size(); ++count) {
    // The old link is only tested for zero and never followed. Lines are found by their
    // terminators, so links left stale by a move do no harm.
    if (Word(ram, static_cast<std::uint16_t>(at)) == 0) return walk;
    const auto next = PastTerminator(ram, at + kLineHeader);
    if (!next) return std::nullopt;
    ++walk.lines;
    // The count leaves out the terminator: a line at 0x1E01 with three bytes of text has its 0 at
    // 0x1E08 and adds 7.
    walk.bytes += static_cast<long>(*next - 1 - at);
    SetWord(ram, static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(*next));
    at = *next;
  }
  return std::nullopt;
}

// VARTAB must already be right, because the array pointers are copied from it. Only pointers
// change; the old values' bytes stay in RAM until something overwrites them.
void ClearVariables(Ram& ram) {
  const std::uint16_t txttab = Word(ram, kTxttab);
  SetWord(ram, kCharad, txttab - 1);
  SetWord(ram, kStrtab, Word(ram, kMemsiz));
  SetWord(ram, kDatptr, txttab - 1);
  SetWord(ram, kArytab, Word(ram, kVartab));
  SetWord(ram, kAryend, Word(ram, kVartab));
  SetWord(ram, kTemppt, kStringStack);
  SetWord(ram, kOldptr, 0);
  ram[kArydis] = 0;
}

void NewProgram(Ram& ram) {
  const std::uint16_t txttab = Word(ram, kTxttab);
  ram[static_cast<std::uint16_t>(txttab - 1)] = 0;
  SetWord(ram, txttab, 0);
  SetWord(ram, kVartab, txttab + 2);
  ClearVariables(ram);
}

bool StoreLine(Ram& ram, std::uint16_t number, const std::string& text) {
  const std::uint16_t vartab = Word(ram, kVartab);
  const std::uint16_t end = vartab;
  std::optional<ProgramLineAt> place = FindLine(ram, number);
  // With no line of this number or higher, the new line goes in at the 00 00 end marker, which
  // then moves up behind it.
  const std::uint16_t at = place ? place->at : static_cast<std::uint16_t>(vartab - 2);
  std::size_t removed = 0;
  if (place && place->number == number) {
    const auto past = PastTerminator(ram, place->text);
    if (!past || *past > end) return true;  // a broken program: left as it is
    removed = *past - place->at;
  }
  // Links POKEd to point elsewhere than the program: left as it is.
  if (at < Word(ram, kTxttab) || at + removed > end) return true;
  // Five bytes of text take 4 + 5 + 1 = 10. Empty text adds nothing, which turns the call into a
  // plain delete.
  const std::size_t added = text.empty() ? 0 : kLineHeader + text.size() + 1;
  const long new_end =
      static_cast<long>(end) - static_cast<long>(removed) + static_cast<long>(added);
  // Tested only when the program grows, so lines can still be deleted or shortened when memory is
  // full.
  if (added > removed && new_end + kStackMargin > Word(ram, kFretop)) return false;
  // Close the old line's gap and open the new line's in one move.
  std::memmove(ram.data() + at + added, ram.data() + at + removed, end - at - removed);
  if (added) {
    SetWord(ram, at, 1);  // any non-zero link: the relink sets it
    SetWord(ram, static_cast<std::uint16_t>(at + 2), number);
    std::copy(text.begin(), text.end(), ram.begin() + at + kLineHeader);
    ram[at + kLineHeader + text.size()] = 0;
  }
  // VARTAB has to be set before the variables are cleared, as the other table pointers are taken
  // from it.
  SetWord(ram, kVartab, static_cast<std::uint16_t>(new_end));
  Relink(ram);
  ClearVariables(ram);
  return true;
}

}  // namespace cocosim::machine
