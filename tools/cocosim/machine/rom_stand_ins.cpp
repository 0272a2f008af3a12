// Stand-ins for the ROM routines a program of ours calls.
#include "tools/cocosim/machine/rom_stand_ins.h"

#include <cstdio>
#include <initializer_list>

#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/basic_program.h"

namespace cocosim::machine {
namespace {

using m6809::Registers;

// Cycles: estimates of what the ROM takes, not measured; each includes the
// routine's return.
constexpr int kPolcatCycles = 220;
constexpr int kChroutCycles = 80;
// Added on top of kChroutCycles when a character scrolls the screen.
constexpr int kScrollCycles = 4100;
constexpr int kStrinoutCycles = 30;
constexpr int kStrinoutPerCharacter = 15;
constexpr int kClearScreenCycles = 2100;
constexpr int kVariableClearCycles = 140;
constexpr int kResetStackCycles = 60;
constexpr int kRelinkCycles = 40;
constexpr int kRelinkPerByte = 12;
constexpr int kRelinkPerLine = 30;
constexpr int kIrqHandlerCycles = 70;
constexpr int kRtiEntireCycles = 15;

constexpr std::uint16_t kConsoleOutHook = 0x0167;  // RVEC3
// An RTS in the hook's first byte means that nothing has been hooked in.
constexpr std::uint8_t kRts = 0x39;
constexpr std::uint16_t kIrqJump = 0x010C;
constexpr std::uint16_t kVectorTable = 0xA000;
// Seven big-endian words fill $BFF2-$BFFF, which puts RESET at $BFFE, 12 bytes in.
constexpr std::uint16_t kInterruptVectors = 0xBFF2;  // SWI3 ... RESET

// Color BASIC's vector table: POLCAT, CHROUT, CSRDON, BLKIN, BLKOUT, JOYIN,
// WRTLDR.
constexpr std::uint16_t kVectorTableEntries[] = {kPolcatAddress, kChroutAddress, 0xA77C, 0xA70B,
                                                 0xA7F4,         0xA9DE,         0xA7D8};
// SWI3, SWI2, FIRQ, IRQ, SWI, NMI, RESET as Color BASIC's ROM has them.
constexpr std::uint16_t kInterruptVectorEntries[] = {0x0100, 0x0103, 0x010F, 0x010C,
                                                     0x0106, 0x0109, 0xA027};
// The CoCo 3's RESET vector: its own reset entry, which a program can read
// to tell a CoCo 3 from a CoCo 1 or 2.
constexpr std::uint16_t kCoco3Reset = 0x8C1B;
// Ordered by jump address, three bytes apart, and not by vector: IRQ's jump at $010C comes before
// FIRQ's at $010F. An index is (address - kInterruptJumps) / 3.
constexpr const char* kInterruptJumpNames[] = {"SWI3", "SWI2", "SWI", "NMI", "IRQ", "FIRQ"};

// These entries supply names for messages; being listed here does not make an address runnable.
struct KnownRoutine {
  std::uint16_t address;
  const char* name;
};
constexpr KnownRoutine kKnownRoutines[] = {
    {0xA1C1, "POLCAT of Color BASIC 1.0/1.1"},
    {0xA77C, "CSRDON"},
    {0xA70B, "BLKIN"},
    {0xA7F4, "BLKOUT"},
    {0xA9DE, "JOYIN"},
    {0xA7D8, "WRTLDR"},
    {0xA7D3, "the delay loop"},
    {0xAD19, "NEW"},
    {0xAD26, "part of NEW"},
    {0xA429, "close tape/DLOAD file"},
    {0xA42D, "close tape/DLOAD file"},
    {0x8DBC, "DLOAD's receive-a-byte"},
    {0x8E0C, "DLOAD's send-a-byte"},
    {0x8DF9, "DLOAD's half-bit delay"},
    {0x8DF7, "DLOAD's one-bit delay"},
    {kCoco3Reset, "the CoCo 3's reset"},
};

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%0*X", digits, value);
  return text;
}

std::uint16_t Pop16(Registers& r, const Ram& ram) {
  // The 6809 stack grows downwards, with S on the last byte pushed. A pull therefore reads at S
  // and then moves up; Push8 moves down before it writes.
  const std::uint16_t value = Word(ram, r.s);
  r.s += 2;
  return value;
}

void Push8(Registers& r, Ram& ram, std::uint8_t value) {
  ram[--r.s] = value;
}

// Without the later arguments the stop counts as a failure, not as an ordinary end of the program.
// back_to has meaning only when back_to_basic is true.
StandInResult Stop(std::string why, bool back_to_basic = false,
                   BackTo back_to = BackTo::kExecReturn) {
  StandInResult result;
  result.after = After::kStop;
  result.stop = std::move(why);
  result.back_to_basic = back_to_basic;
  result.back_to = back_to;
  return result;
}

StandInResult Returning(int cycles, After after = After::kReturn) {
  StandInResult result;
  result.cycles = cycles;
  result.after = after;
  return result;
}

// Why CHROUT cannot be stood in for now, or empty.
std::string ChroutRefusal(const Ram& ram) {
  if (ram[kConsoleOutHook] != kRts) return "CHROUT with its hook RVEC3 ($0167) set is not stood in";
  if (ram[kDevnum] != 0) {
    // The device number is signed, so a DEVNUM of $FE is reported as -2.
    return "CHROUT to device " + std::to_string(static_cast<std::int8_t>(ram[kDevnum])) +
           " (DEVNUM $6F) is not stood in: only the screen, device 0";
  }
  return {};
}

int PutOnScreen(Ram& ram, std::uint8_t character) {
  const std::uint16_t before = Word(ram, kCursorPointer);
  ScreenPut(ram, character);
  // A cursor that moved backwards is taken as the sign of a scroll. Backspace ($08) is left out
  // because it moves the cursor back by itself.
  const bool scrolled = Word(ram, kCursorPointer) < before && character != 0x08;
  return kChroutCycles + (scrolled ? kScrollCycles : 0);
}

StandInResult Polcat(StandInContext& c) {
  Registers& r = c.registers;
  r.a = c.keys.Take(c.time);
  // N, Z and V are rebuilt from A, as a load or test of A would leave them, so the caller can
  // branch on Z for "no key". Carry and the interrupt masks keep their values.
  r.cc &= static_cast<std::uint8_t>(~(m6809::kZero | m6809::kNegative | m6809::kOverflow));
  if (r.a == 0) r.cc |= m6809::kZero;
  if (r.a & 0x80) r.cc |= m6809::kNegative;
  return Returning(kPolcatCycles);
}

StandInResult Chrout(StandInContext& c) {
  if (std::string refusal = ChroutRefusal(c.ram); !refusal.empty()) return Stop(refusal);
  return Returning(PutOnScreen(c.ram, c.registers.a));
}

StandInResult Strinout(StandInContext& c) {
  Registers& r = c.registers;
  int cycles = kStrinoutCycles;
  // The bound lets the 16-bit X go once round the address space, so text with no terminator ends
  // the run instead of hanging it.
  for (int count = 0; count < 0x10000; ++count) {
    // X is advanced before the read, so the text starts at X+1 and X is left on the terminating 0.
    const std::uint8_t character = c.ram[++r.x];
    if (character == 0) return Returning(cycles);
    // Checked after the terminator, so an empty string returns normally even while CHROUT would be
    // refused.
    if (std::string refusal = ChroutRefusal(c.ram); !refusal.empty()) return Stop(refusal);
    cycles += kStrinoutPerCharacter + PutOnScreen(c.ram, character);
  }
  return Stop("STRINOUT found no 0 after the text at X+1");
}

// The end of the variable clear: the string stack, the stack at FRETOP with
// one 0 pushed, no CONT. The stack is new, so it returns by a jump.
StandInResult ResetStack(StandInContext& c, int cycles) {
  Registers& r = c.registers;
  // The return address is on the old stack and must be taken before S is replaced below.
  const std::uint16_t caller = Pop16(r, c.ram);
  SetWord(c.ram, kTemppt, kStringStack);
  r.s = Word(c.ram, kFretop);
  // Leaves S one below FRETOP: with FRETOP at $7F36, the 0 goes to $7F35 and S ends there.
  Push8(r, c.ram, 0);
  SetWord(c.ram, kOldptr, 0);
  c.ram[kArydis] = 0;
  // The new stack holds no return address, so PC is set here and kJumped tells the machine not to
  // pull one.
  r.pc = caller;
  return Returning(cycles, After::kJumped);
}

StandInResult VariableClear(StandInContext& c) {
  ClearVariables(c.ram);
  // ResetStack has to come second, since it takes S from FRETOP as it stands after the clear.
  return ResetStack(c, kVariableClearCycles);
}

// Every non-zero link is made to point past its line's 0 terminator.
StandInResult RelinkProgram(StandInContext& c) {
  const std::optional<RelinkWalk> walk = Relink(c.ram);
  if (!walk) return Stop("relink ($ACEF) ran off the end of memory: the program has no 00 00 end");
  // The cost grows with the program: 2 lines and 20 bytes walked take 40 + 2 * 30 + 20 * 12 = 340
  // cycles.
  return Returning(kRelinkCycles + kRelinkPerLine * static_cast<int>(walk->lines) +
                   kRelinkPerByte * static_cast<int>(walk->bytes));
}

StandInResult Ok(StandInContext& c) {
  if (std::string refusal = ChroutRefusal(c.ram); !refusal.empty()) return Stop(refusal);
  // The remainder is the cursor's column. A carriage return goes out first unless the cursor is
  // already at the start of a line, so OK gets a line of its own.
  if ((Word(c.ram, kCursorPointer) - kScreenStart) % kScreenColumns != 0) ScreenPut(c.ram, '\r');
  for (char character : std::string("OK\r")) ScreenPut(c.ram, static_cast<std::uint8_t>(character));
  return Stop("back in BASIC ($AC73, OK)", true, BackTo::kOk);
}

StandInResult Interrupt(StandInContext& c, std::uint16_t jump) {
  const int index = (jump - kInterruptJumps) / 3;
  if (jump != kIrqJump) {
    return Stop(std::string(kInterruptJumpNames[index]) + " taken through BASIC's jump at " +
                Hex(jump, 4) + ", which the program did not set up");
  }
  // BASIC's 60 Hz service: the PIA0 flag is acknowledged, then RTI.
  if (c.acknowledge_vsync) c.acknowledge_vsync();
  return Returning(kIrqHandlerCycles + kRtiEntireCycles, After::kReturnFromInterrupt);
}

}  // namespace

std::optional<StandIn> FindStandIn(std::uint16_t pc, const Ram& ram) {
  for (const StandIn& stand_in : kStandIns) {
    if (stand_in.address == pc) return stand_in;
  }
  // An interrupt jump counts as BASIC's while it holds a JMP ($7E) to its own address, such as 7E
  // 01 0C at $010C. Once a program stores another target there, the test fails and the CPU runs
  // the program's jump. The offset must be a multiple of 3, so an address inside a jump does not
  // match.
  const int offset = pc - kInterruptJumps;
  if (offset >= 0 && offset < kInterruptJumpCount * 3 && offset % 3 == 0 && ram[pc] == 0x7E &&
      Word(ram, pc + 1) == pc) {
    return StandIn{pc, kInterruptJumpNames[offset / 3],
                   pc == kIrqJump ? Routine::kIrqHandler : Routine::kOtherInterrupt};
  }
  return std::nullopt;
}

// Registers and RAM are changed here, but the cycles and the way of returning are only reported;
// the caller has to carry them out.
StandInResult Perform(const StandIn& stand_in, StandInContext& c) {
  switch (stand_in.routine) {
    case Routine::kPolcat:
      return Polcat(c);
    case Routine::kChrout:
      return Chrout(c);
    case Routine::kStrinout:
      return Strinout(c);
    case Routine::kClearScreen:
      ScreenClear(c.ram);
      return Returning(kClearScreenCycles);
    case Routine::kVariableClear:
      return VariableClear(c);
    case Routine::kResetStack:
      return ResetStack(c, kResetStackCycles);
    case Routine::kRelink:
      return RelinkProgram(c);
    case Routine::kOk:
      return Ok(c);
    case Routine::kCommandLoop:
      return Stop("back in BASIC's command loop ($AC7C)", true, BackTo::kCommandLoop);
    case Routine::kExecReturn:
      return Stop("returned to BASIC", true);
    case Routine::kFcError:
      return Stop("?FC ERROR: ran EXEC's default address $B44A");
    case Routine::kError:
      // B holds twice the error number, so B=$08 is reported as error 4.
      return Stop("BASIC's error routine $AC46 with B=" + Hex(c.registers.b, 2) + " (error " +
                  std::to_string(c.registers.b / 2) + ")");
    case Routine::kReset:
      return Stop("RESET ($A027)");
    case Routine::kIrqHandler:
    case Routine::kOtherInterrupt:
      return Interrupt(c, stand_in.address);
  }
  return Stop("unknown stand-in");
}

// The image must reach from rom_start through $BFFF, as nothing here checks its size. Bytes
// outside the two tables are left as they were.
void LayStandInRom(std::vector<std::uint8_t>& rom, std::uint16_t rom_start, bool coco3) {
  const auto lay = [&](std::uint16_t at, const auto& words) {
    for (std::uint16_t word : words) {
      // High byte first, the order in which the 6809 reads a word. With rom_start $8000, the word
      // for $A000 goes to index $2000.
      rom[at - rom_start] = static_cast<std::uint8_t>(word >> 8);
      rom[at + 1 - rom_start] = static_cast<std::uint8_t>(word);
      at += 2;
    }
  };
  lay(kVectorTable, kVectorTableEntries);
  lay(kInterruptVectors, kInterruptVectorEntries);
  // Must follow the table above, whose last word, at $BFF2 + 12 = $BFFE, it replaces.
  if (coco3) lay(kInterruptVectors + 12, std::initializer_list<std::uint16_t>{kCoco3Reset});
}

const char* RomRoutineName(std::uint16_t address) {
  for (const KnownRoutine& known : kKnownRoutines) {
    if (known.address == address) return known.name;
  }
  // Callers must allow for nullptr, the answer for any address not in the table.
  return nullptr;
}

}  // namespace cocosim::machine
