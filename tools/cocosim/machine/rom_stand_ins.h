// Stand-ins for the ROM routines a program of ours calls, for a machine
// with no ROM image there.
//
// How this works: Color BASIC's vector table at 0xA000 (POLCAT, CHROUT and
// the tape and joystick vectors) and the interrupt vectors at 0xBFF0 are
// laid into the empty ROM space with the routines' real addresses. When the
// CPU arrives at one of the addresses in kStandIns, the machine calls
// Perform, which does what that routine does to the registers and RAM, says
// how many cycles that took (an estimate of what the ROM needs, not
// measured; the return is part of it) and how it returns: as an RTS would, by a jump (the variable
// clear replaces the stack), as an RTI would, or by ending the run (back to BASIC's command loop,
// an error, an interrupt BASIC would take for a program that set none up). An address in ROM space
// that has no stand-in is never run: the machine stops and names it (RomRoutineName gives a name
// for the routines known there).
//
// The interrupt jumps at 0x0100-0x0111 count as BASIC's handlers while they
// hold what SetUpBasic put there; the IRQ's acknowledges PIA0's 60 Hz flag
// and returns, the others end the run.
//
//   FindStandIn(pc, ram)     the stand-in at pc, if any
//   Perform(routine, ctx)    do it
//   LayStandInRom(rom, start, coco3)  the vector tables into a ROM-space
//                            image (a CoCo 3's RESET vector is $8C1B)
//   RomRoutineName(address)  "CSRDON" and the like, or nullptr
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "m6809/cpu.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/machine/typed_keys.h"

namespace cocosim::machine {

enum class Routine {
  kPolcat,
  kChrout,
  kStrinout,
  kClearScreen,
  kVariableClear,
  kResetStack,
  kRelink,
  kOk,
  kCommandLoop,
  kExecReturn,
  kFcError,
  kError,
  kReset,
  kIrqHandler,
  kOtherInterrupt,
};

struct StandIn {
  std::uint16_t address;
  const char* name;
  Routine routine;
};

inline constexpr std::uint16_t kPolcatAddress = 0xA1CB;
inline constexpr std::uint16_t kChroutAddress = 0xA282;
inline constexpr std::uint16_t kExecReturnAddress = 0xADC4;

inline constexpr StandIn kStandIns[] = {
    {kPolcatAddress, "POLCAT", Routine::kPolcat},
    {kChroutAddress, "CHROUT", Routine::kChrout},
    {0xB99C, "STRINOUT", Routine::kStrinout},
    {0xA928, "clear screen", Routine::kClearScreen},
    {0xAD21, "variable clear", Routine::kVariableClear},
    {0xAD33, "stack reset", Routine::kResetStack},
    {0xACEF, "relink", Routine::kRelink},
    {0xAC73, "OK", Routine::kOk},
    {0xAC7C, "command loop", Routine::kCommandLoop},
    {kExecReturnAddress, "EXEC's return", Routine::kExecReturn},
    {0xB44A, "?FC ERROR", Routine::kFcError},
    {0xAC46, "error", Routine::kError},
    {0xA027, "RESET", Routine::kReset},
};

enum class After { kReturn, kJumped, kReturnFromInterrupt, kStop };

// How a program got back to BASIC: by RTS to EXEC's return (BASIC goes on
// after the EXEC), by a jump to OK (which printed OK) or to the command loop.
enum class BackTo { kExecReturn, kOk, kCommandLoop };

struct StandInResult {
  int cycles = 0;
  After after = After::kReturn;
  std::string stop;                      // with kStop: why
  bool back_to_basic = false;            // with kStop: an ordinary end of the program
  BackTo back_to = BackTo::kExecReturn;  // with back_to_basic: how
};

struct StandInContext {
  m6809::Registers& registers;
  Ram& ram;
  TypedKeys& keys;
  double time;
  std::function<void()> acknowledge_vsync;
};

std::optional<StandIn> FindStandIn(std::uint16_t pc, const Ram& ram);
StandInResult Perform(const StandIn& stand_in, StandInContext& context);
void LayStandInRom(std::vector<std::uint8_t>& rom, std::uint16_t rom_start, bool coco3);
const char* RomRoutineName(std::uint16_t address);

}  // namespace cocosim::machine
