// What BASIC leaves in RAM for a program it runs: the direct-page pointers,
// an empty program, a clear screen, the RAM hooks and interrupt jumps.
//
// How this works: the values are those Color BASIC, Extended Color BASIC or
// Disk BASIC (or the CoCo 3's) has just after power-up, for the RAM BASIC
// sees: TXTTAB at 0x0601 / 0x1E01 / 0x2601, VARTAB = ARYTAB = ARYEND two
// bytes on (the empty program 00 00), MEMSIZ = TOPRAM at the top of RAM less
// one (0x3FFE, 0x7FFE; 0x7FFF on the CoCo 3; a 64K CoCo 2 shows BASIC 32K),
// FRETOP = MEMSIZ - 200 (the string space), STRTAB = MEMSIZ, EXECJP at the
// ?FC routine 0xB44A, CHARAD = DATPTR = TXTTAB - 1 with a 0 there, TEMPPT
// empty, no CONT, direct mode, DEVNUM 0 (the screen), DLOAD's delay 44 and
// time-out 5 (the CoCo 3 keeps HRMODE and HRWIDTH there, both 0). The RAM
// hooks hold RTS; the interrupt jumps at 0x0100-0x0111 hold a JMP to
// themselves, which the machine takes as BASIC's own handler (see
// rom_stand_ins.h).
//
//   SetUpBasic(ram, machine)   writes all of it into RAM
//   BasicLayout(machine)       the pointers it writes
#pragma once

#include <cstdint>

#include "tools/cocosim/machine/text_screen.h"

namespace cocosim::machine {

enum class Basic { kColor, kExtended, kDisk };

struct MachineKind {
  Basic basic = Basic::kExtended;
  int ram_kb = 32;  // 16, 32 or 64
  bool coco3 = false;
};

// Direct-page addresses BASIC keeps its pointers at.
inline constexpr std::uint16_t kTxttab = 0x19;
inline constexpr std::uint16_t kVartab = 0x1B;
inline constexpr std::uint16_t kArytab = 0x1D;
inline constexpr std::uint16_t kAryend = 0x1F;
inline constexpr std::uint16_t kFretop = 0x21;
inline constexpr std::uint16_t kStrtab = 0x23;
inline constexpr std::uint16_t kFrespc = 0x25;
inline constexpr std::uint16_t kMemsiz = 0x27;
inline constexpr std::uint16_t kOldtxt = 0x29;
inline constexpr std::uint16_t kOldptr = 0x2D;
inline constexpr std::uint16_t kDatptr = 0x33;
inline constexpr std::uint16_t kTemppt = 0x0B;
inline constexpr std::uint16_t kArydis = 0x08;
inline constexpr std::uint16_t kCurlin = 0x68;
inline constexpr std::uint16_t kDevnum = 0x6F;
inline constexpr std::uint16_t kTopram = 0x74;
inline constexpr std::uint16_t kExecjp = 0x9D;
inline constexpr std::uint16_t kCharad = 0xA6;
inline constexpr std::uint16_t kGrpram = 0xBC;
inline constexpr std::uint16_t kDlbaud = 0xE6;
inline constexpr std::uint16_t kTimout = 0xE7;
inline constexpr std::uint16_t kStringStack = 0x01A9;  // STRSTK, TEMPPT when empty
inline constexpr std::uint16_t kFcError = 0xB44A;
inline constexpr std::uint16_t kInterruptJumps = 0x0100;  // SWI3 SWI2 SWI NMI IRQ FIRQ
inline constexpr int kInterruptJumpCount = 6;
inline constexpr std::uint16_t kRamHooks = 0x015E;  // RVEC0-24
inline constexpr int kRamHookCount = 25;

struct BasicPointers {
  std::uint16_t txttab, memsiz, fretop;
  std::uint8_t grpram;
};

BasicPointers BasicLayout(const MachineKind& machine);
void SetUpBasic(Ram& ram, const MachineKind& machine);

// 16-bit big-endian words in RAM, wrapping at the top as the 6809 does.
inline std::uint16_t Word(const Ram& ram, std::uint16_t at) {
  return static_cast<std::uint16_t>(ram[at] << 8 | ram[static_cast<std::uint16_t>(at + 1)]);
}
inline void SetWord(Ram& ram, std::uint16_t at, std::uint16_t value) {
  ram[at] = static_cast<std::uint8_t>(value >> 8);
  ram[static_cast<std::uint16_t>(at + 1)] = static_cast<std::uint8_t>(value);
}

}  // namespace cocosim::machine
