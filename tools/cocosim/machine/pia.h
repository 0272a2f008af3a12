// A Motorola 6821 PIA: two 8-bit ports, each with a data direction register
// and a control register, as the CoCo's two PIAs use them.
//
// How this works: register 0 of a side is its data direction register while
// bit 2 of that side's control register is 0, and its data register when it
// is 1. Reading the data register gives the output latch on the pins set as
// outputs (a 1 in the direction register) and what the board drives on the
// others; reading it also clears the side's two interrupt flags (control
// bits 7 and 6). Control bits 0-5 are written; 6 and 7 are set only by the
// CA1/CB1 (and CA2/CB2) inputs. A side asks for an interrupt while a flag
// is set and its enable is on (bit 0 for flag 7, bit 3 for flag 6 when C2
// is an input).
//
//   Read(reg) / Write(reg, value)   reg 0-3: data/DDR A, control A,
//                                   data/DDR B, control B
//   Peek(reg)                       as Read, the flags left as they are
//   set_input_a/_b(source)          what the board drives on a port's pins
//   on_output_a/_b(sink)            told the pin levels after a write that
//                                   may change them
//   Pulse1(side)                    an active C1 edge: sets flag 7
//   Interrupt()                     either side asks for an interrupt
//   Pins(side)                      the levels on a side's pins
#pragma once

#include <cstdint>
#include <functional>

namespace cocosim::machine {

class Pia {
 public:
  enum Side { kA = 0, kB = 1 };
  using Input = std::function<std::uint8_t()>;
  using Output = std::function<void(std::uint8_t pins)>;

  std::uint8_t Read(int reg);
  std::uint8_t Peek(int reg) const;
  void Write(int reg, std::uint8_t value);
  void set_input(Side side, Input input) { ports_[side].input = std::move(input); }
  void on_output(Side side, Output output) { ports_[side].output = std::move(output); }
  void Pulse1(Side side) { ports_[side].control |= kFlag1; }
  bool Interrupt() const;
  std::uint8_t Pins(Side side) const;

  // Sets a side's registers directly, as firmware left them.
  void Preset(Side side, std::uint8_t direction, std::uint8_t latch, std::uint8_t control);

 private:
  static constexpr std::uint8_t kFlag1 = 0x80;
  static constexpr std::uint8_t kFlag2 = 0x40;
  static constexpr std::uint8_t kDataSelect = 0x04;
  static constexpr std::uint8_t kEnable1 = 0x01;
  static constexpr std::uint8_t kEnable2 = 0x08;
  static constexpr std::uint8_t kC2IsOutput = 0x20;
  static constexpr std::uint8_t kWritableControl = 0x3F;

  struct Port {
    std::uint8_t direction = 0;
    std::uint8_t latch = 0;
    std::uint8_t control = 0;
    Input input;
    Output output;
  };
  void Changed(Port& port) const;

  Port ports_[2];
};

}  // namespace cocosim::machine
