// The bus: what the 6809 sees of the machine around it.
//
// Every access the CPU makes goes through Read or Write with the machine's
// cycle count at which it falls (the CPU's running total since Reset plus the
// access's place inside the instruction), so that a device whose level moves
// with time, such as a serial input, answers as it was at that cycle.
//
//   Read(address, cycle)          one byte from the machine
//   Write(address, value, cycle)  one byte to the machine
#pragma once

#include <cstdint>

namespace m6809 {

class Bus {
 public:
  virtual ~Bus() = default;
  virtual std::uint8_t Read(std::uint16_t address, std::uint64_t cycle) = 0;
  virtual void Write(std::uint16_t address, std::uint8_t value, std::uint64_t cycle) = 0;
};

}  // namespace m6809
