// The CoCo around the 6809: it runs a program as BASIC's EXEC would, on the
// wire to the PC, paced to real time, until the program is back in BASIC.
//
// How this works: the machine is a CocoBus (memory, PIAs, clock) with RAM
// as BASIC leaves it (basic_memory.h), the wire's two directions
// (wire.h), the keys of --type and a Cpu. Run() starts the CPU at the exec
// address with the registers BASIC's EXEC leaves: DP 0, the interrupt
// masks clear, X the exec address, and S just below FRETOP (a 0 byte, as
// the variable clear leaves it, then EXEC's return address 0xADC4 pushed),
// so an RTS with S as it was comes back to BASIC. It then runs in slices of
// a millisecond of emulated time: at the start of each, the bytes the PC has
// sent are laid on the input timeline (held back to the next multiple of
// --wire-latency when one is set), at the end the bytes the PC's UART heard
// go to the PC, and the pacer waits for real time to catch up. Faults on the
// wire (wire_faults.h) are applied there, byte by byte in each direction: a
// damaged byte of the PC's is laid on the line with its bits flipped, a lost
// one leaves its frame's time at mark, a late one starts late and the bytes
// behind it queue after it; a byte of the CoCo's reaches the PC flipped, not
// at all, or late, still in order. PIA0's CB1
// sees VSYNC 60 times a second. Before each instruction the PC is checked:
// a stand-in address is performed (rom_stand_ins.h), other ROM space or
// missing memory stops the run with the address named. The run also ends on
// an undefined opcode or when --max-seconds of emulated time have passed.
//
//   Machine(settings)
//   bus()                  memory, for loading and for the report
//   Load(code)             the segments into RAM, EXECJP set, as DLOADM does
//   Run(exec, fd, trace)   fd: the PC end, or -1 for none (then the wire is
//                          idle and time is not paced); trace: where --trace
//                          lines go, or nullptr. Run may be called again (the
//                          BASIC stand-in EXECs more than once): the clock,
//                          the wire and the pacing go on from where they were
//   Spend(cycles)          emulated time passed outside the CPU (the BASIC
//                          stand-in's work); false once --max-seconds is over
//   Outcome(ending, why)   the report of the run so far, as Run gives it
//   keys()                 the keys of --type that are left
//   cycles(), now()        the emulated time so far
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "m6809/cpu.h"
#include "tools/cocosim/machine/coco_bus.h"
#include "tools/cocosim/machine/machine_code.h"
#include "tools/cocosim/machine/pacer.h"
#include "tools/cocosim/machine/pc_port.h"
#include "tools/cocosim/machine/rom_stand_ins.h"
#include "tools/cocosim/machine/sam_clock.h"
#include "tools/cocosim/machine/typed_keys.h"
#include "tools/cocosim/machine/wire.h"
#include "tools/cocosim/machine/wire_faults.h"

namespace cocosim::machine {

struct RomImage {
  std::uint16_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct MachineSettings {
  MachineKind kind;
  double clock_hz = kSlowClockHz;
  std::vector<RomImage> roms;
  std::string typed_keys;             // key codes, escapes already read
  std::optional<double> max_seconds;  // of emulated time
  std::optional<double> wire_baud;    // else the port's own
  double pc_clock_error = 0;          // the PC's UART this much fast (0.01: 1 %)
  double wire_latency_seconds = 0;
  WireFaultPlan faults;
};

enum class Ending { kBackInBasic, kTimeLimit, kUndefinedOpcode, kStopped };

struct RunOutcome {
  Ending ending = Ending::kStopped;
  BackTo back_to = BackTo::kExecReturn;  // with kBackInBasic
  std::string message;
  m6809::Registers registers;
  std::uint64_t cycles = 0;
  double emulated_seconds = 0;
  double max_behind_seconds = 0;
  long bytes_to_pc = 0;
  long bytes_from_pc = 0;
  long framing_errors = 0;
  double clock_hz = kSlowClockHz;  // the CPU clock when the run ended
  WireFaultCounts faults;
};

class Machine {
 public:
  explicit Machine(const MachineSettings& settings);

  CocoBus& bus() { return bus_; }
  void Load(const MachineCode& code);
  RunOutcome Run(std::uint16_t exec, int fd, std::ostream* trace);
  bool Spend(std::uint64_t cycles);
  RunOutcome Outcome(Ending ending, const std::string& message) const;
  TypedKeys& keys() { return keys_; }
  std::uint64_t cycles() const { return cpu_.cycles(); }
  double now() const { return clock_.TimeOf(cpu_.cycles()); }

 private:
  struct Stop {
    Ending ending;
    std::string message;
    BackTo back_to = BackTo::kExecReturn;
  };
  void StartAsExec(std::uint16_t exec);
  std::optional<Stop> StepOnce(std::ostream* trace);
  std::optional<Stop> AtStandInOrOutside(std::uint16_t pc, bool& handled, std::ostream* trace);
  void ReturnFromInterrupt();
  void Vsync();
  // VSYNC and the time limit, when their cycle has come; the cycle of the
  // next of them is kept, so that the steps in between only compare.
  std::optional<Stop> TimedEvents();
  // The PC's bytes onto the line, and the bytes heard from the CoCo on to
  // the PC, through the wire's faults.
  void TakeFromPc(PcPort& port, double now);
  void HandToPc(PcPort& port, const std::string& heard, double now, bool all);

  MachineSettings settings_;
  SamClock clock_;
  WireDecoder decoder_;
  WireEncoder encoder_;
  TypedKeys keys_;
  CocoBus bus_;
  m6809::Cpu cpu_;
  double next_vsync_ = 0;
  std::uint64_t next_event_cycle_ = 0;
  std::uint64_t clock_changes_seen_ = 0;
  SteadyRealTime real_time_;
  // Made at the first run with a PC end; emulated time `pacer_origin_` is
  // its real start.
  std::optional<Pacer> pacer_;
  double pacer_origin_ = 0;
  WireFaults faults_;
  // Bytes for the PC held back by a delay, with the time each is due.
  std::deque<std::pair<char, double>> late_to_pc_;
};

const char* EndingName(Ending ending);

}  // namespace cocosim::machine
