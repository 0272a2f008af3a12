// A Motorola 6821 PIA.
#include "tools/cocosim/machine/pia.h"

namespace cocosim::machine {

std::uint8_t Pia::Pins(Side side) const {
  const Port& port = ports_[side];
  const std::uint8_t driven = port.input ? port.input() : 0xFF;
  // Each direction bit chooses its pin's source. With direction F0, latch A5 and 3C driven by the
  // board, the result is A0 | 0C = AC.
  return static_cast<std::uint8_t>((port.latch & port.direction) | (driven & ~port.direction));
}

void Pia::Changed(Port& port) const {
  if (!port.output) return;
  // Pins set as inputs float high (the board pulls them up).
  port.output(static_cast<std::uint8_t>(port.latch | ~port.direction));
}

std::uint8_t Pia::Peek(int reg) const {
  const Port& port = ports_[(reg >> 1) & 1];
  if (reg & 1) return port.control;
  if (!(port.control & kDataSelect)) return port.direction;
  return Pins(reg & 2 ? kB : kA);
}

std::uint8_t Pia::Read(int reg) {
  Port& port = ports_[(reg >> 1) & 1];
  if (reg & 1) return port.control;
  if (!(port.control & kDataSelect)) return port.direction;
  // Both flags drop together, and only on this path: reading the control or direction register
  // leaves a pending interrupt pending.
  port.control &= static_cast<std::uint8_t>(~(kFlag1 | kFlag2));
  return Pins(reg & 2 ? kB : kA);
}

void Pia::Write(int reg, std::uint8_t value) {
  Port& port = ports_[(reg >> 1) & 1];
  if (reg & 1) {
    // The old flag bits are kept whatever is written to them. A control of 80 written with FF
    // becomes BF: flag 7 survives and flag 6 stays clear.
    port.control =
        static_cast<std::uint8_t>((port.control & ~kWritableControl) | (value & kWritableControl));
    return;
  }
  if (port.control & kDataSelect) {
    port.latch = value;
  } else {
    port.direction = value;
  }
  // A new direction alone can change the levels, so the sink is told after either write.
  Changed(port);
}

bool Pia::Interrupt() const {
  for (const Port& port : ports_) {
    if ((port.control & kFlag1) && (port.control & kEnable1)) return true;
    if ((port.control & kFlag2) && !(port.control & kC2IsOutput) && (port.control & kEnable2))
      return true;
  }
  return false;
}

void Pia::Preset(Side side, std::uint8_t direction, std::uint8_t latch, std::uint8_t control) {
  Port& port = ports_[side];
  port.direction = direction;
  port.latch = latch;
  port.control = control;
  // The sink is called once, after all three registers are in place, and so sees no mixture of old
  // and new.
  Changed(port);
}

}  // namespace cocosim::machine
