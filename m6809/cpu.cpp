// The implementation follows; this first version only lets the machine build.
#include "m6809/cpu.h"

#include <cstdio>

namespace m6809 {

namespace {
std::string UndefinedMessage(std::uint16_t address, std::uint8_t page, std::uint8_t byte,
                             int postbyte) {
  char text[64];
  if (page != 0) {
    std::snprintf(text, sizeof text, "undefined opcode $%02X $%02X", page, byte);
  } else {
    std::snprintf(text, sizeof text, "undefined opcode $%02X", byte);
  }
  std::string message = text;
  if (postbyte >= 0) {
    std::snprintf(text, sizeof text, " postbyte $%02X", postbyte);
    message += text;
  }
  std::snprintf(text, sizeof text, " at $%04X", address);
  return message + text;
}
}  // namespace

UndefinedOpcode::UndefinedOpcode(std::uint16_t address, std::uint8_t page, std::uint8_t byte,
                                 int postbyte)
    : std::runtime_error(UndefinedMessage(address, page, byte, postbyte)),
      address(address),
      page(page),
      byte(byte),
      postbyte(postbyte) {}

Cpu::Cpu(Bus& bus) : bus_(bus) {}

void Cpu::Reset() {
  r_ = Registers{};
  r_.cc = kIrqMask | kFirqMask;
  cycles_ = 0;
  state_ = State::kRunning;
  nmi_pending_ = false;
  nmi_armed_ = false;
  start_ = 0;
  fetched_ = 0;
  r_.pc = static_cast<std::uint16_t>(ReadAt(kResetVector, 0) << 8 | ReadAt(kResetVector + 1, 1));
}

int Cpu::Step() {
  std::uint16_t address = r_.pc;
  std::uint8_t byte = bus_.Read(address, cycles_);
  throw UndefinedOpcode(address, 0, byte);
}

}  // namespace m6809
