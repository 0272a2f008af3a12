// cocosim's machine started at BASIC's OK prompt (--at-ok): the keys of
// --type are read as BASIC reads a line, and each line goes to the BASIC
// stand-in (basic_interpreter.h); an EXEC runs the 6809 on the machine.
//
// How this works: a line is read key by key, each key echoed on the screen
// as BASIC echoes it: ENTER ends it, the left arrow (backspace, 8) takes
// back a character, BREAK drops the line, other control codes are ignored
// and a line holds at most 249 characters. When the stand-in EXECs, the
// machine runs from the address until the program is back in BASIC; an RTS
// to EXEC's return goes on after the EXEC, a jump to OK or to the command
// loop ends the program there; one to BASIC's error routine ($AC46) shows
// the error (B = 2 x its number) and ends the program. The session ends when the keys are used up
// at the prompt (run=back-in-basic), when a run on the 6809 ends otherwise,
// at --max-seconds, or at a keyword the stand-in does not have (stopped).
// Each key is charged 300 cycles of emulated time (an estimate).
//
//   RunAtOk(machine, fd, trace)   fd and trace as for Machine::Run
#pragma once

#include <iosfwd>

#include "tools/cocosim/machine/machine.h"

namespace cocosim::machine {

RunOutcome RunAtOk(Machine& machine, const MachineKind& kind, int fd, std::ostream* trace);

}  // namespace cocosim::machine
