// What BASIC leaves in RAM for a program it runs.
#include "tools/cocosim/machine/basic_memory.h"

namespace cocosim::machine {
namespace {

constexpr std::uint16_t kStringSpace = 200;
constexpr std::uint8_t kRts = 0x39;
constexpr std::uint8_t kJmp = 0x7E;
constexpr std::uint16_t kDirectMode = 0xFFFF;
constexpr std::uint8_t kDloadDelay = 44;
constexpr std::uint8_t kDloadTimeout = 5;
// Each RAM hook and interrupt jump takes three bytes, the size of a JMP with its 16-bit address.
constexpr int kJumpBytes = 3;

}  // namespace

BasicPointers BasicLayout(const MachineKind& machine) {
  BasicPointers pointers{};
  switch (machine.basic) {
    case Basic::kColor:
      pointers.txttab = 0x0601;
      pointers.grpram = 0;
      break;
    case Basic::kExtended:
      pointers.txttab = 0x1E01;
      pointers.grpram = 0x06;
      break;
    case Basic::kDisk:
      pointers.txttab = 0x2601;
      pointers.grpram = 0x0E;
      break;
  }
  // BASIC's RAM scan stops at the first address that fails, less two; the
  // CoCo 3's BASIC sets 0x7FFF outright.
  if (machine.coco3) {
    pointers.memsiz = 0x7FFF;
  } else {
    pointers.memsiz = machine.ram_kb == 16 ? 0x3FFE : 0x7FFE;
  }
  // With 32K this is 0x7FFE - 200 = 0x7F36.
  pointers.fretop = pointers.memsiz - kStringSpace;
  return pointers;
}

void SetUpBasic(Ram& ram, const MachineKind& machine) {
  const BasicPointers p = BasicLayout(machine);
  // The two end-marker bytes lie between TXTTAB and VARTAB, so 0x1E01 gives 0x1E03. With the three
  // pointers equal, both the variable and the array table are empty.
  const std::uint16_t vartab = p.txttab + 2;
  SetWord(ram, kTxttab, p.txttab);
  for (std::uint16_t pointer : {kVartab, kArytab, kAryend}) SetWord(ram, pointer, vartab);
  SetWord(ram, kFretop, p.fretop);
  // STRTAB moves down from MEMSIZ towards FRETOP as strings are stored, so starting it at MEMSIZ
  // means the string space is empty.
  SetWord(ram, kStrtab, p.memsiz);
  SetWord(ram, kFrespc, 0);
  SetWord(ram, kMemsiz, p.memsiz);
  SetWord(ram, kTopram, p.memsiz);
  SetWord(ram, kExecjp, kFcError);
  SetWord(ram, kCharad, p.txttab - 1);
  SetWord(ram, kDatptr, p.txttab - 1);
  SetWord(ram, kTemppt, kStringStack);
  SetWord(ram, kOldptr, 0);
  SetWord(ram, kOldtxt, 0);
  SetWord(ram, kCurlin, kDirectMode);
  ram[kArydis] = 0;
  ram[kDevnum] = 0;
  // With Color BASIC this byte is left alone, so the 0 in its layout never reaches RAM.
  if (machine.basic != Basic::kColor) ram[kGrpram] = p.grpram;
  ram[kDlbaud] = machine.coco3 ? 0 : kDloadDelay;
  ram[kTimout] = machine.coco3 ? 0 : kDloadTimeout;
  // The byte before the program is 0, and the empty program is 00 00.
  ram[p.txttab - 1] = 0;
  SetWord(ram, p.txttab, 0);
  // Only the first byte of each hook matters here, as RTS returns to the caller at once. The 25
  // hooks fill 0x015E-0x01A8 and end just below the string stack at 0x01A9.
  for (int i = 0; i < kRamHookCount; ++i) ram[kRamHooks + i * kJumpBytes] = kRts;
  for (int i = 0; i < kInterruptJumpCount; ++i) {
    const auto at = static_cast<std::uint16_t>(kInterruptJumps + i * kJumpBytes);
    ram[at] = kJmp;
    // The operand is the jump's own address, so the entry at 0x0103 holds 7E 01 03. The machine
    // recognises BASIC's own handler by this, so any other target counts as a program's handler.
    SetWord(ram, at + 1, at);
  }
  ScreenClear(ram);
}

}  // namespace cocosim::machine
