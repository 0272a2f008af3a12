// A cycle-exact MC6809.
//
// How this works: Step runs one instruction (or takes one interrupt, or waits
// one cycle in SYNC or CWAI) and returns the cycles it took, which are the
// datasheet's counts: the instruction's base count plus the indexed
// postbyte's extra cycles, a taken long branch one more than an untaken one.
// Decoding is driven by the opcode table of opcodes.h, the same table the
// disassembler reads.
//
// Where the accesses fall inside an instruction (what counted loops rely on):
// the opcode and operand bytes are fetched on the first cycles in order; a
// load's read and a store's write fall on the instruction's last cycle (16-bit
// data: the high byte one cycle before the low byte); a read-modify-write
// reads one cycle before it writes on the last cycle. Stack pushes and pulls
// end on the last cycle too (before the vector fetch of an interrupt entry,
// which takes the last two cycles).
//
//   Reset()                I and F set, DP=0, PC from $FFFE; NMI disarmed
//   registers()            read and set freely between steps
//   cycles() SetCycles(n)  total cycles since Reset
//   Step()                 one instruction / interrupt entry / wait cycle;
//                          throws UndefinedOpcode, PC left at the opcode
//   SetIrqLine(level)      IRQ and FIRQ are levels, sampled before each step
//   SetFirqLine(level)
//   TriggerNmi()           an edge, remembered until taken; NMI is armed only
//                          once S has been loaded by an instruction (LDS,
//                          LEAS, TFR/EXG to S, PULU S), as on the chip, or by
//                          ArmNmi() for a machine that sets S from outside;
//                          an edge before that is lost
//   waiting()              in SYNC or CWAI
//
// Interrupt entry: IRQ and NMI stack the whole frame with E=1 (19 cycles),
// FIRQ stacks PC and CC with E=0 (10 cycles). CWAI takes 20 cycles up to the
// handler's first instruction when the interrupt is already waiting: 17 for
// the instruction (mask, stack) and 3 for the entry (the vector fetch). SYNC
// takes 2 cycles to stop and 2 to resume once a line is asserted (the ">= 4"
// of the datasheet); an unmasked interrupt is then taken by the next step, a
// masked one lets the program go on after the SYNC.
//
// Flags the datasheet leaves undefined: H after SUB, SBC, CMP, NEG and the
// shifts is left as it was; DAA clears V; SEX leaves V as it was.
//
// Undefined opcodes, indexed postbytes and TFR/EXG register codes the
// datasheet does not define are never guessed: Step throws UndefinedOpcode
// (the bytes it read to find out have been read on the bus).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "m6809/bus.h"

namespace m6809 {

struct Registers {
  std::uint8_t a = 0, b = 0, dp = 0, cc = 0;
  std::uint16_t x = 0, y = 0, u = 0, s = 0, pc = 0;
  std::uint16_t d() const { return static_cast<std::uint16_t>(a << 8 | b); }
  void set_d(std::uint16_t value) {
    a = static_cast<std::uint8_t>(value >> 8);
    b = static_cast<std::uint8_t>(value);
  }
};

// The condition code bits.
inline constexpr std::uint8_t kCarry = 0x01;
inline constexpr std::uint8_t kOverflow = 0x02;
inline constexpr std::uint8_t kZero = 0x04;
inline constexpr std::uint8_t kNegative = 0x08;
inline constexpr std::uint8_t kIrqMask = 0x10;
inline constexpr std::uint8_t kHalfCarry = 0x20;
inline constexpr std::uint8_t kFirqMask = 0x40;
inline constexpr std::uint8_t kEntire = 0x80;

// The interrupt vectors.
inline constexpr std::uint16_t kSwi3Vector = 0xFFF2;
inline constexpr std::uint16_t kSwi2Vector = 0xFFF4;
inline constexpr std::uint16_t kFirqVector = 0xFFF6;
inline constexpr std::uint16_t kIrqVector = 0xFFF8;
inline constexpr std::uint16_t kSwiVector = 0xFFFA;
inline constexpr std::uint16_t kNmiVector = 0xFFFC;
inline constexpr std::uint16_t kResetVector = 0xFFFE;

// An opcode (or an indexed postbyte, or a TFR/EXG register byte) the 6809
// does not define. `page` is 0, 0x10 or 0x11; `postbyte` is -1 when the
// opcode itself is undefined. Message: "undefined opcode $10 $01 at $3F02".
class UndefinedOpcode : public std::runtime_error {
 public:
  UndefinedOpcode(std::uint16_t address, std::uint8_t page, std::uint8_t byte, int postbyte = -1);
  std::uint16_t address;
  std::uint8_t page;
  std::uint8_t byte;
  int postbyte;
};

class Cpu {
 public:
  explicit Cpu(Bus& bus);
  void Reset();
  Registers& registers() { return r_; }
  const Registers& registers() const { return r_; }
  std::uint64_t cycles() const { return cycles_; }
  void SetCycles(std::uint64_t cycles) { cycles_ = cycles; }
  int Step();
  void SetIrqLine(bool asserted) { irq_line_ = asserted; }
  void SetFirqLine(bool asserted) { firq_line_ = asserted; }
  void TriggerNmi() {
    if (nmi_armed_) nmi_pending_ = true;
  }
  void ArmNmi() { nmi_armed_ = true; }
  bool waiting() const { return state_ != State::kRunning; }

 private:
  enum class State : std::uint8_t { kRunning, kSync, kCwai };

  // Bus accesses at a cycle offset inside the current step.
  std::uint8_t ReadAt(std::uint16_t address, int offset) {
    return bus_.Read(address, start_ + static_cast<std::uint64_t>(offset));
  }
  void WriteAt(std::uint16_t address, std::uint8_t value, int offset) {
    bus_.Write(address, value, start_ + static_cast<std::uint64_t>(offset));
  }
  std::uint8_t Fetch8() { return ReadAt(r_.pc++, fetched_++); }
  std::uint16_t Fetch16() {
    std::uint16_t high = Fetch8();
    return static_cast<std::uint16_t>(high << 8 | Fetch8());
  }
  // Data on the last cycle(s) of the current instruction (total_ cycles).
  std::uint8_t Load8(std::uint16_t address) { return ReadAt(address, total_ - 1); }
  std::uint16_t Load16(std::uint16_t address) {
    std::uint16_t high = ReadAt(address, total_ - 2);
    return static_cast<std::uint16_t>(high << 8 | ReadAt(address + 1, total_ - 1));
  }
  void Store8(std::uint16_t address, std::uint8_t value) { WriteAt(address, value, total_ - 1); }
  void Store16(std::uint16_t address, std::uint16_t value) {
    WriteAt(address, static_cast<std::uint8_t>(value >> 8), total_ - 2);
    WriteAt(address + 1, static_cast<std::uint8_t>(value), total_ - 1);
  }
  std::uint8_t Operand8(bool immediate, std::uint16_t ea) {
    return immediate ? Fetch8() : Load8(ea);
  }
  std::uint16_t Operand16(bool immediate, std::uint16_t ea) {
    return immediate ? Fetch16() : Load16(ea);
  }

  int Wait();
  bool InterruptPending() const;
  void TakeInterrupt();
  std::uint16_t Indexed(std::uint16_t at, std::uint8_t page, std::uint8_t opcode);
  void ExecutePage0(std::uint16_t at, std::uint8_t opcode, std::uint16_t ea);
  void ExecuteAlu(std::uint8_t opcode, std::uint16_t ea);
  void ExecuteReadModifyWrite(std::uint8_t opcode, std::uint16_t ea);
  void ExecuteMiscellaneous(std::uint16_t at, std::uint8_t opcode, std::uint16_t ea);
  void ExecutePage10(std::uint8_t opcode, std::uint16_t ea);
  void ExecutePage11(std::uint8_t opcode, std::uint16_t ea);
  std::uint8_t Modify(std::uint8_t operation, std::uint8_t value);
  void Transfer(std::uint16_t at, std::uint8_t opcode, bool exchange);
  std::uint16_t ReadTransferRegister(int code) const;
  void WriteTransferRegister(int code, std::uint16_t value);
  void PushByte(std::uint16_t& sp, std::uint8_t value, int offset);
  std::uint8_t PullByte(std::uint16_t& sp, int offset);
  void PushRegisters(std::uint16_t& sp, std::uint8_t list, std::uint16_t other, int last);
  void PullRegisters(std::uint16_t& sp, std::uint8_t list, bool user_stack, int first);
  void PushEntireFrame(int last);
  void PushProgramCounter(int last);
  void LoadVector(std::uint16_t vector, int offset);
  bool Condition(std::uint8_t code) const;
  void SetS(std::uint16_t value) {
    r_.s = value;
    nmi_armed_ = true;
  }

  // Flags.
  void SetNZ8(std::uint8_t value);
  void SetNZ16(std::uint16_t value);
  void SetNZ8ClearV(std::uint8_t value);
  void SetNZ16ClearV(std::uint16_t value);
  std::uint8_t Add8(std::uint8_t a, std::uint8_t b, unsigned carry);
  std::uint8_t Sub8(std::uint8_t a, std::uint8_t b, unsigned borrow);
  std::uint16_t Add16(std::uint16_t a, std::uint16_t b);
  std::uint16_t Sub16(std::uint16_t a, std::uint16_t b);

  Bus& bus_;
  Registers r_;
  std::uint64_t cycles_ = 0;
  std::uint64_t start_ = 0;  // cycles_ at the start of the current step
  int fetched_ = 0;          // bytes fetched in the current step
  int total_ = 0;            // cycles of the current step, once known
  State state_ = State::kRunning;
  bool irq_line_ = false;
  bool firq_line_ = false;
  bool nmi_pending_ = false;
  bool nmi_armed_ = false;
};

}  // namespace m6809
