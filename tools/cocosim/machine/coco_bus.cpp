// The CoCo's 64 KB address space as the 6809 sees it.
#include "tools/cocosim/machine/coco_bus.h"

#include <algorithm>

#include "tools/cocosim/machine/rom_stand_ins.h"

namespace cocosim::machine {
namespace {

// Routes each CPU access by address to RAM, ROM bytes, a PIA or a SAM switch. Read and Write turn
// the cycle of an I/O access into now_ before they reach a PIA, and the callbacks that SetUpPias
// installs use that time to look up the keys and the serial input or to place an output edge. Peek
// follows the same map without moving now_, and Read leaves everything but 0xFF00-0xFFEF to it.
// Writes to two SAM addresses flip all_ram_, on which InRom and IsRam base their answers for
// 0x8000-0xFEFF.
constexpr std::uint16_t kPia0 = 0xFF00;
constexpr std::uint16_t kPia1 = 0xFF20;
constexpr std::uint16_t kPia1End = 0xFF40;
constexpr std::uint16_t kSam = 0xFFC0;
constexpr std::uint16_t kSamEnd = 0xFFE0;
constexpr std::uint16_t kVectors = 0xFFF0;
constexpr std::uint16_t kVectorSource = 0xBFF0;
constexpr std::uint16_t kRomEnd = 0xFF00;
constexpr std::uint16_t kMapRomAddress = 0xFFDE;
constexpr std::uint16_t kMapAllRamAddress = 0xFFDF;
constexpr std::uint8_t kNothing = 0xFF;

constexpr std::uint8_t kRs232Out = 0x02;    // PIA1 PA1
constexpr std::uint8_t kRs232In = 0x01;     // PIA1 PB0
constexpr std::uint8_t kComparator = 0x80;  // PIA0 PA7: the joystick comparator
constexpr int kPiaRegisters = 4;

}  // namespace

// A CoCo 3 counts as 32 KB of RAM with no upper half whatever its ram_kb, so the all-RAM switch
// changes nothing on it.
CocoBus::CocoBus(const MachineKind& kind, SamClock& clock, WireDecoder& decoder,
                 WireEncoder& encoder, TypedKeys& keys)
    : rom_(kRomEnd - kRomStart, kNothing),
      rom_image_(kRomEnd - kRomStart, false),
      visible_ram_end_(kind.ram_kb == 16 && !kind.coco3 ? 0x4000 : 0x8000),
      has_upper_ram_(kind.ram_kb == 64 && !kind.coco3),
      coco3_(kind.coco3),
      clock_(clock),
      decoder_(decoder),
      encoder_(encoder),
      keys_(keys) {
  LayStandInRom(rom_, kRomStart, kind.coco3);
  SetUpPias(kind);
}

void CocoBus::SetUpPias(const MachineKind& kind) {
  // The rows depend on the columns PIA0 drives on port B as well as on the time, so they are
  // worked out at the read; bit 7 is forced high.
  pia0_.set_input(Pia::kA, [this] {
    return static_cast<std::uint8_t>(keys_.RowsSeen(pia0_.Pins(Pia::kB), now_) | kComparator);
  });
  pia1_.set_input(Pia::kA, [] { return std::uint8_t{0}; });
  pia1_.set_input(
      Pia::kB, [this] { return static_cast<std::uint8_t>(encoder_.LevelAt(now_) ? kRs232In : 0); });
  pia1_.on_output(Pia::kA, [this](std::uint8_t pins) { decoder_.Edge(now_, pins & kRs232Out); });
  // As BASIC leaves them: keyboard rows in, columns out, the 60 Hz
  // interrupt on with Extended BASIC; the RS-232 output marking.
  const std::uint8_t vsync_control = kind.basic == Basic::kColor ? 0x34 : 0x35;
  pia0_.Preset(Pia::kA, 0x00, 0x00, 0x34);
  pia0_.Preset(Pia::kB, 0xFF, 0xFF, vsync_control);
  // On a 6821 a 1 in the direction byte makes an output: 0xFE leaves PA0 an input, and 0xF8 leaves
  // PB0 one, as the serial input needs.
  pia1_.Preset(Pia::kA, 0xFE, kRs232Out, 0x34);
  pia1_.Preset(Pia::kB, 0xF8, 0x00, 0x37);
}

void CocoBus::AddRom(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    rom_[address - kRomStart + i] = bytes[i];
    rom_image_[address - kRomStart + i] = true;
  }
}

bool CocoBus::InRom(std::uint16_t address) const {
  return address >= kRomStart && address < kRomEnd && !(all_ram_ && has_upper_ram_);
}

bool CocoBus::IsRam(std::uint16_t address) const {
  if (address < visible_ram_end_) return true;
  return address >= kRomStart && address < kRomEnd && all_ram_ && has_upper_ram_;
}

std::uint8_t CocoBus::Peek(std::uint16_t address) const {
  // This comes before the map tests, so 0xFFFE turns into 0xBFFE and is then looked up like any
  // other address there.
  if (address >= kVectors) address = kVectorSource + (address - kVectors);
  if (IsRam(address)) return ram_[address];
  if (address < kRomStart) return kNothing;
  if (address < kRomEnd) return rom_[address - kRomStart];
  if (address >= kPia0 && address < kPia1) return pia0_.Peek(address % kPiaRegisters);
  if (address >= kPia1 && address < kPia1End) return pia1_.Peek(address % kPiaRegisters);
  return kNothing;
}

std::uint8_t CocoBus::Read(std::uint16_t address, std::uint64_t cycle) {
  if (address < kIoStart || address >= kVectors) return Peek(address);
  now_ = clock_.TimeOf(cycle);
  return ReadIo(address);
}

std::uint8_t CocoBus::ReadIo(std::uint16_t address) {
  if (address < kPia1) return pia0_.Read(address % kPiaRegisters);
  if (address < kPia1End) return pia1_.Read(address % kPiaRegisters);
  return kNothing;
}

void CocoBus::Write(std::uint16_t address, std::uint8_t value, std::uint64_t cycle) {
  if (IsRam(address)) {
    ram_[address] = value;
  } else if (address >= kIoStart) {
    WriteIo(address, value, cycle);
  } else if (coco3_ && address >= kRomStart && !basic_ram_written_) {
    // Only the first such address is kept; later writes leave it alone.
    basic_ram_written_ = address;
  }
  // Writes to ROM or to missing RAM go nowhere.
}

void CocoBus::WriteIo(std::uint16_t address, std::uint8_t value, std::uint64_t cycle) {
  now_ = clock_.TimeOf(cycle);
  if (address < kPia1) {
    pia0_.Write(address % kPiaRegisters, value);
  } else if (address < kPia1End) {
    pia1_.Write(address % kPiaRegisters, value);
  } else if (address >= kSam && address < kSamEnd) {
    // The address alone acts here; the value written is ignored.
    switch (address) {
      case kSlowClockAddress:
        clock_.Set(kSlowClockHz, cycle);
        break;
      case kFastClockAddress:
        clock_.Set(kFastClockHz, cycle);
        break;
      case kMapRomAddress:
        all_ram_ = false;
        break;
      case kMapAllRamAddress:
        all_ram_ = true;
        break;
      default:
        break;  // video and memory settings that change nothing here
    }
  }
}

}  // namespace cocosim::machine
