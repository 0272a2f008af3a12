// The disassembler: the opcode table's rows turned into text.
#include "m6809/disassembler.h"

#include <cstdio>
#include <string_view>

#include "m6809/opcodes.h"

namespace m6809 {

namespace {

// The mask keeps the text to a dollar sign and two digits, so it fits the buffer with its
// terminator.
std::string Hex8(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%02X", value & 0xFF);
  return text;
}

// Masking to 16 bits is what wraps a branch target around the address space: callers may pass a
// sum that is negative or above $FFFF.
std::string Hex16(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", value & 0xFFFF);
  return text;
}

// Reads the instruction's bytes in order, remembering how many.
class Reader {
 public:
  // The callable is held by reference, not copied, so it has to outlive the Reader.
  Reader(const std::function<std::uint8_t(std::uint16_t)>& peek, std::uint16_t address)
      : peek_(peek), start_(address), pc_(address) {}
  std::uint8_t Byte() { return peek_(pc_++); }
  std::uint16_t Word() {
    // The high byte is read in its own statement because C++ does not fix the order in which the
    // two operands of | are evaluated.
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  std::uint16_t pc() const { return pc_; }
  // The cast keeps the count right when an instruction wraps past the top of memory: start $FFFF
  // and pc $0001 give 2.
  int length() const { return static_cast<std::uint16_t>(pc_ - start_); }
  // The bytes read so far as data: what undefined bytes are shown as.
  Disassembly AsData() const {
    std::string text = "FCB ";
    // Compares with != rather than < so that a range wrapping from $FFFF to $0000 is still walked.
    // Each byte is peeked a second time here.
    for (std::uint16_t at = start_; at != pc_; ++at) {
      if (at != start_) text += ',';
      text += Hex8(peek_(at));
    }
    return Disassembly{text, length(), 0, false};
  }

 private:
  const std::function<std::uint8_t(std::uint16_t)>& peek_;
  std::uint16_t start_;
  std::uint16_t pc_;
};

// Offset bytes are taken from the reader as the text is built, which also advances the instruction
// length. The caller has to turn kUndefined away first; here it would give empty text.
std::string IndexedOperand(const IndexedForm& form, std::uint8_t post, Reader& reader) {
  // Looked up before the kind is known, so form.reg must be a valid index even for the forms that
  // print no register.
  const std::string reg(kIndexRegisterNames[form.reg]);
  std::string text;
  switch (form.kind) {
    case IndexKind::kUndefined:
      break;
    case IndexKind::kOffset5: {
      // Bit 4 is the sign of the 5-bit offset: postbyte $1D gives 29 - 32 = -3, and $05 gives 5.
      const int offset = (post & 0x10) ? (post & 0x1F) - 32 : (post & 0x0F);
      text = std::to_string(offset) + "," + reg;
      break;
    }
    case IndexKind::kNoOffset:
      text = "," + reg;
      break;
    case IndexKind::kOffset8:
      text = "<" + std::to_string(static_cast<std::int8_t>(reader.Byte())) + "," + reg;
      break;
    case IndexKind::kOffset16:
      text = ">" + std::to_string(static_cast<std::int16_t>(reader.Word())) + "," + reg;
      break;
    case IndexKind::kAccumulatorA:
      text = "A," + reg;
      break;
    case IndexKind::kAccumulatorB:
      text = "B," + reg;
      break;
    case IndexKind::kAccumulatorD:
      text = "D," + reg;
      break;
    case IndexKind::kIncrement1:
      text = "," + reg + "+";
      break;
    case IndexKind::kIncrement2:
      text = "," + reg + "++";
      break;
    case IndexKind::kDecrement1:
      text = ",-" + reg;
      break;
    case IndexKind::kDecrement2:
      text = ",--" + reg;
      break;
    case IndexKind::kPcr8:
      text = "<" + std::to_string(static_cast<std::int8_t>(reader.Byte())) + ",PCR";
      break;
    case IndexKind::kPcr16:
      text = ">" + std::to_string(static_cast<std::int16_t>(reader.Word())) + ",PCR";
      break;
    case IndexKind::kExtendedIndirect:
      text = Hex16(reader.Word());
      break;
  }
  return form.indirect ? "[" + text + "]" : text;
}

// One cycle per byte pushed or pulled; 16-bit registers are bits 4-7.
int StackBytes(std::uint8_t list) {
  int bytes = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // For example, list $96 (A, B, X, PC) has bits 1, 2, 4 and 7 set and counts 1 + 1 + 2 + 2 = 6.
    if (list & (1 << bit)) bytes += bit >= 4 ? 2 : 1;
  }
  return bytes;
}

std::string RegisterList(std::uint8_t list, Mode mode) {
  std::string text;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(list & (1 << bit))) continue;
    std::string_view name = kStackRegisterNames[bit];
    // Bit 6 stands for the other stack pointer: U when S is the stack in use, S when it is U.
    if (bit == 6) name = mode == Mode::kStackS ? "U" : "S";
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

}  // namespace

Disassembly Disassemble(const std::function<std::uint8_t(std::uint16_t)>& peek,
                        std::uint16_t address) {
  Reader reader(peek, address);
  std::uint8_t page = 0;
  std::uint8_t byte = reader.Byte();
  // Only one prefix is consumed; a second prefix byte in a row goes to Lookup as the opcode of
  // that page.
  if (byte == kPage2Prefix || byte == kPage3Prefix) {
    page = byte;
    byte = reader.Byte();
  }
  const Opcode& entry = Lookup(page, byte);
  if (entry.mode == Mode::kUndefined) return reader.AsData();
  int cycles = entry.cycles;
  std::string operand;
  switch (entry.mode) {
    case Mode::kUndefined:
    case Mode::kInherent:
      break;
    case Mode::kImmediate8:
      operand = "#" + Hex8(reader.Byte());
      break;
    case Mode::kImmediate16:
      operand = "#" + Hex16(reader.Word());
      break;
    case Mode::kDirect:
      operand = "<" + Hex8(reader.Byte());
      break;
    case Mode::kExtended:
      operand = Hex16(reader.Word());
      break;
    case Mode::kRelative8: {
      const auto offset = static_cast<std::int8_t>(reader.Byte());
      // The offset counts from the address after the instruction, so it must be read before pc()
      // is asked. Bytes $20 $FE at $1000 give $1002 - 2 = $1000.
      operand = Hex16(static_cast<unsigned>(reader.pc() + offset));
      break;
    }
    case Mode::kRelative16: {
      // The offset can stay unsigned because Hex16 drops the carry: $1003 + $FFFD = $11000, shown
      // as $1000.
      const std::uint16_t offset = reader.Word();
      operand = Hex16(static_cast<unsigned>(reader.pc() + offset));
      break;
    }
    case Mode::kRegisterPair: {
      const std::uint8_t post = reader.Byte();
      const std::string_view source = kTransferRegisterNames[post >> 4];
      const std::string_view destination = kTransferRegisterNames[post & 0x0F];
      // An empty name marks a register code with no meaning; the postbyte has been read by now, so
      // it is part of the data shown.
      if (source.empty() || destination.empty()) return reader.AsData();
      operand = std::string(source) + "," + std::string(destination);
      break;
    }
    case Mode::kStackS:
    case Mode::kStackU: {
      const std::uint8_t list = reader.Byte();
      cycles += StackBytes(list);
      operand = RegisterList(list, entry.mode);
      break;
    }
    case Mode::kIndexed: {
      const std::uint8_t post = reader.Byte();
      const IndexedForm& form = IndexedFormOf(post);
      // Leaving before IndexedOperand keeps the data to the opcode bytes and the postbyte, with no
      // offset bytes taken in.
      if (form.kind == IndexKind::kUndefined) return reader.AsData();
      cycles += form.extra_cycles;
      operand = IndexedOperand(form, post, reader);
      break;
    }
  }
  std::string text(entry.mnemonic);
  // Inherent instructions and an empty register list leave no operand, and then no trailing blank
  // is added.
  if (!operand.empty()) text += " " + operand;
  return Disassembly{text, reader.length(), cycles, true};
}

}  // namespace m6809
