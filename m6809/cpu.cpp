// The MC6809: decode from the opcode table, execute, count cycles.
#include "m6809/cpu.h"

#include <cstdio>

#include "m6809/opcodes.h"

namespace m6809 {

namespace {

// A negative postbyte means there is none and page 0 leaves the prefix out. `n` carries the write
// position, so each part starts where the last one ended: page $10, byte $83, postbyte $8F at
// $1234 gives "undefined opcode $10 $83 $8F at $1234", well inside the 80 characters.
std::string UndefinedMessage(std::uint16_t address, std::uint8_t page, std::uint8_t byte,
                             int postbyte) {
  char text[80];
  int n = page != 0 ? std::snprintf(text, sizeof text, "undefined opcode $%02X $%02X", page, byte)
                    : std::snprintf(text, sizeof text, "undefined opcode $%02X", byte);
  if (postbyte >= 0) n += std::snprintf(text + n, sizeof text - n, " $%02X", postbyte);
  std::snprintf(text + n, sizeof text - n, " at $%04X", address);
  return text;
}

// Turns a signed byte into a 16-bit addend, so that a wrapping 16-bit add also subtracts: $FE
// becomes $FFFE, and $1000 + $FFFE wraps to $0FFE.
constexpr std::uint16_t SignExtend8(std::uint8_t value) {
  return static_cast<std::uint16_t>(static_cast<std::int8_t>(value));
}

// The 5-bit form of the same idea, with bit 4 as the sign: $1F gives $FFFF (-1), $10 gives $FFF0
// (-16), $0F stays 15.
constexpr std::uint16_t SignExtend5(std::uint8_t value) {
  return static_cast<std::uint16_t>((value & 0x10) ? (value | 0xFFE0) : (value & 0x0F));
}

// Bytes pushed or pulled for a register list (16-bit registers count 2).
constexpr std::array<std::uint8_t, 256> MakeStackBytes() {
  std::array<std::uint8_t, 256> bytes{};
  constexpr std::uint8_t kPerBit[8] = {1, 1, 1, 1, 2, 2, 2, 2};
  for (int list = 0; list < 256; ++list) {
    for (int bit = 0; bit < 8; ++bit) {
      if (list & (1 << bit)) bytes[list] = static_cast<std::uint8_t>(bytes[list] + kPerBit[bit]);
    }
  }
  return bytes;
}
constexpr std::array<std::uint8_t, 256> kStackBytes = MakeStackBytes();

constexpr std::uint8_t kEntireFrameList = 0xFF;

// Cycles of an interrupt entry: stacking, masks, vector.
constexpr int kIrqEntryCycles = 19;
constexpr int kFirqEntryCycles = 10;
// Added to the cycles already charged when CWAI ran: 17 + 3 = 20 for the pair.
constexpr int kEntryAfterCwaiCycles = 3;  // the stack is already done
constexpr int kCwaiCycles = 17;           // of the datasheet's 20, the rest is the entry
constexpr int kSyncStopCycles = 2;        // of the datasheet's 4, the rest is the resume
constexpr int kSyncResumeCycles = 2;

}  // namespace

UndefinedOpcode::UndefinedOpcode(std::uint16_t address, std::uint8_t page, std::uint8_t byte,
                                 int postbyte)
    : std::runtime_error(UndefinedMessage(address, page, byte, postbyte)),
      address(address),
      page(page),
      byte(byte),
      postbyte(postbyte) {}

Cpu::Cpu(Bus& bus) : bus_(bus) {}

// Both maskable interrupts start masked, so neither is taken until the program clears its bit. The
// interrupt line levels are not touched: a line held through a reset is still asserted afterwards.
void Cpu::Reset() {
  r_ = Registers{};
  r_.cc = kIrqMask | kFirqMask;
  cycles_ = 0;
  start_ = 0;
  state_ = State::kRunning;
  nmi_pending_ = false;
  nmi_armed_ = false;
  // Comes last because it sets the PC, which the fresh register set above would otherwise
  // overwrite.
  LoadVector(kResetVector, 0);
}

// True only for an interrupt that can be taken now. NMI ignores the masks; FIRQ and IRQ count as
// levels, so a line that stays asserted becomes pending again as soon as its mask is cleared.
bool Cpu::InterruptPending() const {
  return nmi_pending_ || (firq_line_ && !(r_.cc & kFirqMask)) || (irq_line_ && !(r_.cc & kIrqMask));
}

// Runs one instruction, one interrupt entry or one stretch of waiting, and returns the cycles it
// took. Interrupts are looked at only here, between instructions. `total_` is the length of the
// step and is added to `cycles_` at the end; the execute methods also count back from it to place
// their bus accesses, so it must be right before they make them.
int Cpu::Step() {
  start_ = cycles_;
  fetched_ = 0;
  // Skips the interrupt logic in the common case of running with nothing asserted. A masked line
  // gets in here but falls through to the normal fetch.
  if (state_ != State::kRunning || nmi_pending_ || irq_line_ || firq_line_) {
    // SYNC is tested before any interrupt is taken: Wait first spends the resume cycles, and the
    // next Step then takes the interrupt or, if it is masked, runs the instruction after SYNC.
    if (state_ == State::kSync) return Wait();
    if (InterruptPending()) {
      TakeInterrupt();
      cycles_ += static_cast<std::uint64_t>(total_);
      return total_;
    }
    if (state_ == State::kCwai) return Wait();
  }
  // Kept so that an undefined opcode can put the PC back on its first byte, prefix included.
  const std::uint16_t at = r_.pc;
  std::uint8_t opcode = Fetch8();
  std::uint8_t page = 0;
  // One prefix at most is consumed; a second $10 or $11 is looked up as an opcode of the page
  // already chosen.
  if (opcode == kPage2Prefix || opcode == kPage3Prefix) {
    page = opcode;
    opcode = Fetch8();
  }
  const Opcode& entry = Lookup(page, opcode);
  std::uint16_t ea = 0;
  // The base cost must be in place before Indexed runs, since that adds the postbyte's extra
  // cycles to it.
  total_ = entry.cycles;
  switch (entry.mode) {
    case Mode::kUndefined:
      // The throw leaves the PC on the faulty instruction and skips the addition to `cycles_`, so
      // the caller sees the running total as it was before this step.
      r_.pc = at;
      throw UndefinedOpcode(at, page, opcode);
    case Mode::kDirect:
      // DP supplies the high byte: DP = $02 and operand $40 give $0240.
      ea = static_cast<std::uint16_t>(r_.dp << 8 | Fetch8());
      break;
    case Mode::kExtended:
      ea = Fetch16();
      break;
    case Mode::kIndexed:
      ea = Indexed(at, page, opcode);
      break;
    // Immediate operands, branch offsets and register lists are fetched later, by the method that
    // executes the opcode.
    default:
      break;
  }
  if (page == 0) {
    ExecutePage0(at, opcode, ea);
  } else if (page == kPage2Prefix) {
    ExecutePage10(opcode, ea);
  } else {
    ExecutePage11(opcode, ea);
  }
  cycles_ += static_cast<std::uint64_t>(total_);
  return total_;
}

// One cycle of SYNC or CWAI with nothing to take. A line asserted ends SYNC
// whether or not it is masked; CWAI waits for an interrupt it can take.
int Cpu::Wait() {
  // A wait without an interrupt passes one cycle per call, so the caller regains control after
  // each and can change the lines in between.
  total_ = 1;
  if (state_ == State::kSync && (nmi_pending_ || irq_line_ || firq_line_)) {
    state_ = State::kRunning;
    total_ = kSyncResumeCycles;
  }
  cycles_ += static_cast<std::uint64_t>(total_);
  return total_;
}

// Call only when InterruptPending is true. The priority is NMI, then FIRQ, then IRQ: the first
// branch is entered for an NMI or when no unmasked FIRQ exists, and in the second case only an
// unmasked IRQ can be left.
void Cpu::TakeInterrupt() {
  // CWAI has already pushed the entire frame with E set. No entry after it pushes again, not even
  // FIRQ, and E stays set in the stacked CC, so RTI pulls back everything that was pushed.
  const bool stacked = state_ == State::kCwai;
  state_ = State::kRunning;
  std::uint16_t vector;
  std::uint8_t masks;
  if (nmi_pending_ || !(firq_line_ && !(r_.cc & kFirqMask))) {
    // NMI or IRQ: the entire frame.
    const bool nmi = nmi_pending_;
    nmi_pending_ = false;
    vector = nmi ? kNmiVector : kIrqVector;
    masks = nmi ? (kIrqMask | kFirqMask) : kIrqMask;
    total_ = stacked ? kEntryAfterCwaiCycles : kIrqEntryCycles;
    if (!stacked) {
      // E must be set before the push, because RTI reads it from the stacked CC to learn how much
      // to pull.
      r_.cc |= kEntire;
      // With 19 cycles the last push falls on 16, so the 12 bytes take cycles 5 to 16 and the
      // vector is read on 17 and 18.
      PushEntireFrame(total_ - 3);
    }
  } else {
    vector = kFirqVector;
    masks = kIrqMask | kFirqMask;
    total_ = stacked ? kEntryAfterCwaiCycles : kFirqEntryCycles;
    if (!stacked) {
      // E clear marks the short frame of PC and CC. With 10 cycles the PC goes out on 5 and 6, CC
      // on 7, and the vector is read on 8 and 9.
      r_.cc &= static_cast<std::uint8_t>(~kEntire);
      PushProgramCounter(total_ - 4);
      PushByte(r_.s, r_.cc, total_ - 3);
    }
  }
  // Done after the push, so that the stacked CC holds the old masks and RTI restores them.
  r_.cc |= masks;
  LoadVector(vector, total_ - 2);
}

// Consumes the postbyte and any offset bytes, applies auto-increment or decrement and returns the
// effective address. The register changes here, before the instruction executes: LEAX ,X+ raises X
// and then loads the old value back, leaving X unchanged. All sums wrap at 16 bits.
std::uint16_t Cpu::Indexed(std::uint16_t at, std::uint8_t page, std::uint8_t opcode) {
  const std::uint8_t post = Fetch8();
  const IndexedForm& form = IndexedFormOf(post);
  // Forms that use no index register, such as PCR and extended indirect, still get a pointer here
  // but never follow it.
  std::uint16_t* reg = form.reg == 0   ? &r_.x
                       : form.reg == 1 ? &r_.y
                       : form.reg == 2 ? &r_.u
                                       : &r_.s;
  std::uint16_t ea = 0;
  switch (form.kind) {
    case IndexKind::kUndefined:
      // Reached before any register but the PC has changed, so restoring the PC undoes the whole
      // decode.
      r_.pc = at;
      throw UndefinedOpcode(at, page, opcode, post);
    case IndexKind::kOffset5:
      ea = static_cast<std::uint16_t>(*reg + SignExtend5(post & 0x1F));
      break;
    case IndexKind::kNoOffset:
      ea = *reg;
      break;
    case IndexKind::kOffset8:
      ea = static_cast<std::uint16_t>(*reg + SignExtend8(Fetch8()));
      break;
    case IndexKind::kOffset16:
      ea = static_cast<std::uint16_t>(*reg + Fetch16());
      break;
    case IndexKind::kAccumulatorA:
      // Accumulator offsets A and B are signed: $FF steps back by one. D needs no extension, as
      // the 16-bit sum wraps.
      ea = static_cast<std::uint16_t>(*reg + SignExtend8(r_.a));
      break;
    case IndexKind::kAccumulatorB:
      ea = static_cast<std::uint16_t>(*reg + SignExtend8(r_.b));
      break;
    case IndexKind::kAccumulatorD:
      ea = static_cast<std::uint16_t>(*reg + r_.d());
      break;
    case IndexKind::kIncrement1:
      ea = (*reg)++;
      break;
    case IndexKind::kIncrement2:
      ea = *reg;
      *reg = static_cast<std::uint16_t>(*reg + 2);
      break;
    case IndexKind::kDecrement1:
      ea = --(*reg);
      break;
    case IndexKind::kDecrement2:
      *reg = static_cast<std::uint16_t>(*reg - 2);
      ea = *reg;
      break;
    case IndexKind::kPcr8: {
      // The offset is fetched in its own statement because the base is the PC after it; C++ does
      // not fix the order of the operands of +. For LEAX at $1000 with an 8-bit offset of $10, the
      // PC is $1003 after the fetch and the address is $1013.
      const std::uint16_t offset = SignExtend8(Fetch8());
      ea = static_cast<std::uint16_t>(r_.pc + offset);
      break;
    }
    case IndexKind::kPcr16: {
      const std::uint16_t offset = Fetch16();
      ea = static_cast<std::uint16_t>(r_.pc + offset);
      break;
    }
    case IndexKind::kExtendedIndirect:
      ea = Fetch16();
      break;
  }
  total_ += form.extra_cycles;
  if (form.indirect) {
    // The pointer is read after one internal cycle following the fetches.
    const std::uint16_t high = ReadAt(ea, fetched_ + 1);
    ea = static_cast<std::uint16_t>(high << 8 |
                                    ReadAt(static_cast<std::uint16_t>(ea + 1), fetched_ + 2));
  }
  return ea;
}

// Splits page 0 by range: $80 and up, then $00-$0F with $40-$7F, then the rest, $10-$3F. The
// switches further down have no default for bad codes, since Step has already thrown for those the
// table marks undefined.
void Cpu::ExecutePage0(std::uint16_t at, std::uint8_t opcode, std::uint16_t ea) {
  if (opcode >= 0x80) {
    ExecuteAlu(opcode, ea);
  } else if (opcode < 0x10 || opcode >= 0x40) {
    ExecuteReadModifyWrite(opcode, ea);
  } else {
    ExecuteMiscellaneous(at, opcode, ea);
  }
}

// $80-$FF: the accumulator column by bit 6, the addressing mode by bits 4-5
// (immediate, direct, indexed, extended), the operation by the low nibble.
void Cpu::ExecuteAlu(std::uint8_t opcode, std::uint16_t ea) {
  const bool b_side = (opcode & 0x40) != 0;
  const bool immediate = (opcode & 0x30) == 0;
  // A reference, so assigning to `acc` changes the register itself.
  std::uint8_t& acc = b_side ? r_.b : r_.a;
  switch (opcode & 0x0F) {
    case 0x0:  // SUB
      acc = Sub8(acc, Operand8(immediate, ea), 0);
      break;
    case 0x1:  // CMP
      // A compare is a subtraction whose result is dropped; only the flags remain.
      Sub8(acc, Operand8(immediate, ea), 0);
      break;
    case 0x2:  // SBC
      acc = Sub8(acc, Operand8(immediate, ea), r_.cc & kCarry);
      break;
    case 0x3:  // SUBD / ADDD
      // The accumulator bit does not pick a register here but the operation: both sides work on D.
      r_.set_d(b_side ? Add16(r_.d(), Operand16(immediate, ea))
                      : Sub16(r_.d(), Operand16(immediate, ea)));
      break;
    case 0x4:  // AND
      acc &= Operand8(immediate, ea);
      SetNZ8ClearV(acc);
      break;
    case 0x5:  // BIT
      SetNZ8ClearV(acc & Operand8(immediate, ea));
      break;
    case 0x6:  // LD
      acc = Operand8(immediate, ea);
      SetNZ8ClearV(acc);
      break;
    case 0x7:  // ST
      Store8(ea, acc);
      SetNZ8ClearV(acc);
      break;
    case 0x8:  // EOR
      acc ^= Operand8(immediate, ea);
      SetNZ8ClearV(acc);
      break;
    case 0x9:  // ADC
      acc = Add8(acc, Operand8(immediate, ea), r_.cc & kCarry);
      break;
    case 0xA:  // OR
      acc |= Operand8(immediate, ea);
      SetNZ8ClearV(acc);
      break;
    case 0xB:  // ADD
      acc = Add8(acc, Operand8(immediate, ea), 0);
      break;
    case 0xC:  // CMPX / LDD
      if (b_side) {
        r_.set_d(Operand16(immediate, ea));
        SetNZ16ClearV(r_.d());
      } else {
        Sub16(r_.x, Operand16(immediate, ea));
      }
      break;
    case 0xD:  // BSR, JSR / STD
      if (b_side) {
        Store16(ea, r_.d());
        SetNZ16ClearV(r_.d());
      } else {
        if (immediate) {
          // BSR is the immediate column and takes a relative offset, counted from the PC after it.
          // JSR arrives with its address already in `ea`.
          const std::uint16_t offset = SignExtend8(Fetch8());
          ea = static_cast<std::uint16_t>(r_.pc + offset);
        }
        // The PC is past the whole instruction by now, which makes it the return address. It must
        // be pushed before the jump overwrites it.
        PushProgramCounter(total_ - 1);
        r_.pc = ea;
      }
      break;
    case 0xE:  // LDX / LDU
      (b_side ? r_.u : r_.x) = Operand16(immediate, ea);
      SetNZ16ClearV(b_side ? r_.u : r_.x);
      break;
    case 0xF:  // STX / STU
      Store16(ea, b_side ? r_.u : r_.x);
      SetNZ16ClearV(b_side ? r_.u : r_.x);
      break;
  }
}

// $00-$0F direct, $40 A, $50 B, $60 indexed, $70 extended; JMP among them.
void Cpu::ExecuteReadModifyWrite(std::uint8_t opcode, std::uint16_t ea) {
  const std::uint8_t operation = opcode & 0x0F;
  const std::uint8_t column = opcode >> 4;
  if (column == 0x4) {
    r_.a = Modify(operation, r_.a);
  } else if (column == 0x5) {
    r_.b = Modify(operation, r_.b);
  } else if (operation == 0xE) {  // JMP
    r_.pc = ea;
  } else {
    const std::uint8_t value = ReadAt(ea, total_ - 2);
    const std::uint8_t result = Modify(operation, value);
    if (operation != 0xD) WriteAt(ea, result, total_ - 1);  // TST only reads
  }
}

// Computes the new value and the flags for registers and memory alike. TST returns the value
// unchanged, so the register columns can store the result without a special case.
std::uint8_t Cpu::Modify(std::uint8_t operation, std::uint8_t value) {
  std::uint8_t result = value;
  std::uint8_t& cc = r_.cc;
  switch (operation) {
    case 0x0:  // NEG: V from $80, C unless the operand was 0
      result = Sub8(0, value, 0);
      break;
    case 0x3:  // COM
      result = static_cast<std::uint8_t>(~value);
      SetNZ8ClearV(result);
      cc |= kCarry;
      break;
    case 0x4:  // LSR
      // Bit 7 always becomes 0, so N is simply cleared; V is kept. $01 gives $00 with Z and C set.
      result = value >> 1;
      cc = static_cast<std::uint8_t>((cc & ~(kNegative | kZero | kCarry)) | (value & 1) |
                                     (result == 0 ? kZero : 0));
      break;
    case 0x6:  // ROR
      // The old carry enters at bit 7, so the result must be formed before the next line replaces
      // C. With C set, $01 becomes $80 and C stays set.
      result = static_cast<std::uint8_t>(value >> 1 | (cc & kCarry) << 7);
      cc = static_cast<std::uint8_t>(cc & ~kCarry) | (value & 1);
      SetNZ8(result);
      break;
    case 0x7:  // ASR
      // Bit 7 is copied back in, which keeps the sign: $82 becomes $C1.
      result = static_cast<std::uint8_t>(value >> 1 | (value & 0x80));
      cc = static_cast<std::uint8_t>(cc & ~kCarry) | (value & 1);
      SetNZ8(result);
      break;
    case 0x8:  // ASL: V is bit 7 xor bit 6 of the operand
      // $40 becomes $80 with V set and C clear; $C0 also becomes $80, but with C set and V clear.
      result = static_cast<std::uint8_t>(value << 1);
      cc = static_cast<std::uint8_t>((cc & ~(kCarry | kOverflow)) | (value >> 7) |
                                     (((value ^ (value << 1)) & 0x80) ? kOverflow : 0));
      SetNZ8(result);
      break;
    case 0x9:  // ROL
      result = static_cast<std::uint8_t>(value << 1 | (cc & kCarry));
      cc = static_cast<std::uint8_t>((cc & ~(kCarry | kOverflow)) | (value >> 7) |
                                     (((value ^ (value << 1)) & 0x80) ? kOverflow : 0));
      SetNZ8(result);
      break;
    case 0xA:  // DEC: V from $80
      result = static_cast<std::uint8_t>(value - 1);
      // C is left alone here and in INC, so a loop counter can be stepped in the middle of a
      // multi-byte addition.
      cc = static_cast<std::uint8_t>((cc & ~kOverflow) | (value == 0x80 ? kOverflow : 0));
      SetNZ8(result);
      break;
    case 0xC:  // INC: V from $7F
      result = static_cast<std::uint8_t>(value + 1);
      cc = static_cast<std::uint8_t>((cc & ~kOverflow) | (value == 0x7F ? kOverflow : 0));
      SetNZ8(result);
      break;
    case 0xD:  // TST
      SetNZ8ClearV(value);
      break;
    case 0xF:  // CLR
      result = 0;
      cc = static_cast<std::uint8_t>((cc & ~(kNegative | kOverflow | kCarry)) | kZero);
      break;
  }
  return result;
}

void Cpu::ExecuteMiscellaneous(std::uint16_t at, std::uint8_t opcode, std::uint16_t ea) {
  if (opcode >= 0x20 && opcode <= 0x2F) {
    // The offset is fetched whether or not the branch is taken, so the PC passes over it in both
    // cases. Short branches cost the same either way.
    const std::uint16_t offset = SignExtend8(Fetch8());
    if (Condition(opcode & 0x0F)) r_.pc = static_cast<std::uint16_t>(r_.pc + offset);
    return;
  }
  switch (opcode) {
    case 0x12:  // NOP
      break;
    case 0x13:  // SYNC
      state_ = State::kSync;
      // Replaces the table's count, as the remaining cycles are charged by Wait on resuming.
      total_ = kSyncStopCycles;
      break;
    case 0x16: {  // LBRA
      const std::uint16_t offset = Fetch16();
      r_.pc = static_cast<std::uint16_t>(r_.pc + offset);
      break;
    }
    case 0x17: {  // LBSR
      // Fetched before the push, so that the stacked return address lies after the offset.
      const std::uint16_t offset = Fetch16();
      PushProgramCounter(total_ - 1);
      r_.pc = static_cast<std::uint16_t>(r_.pc + offset);
      break;
    }
    case 0x19: {  // DAA: C stays set or comes from the high correction; V cleared
      const std::uint8_t low = r_.a & 0x0F;
      const std::uint8_t high = r_.a >> 4;
      std::uint8_t correction = 0;
      if ((r_.cc & kHalfCarry) || low > 9) correction |= 0x06;
      // The last test covers a high digit of 9 that the low correction will carry into: $9A, from
      // $99 + $01, gets $66 added and becomes $00 with C set.
      if ((r_.cc & kCarry) || high > 9 || (high > 8 && low > 9)) correction |= 0x60;
      r_.a = static_cast<std::uint8_t>(r_.a + correction);
      r_.cc = static_cast<std::uint8_t>((r_.cc & ~kOverflow) | ((correction & 0x60) ? kCarry : 0));
      SetNZ8(r_.a);
      break;
    }
    case 0x1A:  // ORCC
      r_.cc |= Fetch8();
      break;
    case 0x1C:  // ANDCC
      r_.cc &= Fetch8();
      break;
    case 0x1D:  // SEX: N and Z from D, V and C kept
      r_.a = (r_.b & 0x80) ? 0xFF : 0x00;
      SetNZ16(r_.d());
      break;
    case 0x1E:  // EXG
      Transfer(at, opcode, true);
      break;
    case 0x1F:  // TFR
      Transfer(at, opcode, false);
      break;
    case 0x30:  // LEAX
      r_.x = ea;
      r_.cc = static_cast<std::uint8_t>((r_.cc & ~kZero) | (ea == 0 ? kZero : 0));
      break;
    case 0x31:  // LEAY
      r_.y = ea;
      r_.cc = static_cast<std::uint8_t>((r_.cc & ~kZero) | (ea == 0 ? kZero : 0));
      break;
    case 0x32:  // LEAS
      // Loads of S go through SetS, while pushes, pulls and indexed auto-steps change the register
      // directly. Keep new loads of S on the same path. LEAS and LEAU leave the flags alone,
      // unlike LEAX and LEAY.
      SetS(ea);
      break;
    case 0x33:  // LEAU
      r_.u = ea;
      break;
    case 0x34: {  // PSHS
      const std::uint8_t list = Fetch8();
      // The total grows before the push because the last byte belongs on the instruction's final
      // cycle.
      total_ += kStackBytes[list];
      PushRegisters(r_.s, list, r_.u, total_ - 1);
      break;
    }
    case 0x35: {  // PULS
      const std::uint8_t list = Fetch8();
      total_ += kStackBytes[list];
      // Subtracting the byte count again gives the base cost, so the first pull comes right after
      // the base cycles and the last on the final cycle.
      PullRegisters(r_.s, list, false, total_ - kStackBytes[list]);
      break;
    }
    case 0x36: {  // PSHU
      const std::uint8_t list = Fetch8();
      total_ += kStackBytes[list];
      PushRegisters(r_.u, list, r_.s, total_ - 1);
      break;
    }
    case 0x37: {  // PULU
      const std::uint8_t list = Fetch8();
      total_ += kStackBytes[list];
      PullRegisters(r_.u, list, true, total_ - kStackBytes[list]);
      break;
    }
    case 0x39: {  // RTS
      const std::uint16_t high = PullByte(r_.s, total_ - 2);
      r_.pc = static_cast<std::uint16_t>(high << 8 | PullByte(r_.s, total_ - 1));
      break;
    }
    case 0x3A:  // ABX
      // B is unsigned here, unlike the offset in B,X: $FF adds 255. No flags change.
      r_.x = static_cast<std::uint16_t>(r_.x + r_.b);
      break;
    case 0x3B: {  // RTI: CC first, and with it whether the frame is entire
      constexpr int kCcOffset = 3;
      r_.cc = PullByte(r_.s, kCcOffset);
      // CC is already pulled, so the entire frame leaves the list $FE (11 bytes), while the short
      // one leaves the PC alone (2 bytes).
      const std::uint8_t rest = (r_.cc & kEntire) ? (kEntireFrameList & ~1) : 0x80;
      // The table's count covers the short frame, whose 2 bytes add nothing here; an entire frame
      // adds 11 - 2 = 9 cycles.
      total_ += kStackBytes[rest] - 2;
      PullRegisters(r_.s, rest, false, kCcOffset + 1);
      break;
    }
    case 0x3C:  // CWAI
      // The mask is applied before the push, so the stacked CC, and with it the CC after RTI, has
      // the cleared bits too.
      r_.cc &= Fetch8();
      r_.cc |= kEntire;
      total_ = kCwaiCycles;
      PushEntireFrame(total_ - 1);
      // From here Step takes an interrupt or waits, and runs no instruction until TakeInterrupt
      // sets the state back to running.
      state_ = State::kCwai;
      break;
    case 0x3D: {  // MUL: Z from D, C from bit 7 of B
      // The product of two unsigned bytes fits in 16 bits. C is taken from the new B, so a
      // following ADCA #0 rounds the high byte.
      r_.set_d(static_cast<std::uint16_t>(r_.a * r_.b));
      r_.cc = static_cast<std::uint8_t>((r_.cc & ~(kZero | kCarry)) | (r_.d() == 0 ? kZero : 0) |
                                        ((r_.b & 0x80) ? kCarry : 0));
      break;
    }
    case 0x3F:  // SWI
      r_.cc |= kEntire;
      PushEntireFrame(total_ - 3);
      // Set after the push, so that RTI brings back the masks from before the SWI.
      r_.cc |= kIrqMask | kFirqMask;
      LoadVector(kSwiVector, total_ - 2);
      break;
  }
}

void Cpu::ExecutePage10(std::uint8_t opcode, std::uint16_t ea) {
  if (opcode >= 0x21 && opcode <= 0x2F) {  // LBcc: a taken branch costs one more
    const std::uint16_t offset = Fetch16();
    if (Condition(opcode & 0x0F)) {
      r_.pc = static_cast<std::uint16_t>(r_.pc + offset);
      ++total_;
    }
    return;
  }
  if (opcode == 0x3F) {  // SWI2: masks untouched
    r_.cc |= kEntire;
    PushEntireFrame(total_ - 3);
    LoadVector(kSwi2Vector, total_ - 2);
    return;
  }
  const bool immediate = (opcode & 0x30) == 0;
  // Dropping bits 4-5 folds the four addressing modes into one case: $83, $93, $A3 and $B3 all
  // become $83. Bit 6 is kept, which tells LDY ($8E) from LDS ($CE).
  switch (opcode & 0xCF) {
    case 0x83:  // CMPD
      Sub16(r_.d(), Operand16(immediate, ea));
      break;
    case 0x8C:  // CMPY
      Sub16(r_.y, Operand16(immediate, ea));
      break;
    case 0x8E:  // LDY
      r_.y = Operand16(immediate, ea);
      SetNZ16ClearV(r_.y);
      break;
    case 0x8F:  // STY
      Store16(ea, r_.y);
      SetNZ16ClearV(r_.y);
      break;
    case 0xCE:  // LDS
      SetS(Operand16(immediate, ea));
      SetNZ16ClearV(r_.s);
      break;
    case 0xCF:  // STS
      Store16(ea, r_.s);
      SetNZ16ClearV(r_.s);
      break;
  }
}

// Any opcode other than SWI3 is treated as a compare, which relies on Step having rejected the
// undefined ones.
void Cpu::ExecutePage11(std::uint8_t opcode, std::uint16_t ea) {
  if (opcode == 0x3F) {  // SWI3: masks untouched
    r_.cc |= kEntire;
    PushEntireFrame(total_ - 3);
    LoadVector(kSwi3Vector, total_ - 2);
    return;
  }
  const bool immediate = (opcode & 0x30) == 0;
  Sub16((opcode & 0x0F) == 0x3 ? r_.u : r_.s, Operand16(immediate, ea));  // CMPU / CMPS
}

// TFR/EXG: an 8-bit register read into a 16-bit one gives $FF in the high
// byte; a 16-bit one written to an 8-bit register gives its low byte.
void Cpu::Transfer(std::uint16_t at, std::uint8_t opcode, bool exchange) {
  const std::uint8_t post = Fetch8();
  const int source = post >> 4;
  const int destination = post & 0x0F;
  // Both codes are checked before any register is written, so a throw leaves only the PC to
  // restore.
  if (kTransferRegisterNames[source].empty() || kTransferRegisterNames[destination].empty()) {
    r_.pc = at;
    throw UndefinedOpcode(at, 0, opcode, post);
  }
  // Holds the source's old value across an exchange. EXG A,X with A = $12 and X = $3456 reads
  // $FF12, sets A to $56 and then X to $FF12.
  const std::uint16_t from = ReadTransferRegister(source);
  if (exchange) WriteTransferRegister(source, ReadTransferRegister(destination));
  WriteTransferRegister(destination, from);
}

std::uint16_t Cpu::ReadTransferRegister(int code) const {
  switch (code) {
    case 0x0:
      return r_.d();
    case 0x1:
      return r_.x;
    case 0x2:
      return r_.y;
    case 0x3:
      return r_.u;
    case 0x4:
      return r_.s;
    case 0x5:
      return r_.pc;
    case 0x8:
      return static_cast<std::uint16_t>(0xFF00 | r_.a);
    case 0x9:
      return static_cast<std::uint16_t>(0xFF00 | r_.b);
    case 0xA:
      return static_cast<std::uint16_t>(0xFF00 | r_.cc);
    // The default stands for DP in this method and the next; codes without a register name must
    // have been turned away by Transfer.
    default:
      return static_cast<std::uint16_t>(0xFF00 | r_.dp);
  }
}

void Cpu::WriteTransferRegister(int code, std::uint16_t value) {
  const auto low = static_cast<std::uint8_t>(value);
  switch (code) {
    case 0x0:
      r_.set_d(value);
      break;
    case 0x1:
      r_.x = value;
      break;
    case 0x2:
      r_.y = value;
      break;
    case 0x3:
      r_.u = value;
      break;
    case 0x4:
      SetS(value);
      break;
    case 0x5:
      r_.pc = value;
      break;
    case 0x8:
      r_.a = low;
      break;
    case 0x9:
      r_.b = low;
      break;
    case 0xA:
      r_.cc = low;
      break;
    default:
      r_.dp = low;
      break;
  }
}

// Decrements first, so the stack pointer rests on the last byte pushed; PullByte reads and then
// increments. Both wrap at 16 bits.
void Cpu::PushByte(std::uint16_t& sp, std::uint8_t value, int offset) {
  --sp;
  WriteAt(sp, value, offset);
}

std::uint8_t Cpu::PullByte(std::uint16_t& sp, int offset) {
  return ReadAt(sp++, offset);
}

// Pushes from bit 7 (PC) down to bit 0 (CC), the last byte on cycle `last`;
// `other` is the other stack pointer (bit 6).
void Cpu::PushRegisters(std::uint16_t& sp, std::uint8_t list, std::uint16_t other, int last) {
  // Counts back from the last cycle to the first: A and B (list $06) ending on cycle 6 start on 5.
  // `sp` refers to the live S or U register, which therefore moves with each byte.
  int offset = last - kStackBytes[list] + 1;
  auto push16 = [&](std::uint16_t value) {
    // The low byte goes first, to the higher address, so the value lies in memory with its high
    // byte first.
    PushByte(sp, static_cast<std::uint8_t>(value), offset++);
    PushByte(sp, static_cast<std::uint8_t>(value >> 8), offset++);
  };
  if (list & 0x80) push16(r_.pc);
  if (list & 0x40) push16(other);
  if (list & 0x20) push16(r_.y);
  if (list & 0x10) push16(r_.x);
  if (list & 0x08) PushByte(sp, r_.dp, offset++);
  if (list & 0x04) PushByte(sp, r_.b, offset++);
  if (list & 0x02) PushByte(sp, r_.a, offset++);
  if (list & 0x01) PushByte(sp, r_.cc, offset++);
}

// Pulls from bit 0 (CC) up to bit 7 (PC), the first byte on cycle `first`.
void Cpu::PullRegisters(std::uint16_t& sp, std::uint8_t list, bool user_stack, int first) {
  int offset = first;
  auto pull16 = [&]() {
    const std::uint16_t high = PullByte(sp, offset++);
    return static_cast<std::uint16_t>(high << 8 | PullByte(sp, offset++));
  };
  if (list & 0x01) r_.cc = PullByte(sp, offset++);
  if (list & 0x02) r_.a = PullByte(sp, offset++);
  if (list & 0x04) r_.b = PullByte(sp, offset++);
  if (list & 0x08) r_.dp = PullByte(sp, offset++);
  if (list & 0x10) r_.x = pull16();
  if (list & 0x20) r_.y = pull16();
  // Bit 6 names the stack pointer not in use, so PULU loads S and PULS loads U.
  if (list & 0x40) {
    const std::uint16_t value = pull16();
    if (user_stack) {
      SetS(value);
    } else {
      r_.u = value;
    }
  }
  // The PC is pulled last, which makes PULS with PC in its list act as a return.
  if (list & 0x80) r_.pc = pull16();
}

void Cpu::PushEntireFrame(int last) {
  PushRegisters(r_.s, kEntireFrameList, r_.u, last);
}

void Cpu::PushProgramCounter(int last) {
  PushRegisters(r_.s, 0x80, r_.u, last);
}

// Vectors are stored high byte first and are read in that order, on `offset` and the cycle after
// it.
void Cpu::LoadVector(std::uint16_t vector, int offset) {
  const std::uint16_t high = ReadAt(vector, offset);
  r_.pc = static_cast<std::uint16_t>(high << 8 | ReadAt(vector + 1, offset + 1));
}

// The upper three bits of the code choose a test and bit 0 inverts it. BEQ is code 7: 7 >> 1 = 3
// picks "not Z", and the odd code turns that into Z. The signed tests compare N with V, since V
// marks a result whose sign bit is wrong.
bool Cpu::Condition(std::uint8_t code) const {
  const std::uint8_t cc = r_.cc;
  const bool c = cc & kCarry, z = cc & kZero, v = cc & kOverflow, n = cc & kNegative;
  bool result = true;
  switch (code >> 1) {
    case 0:  // BRA / BRN
      result = true;
      break;
    case 1:  // BHI / BLS
      result = !(c || z);
      break;
    case 2:  // BCC / BCS
      result = !c;
      break;
    case 3:  // BNE / BEQ
      result = !z;
      break;
    case 4:  // BVC / BVS
      result = !v;
      break;
    case 5:  // BPL / BMI
      result = !n;
      break;
    case 6:  // BGE / BLT
      result = n == v;
      break;
    case 7:  // BGT / BLE
      result = !z && n == v;
      break;
  }
  return (code & 1) ? !result : result;
}

// Replaces N and Z only; each caller settles V and C itself.
void Cpu::SetNZ8(std::uint8_t value) {
  r_.cc = static_cast<std::uint8_t>((r_.cc & ~(kNegative | kZero)) |
                                    ((value & 0x80) ? kNegative : 0) | (value == 0 ? kZero : 0));
}

void Cpu::SetNZ16(std::uint16_t value) {
  r_.cc = static_cast<std::uint8_t>((r_.cc & ~(kNegative | kZero)) |
                                    ((value & 0x8000) ? kNegative : 0) | (value == 0 ? kZero : 0));
}

void Cpu::SetNZ8ClearV(std::uint8_t value) {
  r_.cc &= static_cast<std::uint8_t>(~kOverflow);
  SetNZ8(value);
}

void Cpu::SetNZ16ClearV(std::uint16_t value) {
  r_.cc &= static_cast<std::uint8_t>(~kOverflow);
  SetNZ16(value);
}

// The sum keeps its ninth bit for C. Bit 4 of a ^ b ^ sum is the carry into that bit, which is H,
// needed by DAA. V is set when both operands differ in sign from the sum: $7F + $01 = $80 sets H,
// N and V and leaves C clear.
std::uint8_t Cpu::Add8(std::uint8_t a, std::uint8_t b, unsigned carry) {
  const unsigned sum = a + b + carry;
  const auto result = static_cast<std::uint8_t>(sum);
  r_.cc = static_cast<std::uint8_t>(
      (r_.cc & ~(kHalfCarry | kNegative | kZero | kOverflow | kCarry)) |
      (((a ^ b ^ sum) & 0x10) ? kHalfCarry : 0) | ((result & 0x80) ? kNegative : 0) |
      (result == 0 ? kZero : 0) | (((a ^ sum) & (b ^ sum) & 0x80) ? kOverflow : 0) |
      ((sum & 0x100) ? kCarry : 0));
  return result;
}

// SUB, SBC, CMP, NEG: H is left as it was (the datasheet leaves it undefined).
std::uint8_t Cpu::Sub8(std::uint8_t a, std::uint8_t b, unsigned borrow) {
  // The unsigned result wraps below zero, so bit 8 shows the borrow: $00 - $01 gives $FF with C
  // set. V needs operands of different sign and a result whose sign differs from `a`: $80 - $01 =
  // $7F sets V but not C.
  const unsigned difference = a - b - borrow;
  const auto result = static_cast<std::uint8_t>(difference);
  r_.cc = static_cast<std::uint8_t>((r_.cc & ~(kNegative | kZero | kOverflow | kCarry)) |
                                    ((result & 0x80) ? kNegative : 0) | (result == 0 ? kZero : 0) |
                                    (((a ^ b) & (a ^ difference) & 0x80) ? kOverflow : 0) |
                                    ((difference & 0x100) ? kCarry : 0));
  return result;
}

// Works as Add8 does with bit 15 as the sign and bit 16 as the carry, but leaves H unchanged.
std::uint16_t Cpu::Add16(std::uint16_t a, std::uint16_t b) {
  const std::uint32_t sum = static_cast<std::uint32_t>(a) + b;
  const auto result = static_cast<std::uint16_t>(sum);
  r_.cc = static_cast<std::uint8_t>(
      (r_.cc & ~(kNegative | kZero | kOverflow | kCarry)) | ((result & 0x8000) ? kNegative : 0) |
      (result == 0 ? kZero : 0) | (((a ^ sum) & (b ^ sum) & 0x8000) ? kOverflow : 0) |
      ((sum & 0x10000) ? kCarry : 0));
  return result;
}

// Also serves the 16-bit compares, which ignore the return value. $1000 - $2000 gives $F000 with N
// and C set and V clear.
std::uint16_t Cpu::Sub16(std::uint16_t a, std::uint16_t b) {
  const std::uint32_t difference = static_cast<std::uint32_t>(a) - b;
  const auto result = static_cast<std::uint16_t>(difference);
  r_.cc = static_cast<std::uint8_t>(
      (r_.cc & ~(kNegative | kZero | kOverflow | kCarry)) | ((result & 0x8000) ? kNegative : 0) |
      (result == 0 ? kZero : 0) | (((a ^ b) & (a ^ difference) & 0x8000) ? kOverflow : 0) |
      ((difference & 0x10000) ? kCarry : 0));
  return result;
}

}  // namespace m6809
