// The CoCo's 64 KB address space as the 6809 sees it: RAM, ROM space, the
// two PIAs, the SAM's clock and map bits, the interrupt vectors.
//
// How this works:
//   0x0000-0x7FFF  RAM up to its size (16 or 32 KB seen; a 64K machine has
//                  RAM at 0x8000-0xFEFF too, seen only after a write to
//                  0xFFDF, the all-RAM map, until 0xFFDE); no RAM reads 0xFF
//   0x8000-0xFEFF  ROM space: the images of --rom where given; elsewhere
//                  the stand-in tables (rom_stand_ins.h), 0xFF around them
//   0xFF00-0xFF1F  PIA0 (four registers, repeated): the keyboard matrix,
//                  60 Hz VSYNC on CB1
//   0xFF20-0xFF3F  PIA1: PA1 drives the RS-232 output, PB0 reads the input
//   0xFFC0-0xFFDF  SAM bits, written by address: 0xFFD8/0xFFD9 the clock,
//                  0xFFDE/0xFFDF the map type
//   0xFFF0-0xFFFF  the vectors, read from 0xBFF0-0xBFFF
// Every access is timed by its cycle: the serial input is read at the
// level it had then, and an output change is an edge at that time.
//
//   CocoBus(kind, clock, decoder, encoder, keys)
//   AddRom(address, bytes)      an image in ROM space
//   InRom(address)              address is ROM space as the map stands
//   HasRomImage(address)        an --rom image covers it
//   ram_end()                   one past the last RAM address a load may use
//   Peek(address)               what a read would give, with no side effect
//   ram()                       the RAM, for loaders and stand-ins
//   pia0()/pia1()
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "m6809/bus.h"
#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/pia.h"
#include "tools/cocosim/machine/sam_clock.h"
#include "tools/cocosim/machine/text_screen.h"
#include "tools/cocosim/machine/typed_keys.h"
#include "tools/cocosim/machine/wire.h"

namespace cocosim::machine {

inline constexpr std::uint16_t kRomStart = 0x8000;
inline constexpr std::uint16_t kIoStart = 0xFF00;

class CocoBus : public m6809::Bus {
 public:
  CocoBus(const MachineKind& kind, SamClock& clock, WireDecoder& decoder, WireEncoder& encoder,
          TypedKeys& keys);

  std::uint8_t Read(std::uint16_t address, std::uint64_t cycle) override;
  void Write(std::uint16_t address, std::uint8_t value, std::uint64_t cycle) override;

  void AddRom(std::uint16_t address, const std::vector<std::uint8_t>& bytes);
  bool InRom(std::uint16_t address) const;
  bool HasRomImage(std::uint16_t address) const { return rom_image_[address - kRomStart]; }
  bool IsRam(std::uint16_t address) const;
  std::uint32_t ram_end() const { return visible_ram_end_; }
  std::uint8_t Peek(std::uint16_t address) const;
  Ram& ram() { return ram_; }
  const Ram& ram() const { return ram_; }
  Pia& pia0() { return pia0_; }
  Pia& pia1() { return pia1_; }
  // The time of the access going on, for the PIAs' inputs.
  double now() const { return now_; }
  // On a CoCo 3, the first write a program made to $8000-$FEFF, where its
  // BASIC runs in RAM; the machine stops the run on it.
  std::optional<std::uint16_t> basic_ram_written() const { return basic_ram_written_; }

 private:
  std::uint8_t ReadIo(std::uint16_t address);
  void WriteIo(std::uint16_t address, std::uint8_t value, std::uint64_t cycle);
  void SetUpPias(const MachineKind& kind);

  Ram ram_{};
  std::vector<std::uint8_t> rom_;  // 0x8000-0xFEFF
  std::vector<bool> rom_image_;    // which bytes of rom_ come from --rom
  std::uint32_t visible_ram_end_;  // RAM in the ROM map
  bool has_upper_ram_;
  bool all_ram_ = false;
  bool coco3_;
  std::optional<std::uint16_t> basic_ram_written_;
  SamClock& clock_;
  WireDecoder& decoder_;
  WireEncoder& encoder_;
  TypedKeys& keys_;
  Pia pia0_;
  Pia pia1_;
  double now_ = 0;
};

}  // namespace cocosim::machine
