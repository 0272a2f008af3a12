// The CoCo around the 6809.
#include "tools/cocosim/machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "m6809/disassembler.h"
#include "tools/cocosim/machine/pc_port.h"
#include "tools/cocosim/machine/rom_stand_ins.h"

namespace cocosim::machine {
namespace {

constexpr double kSliceSeconds = 0.001;
constexpr long kQueuedBytes = 4096;
// 262 lines of 57 cycles at the 0.89 MHz clock: the NTSC field.
constexpr double kVsyncSeconds = 262.0 * 57.0 / kSlowClockHz;
// PIA0's port B data register. On a 6821 a read of it clears the CB1 interrupt flag, so the
// acknowledge has to go through Read; Peek has no side effect.
constexpr std::uint16_t kVsyncAcknowledge = 0xFF02;
constexpr std::uint8_t kCcOnEntry = 0x00;

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// One line of --trace: address, bytes, what ran, its cycles, the total.
std::string TraceLine(std::uint16_t pc, const std::string& bytes, const std::string& what,
                      int cycles, std::uint64_t total) {
  char line[128];
  std::snprintf(line, sizeof line, "%04X: %-14s %-24s %3d %12llu", pc, bytes.c_str(), what.c_str(),
                cycles, static_cast<unsigned long long>(total));
  return line;
}

// A set mask bit blocks its line. StepOnce needs the answer before the step, because a step that
// takes an interrupt does not run the instruction at the PC.
bool InterruptComing(const m6809::Registers& r, bool irq, bool firq) {
  return (irq && !(r.cc & m6809::kIrqMask)) || (firq && !(r.cc & m6809::kFirqMask));
}

}  // namespace

// bus_ keeps references to the clock, wire and keys, and cpu_ is built on bus_, so those members
// must stay declared in this order. The 57600 holds only until TakeFromPc sets the port's own
// rate.
Machine::Machine(const MachineSettings& settings)
    : settings_(settings),
      clock_(settings.clock_hz),
      decoder_(settings.wire_baud.value_or(57600)),
      keys_(settings.typed_keys),
      bus_(settings.kind, clock_, decoder_, encoder_, keys_),
      cpu_(bus_),
      faults_(settings.faults) {
  SetUpBasic(bus_.ram(), settings.kind);
  for (const RomImage& rom : settings.roms) bus_.AddRom(rom.address, rom.bytes);
  next_vsync_ = kVsyncSeconds;
}

// Copies straight into RAM, past the bus's map. Segments must already lie inside RAM, which
// ParseMachineCode enforces against its ram_end.
void Machine::Load(const MachineCode& code) {
  for (const CodeSegment& segment : code.segments) {
    for (std::size_t i = 0; i < segment.bytes.size(); ++i) {
      bus_.ram()[segment.address + i] = segment.bytes[i];
    }
  }
  SetWord(bus_.ram(), kExecjp, code.exec);
}

// Builds the stack downwards from FRETOP: with FRETOP at 0x7F00 the 0 byte lands at 0x7EFF and the
// return address at 0x7EFD, where S ends up.
void Machine::StartAsExec(std::uint16_t exec) {
  Ram& ram = bus_.ram();
  m6809::Registers& r = cpu_.registers();
  r = m6809::Registers{};
  r.s = Word(ram, kFretop);
  ram[--r.s] = 0;
  r.s -= 2;
  SetWord(ram, r.s, kExecReturnAddress);
  r.dp = 0;
  r.cc = kCcOnEntry;
  r.x = exec;
  r.pc = exec;
  // A 6809 ignores NMI until a program loads S. S was set from outside here, so NMI is armed by
  // hand.
  cpu_.ArmNmi();
}

void Machine::Vsync() {
  while (clock_.TimeOf(cpu_.cycles()) >= next_vsync_) {
    bus_.pia0().Pulse1(Pia::kB);
    next_vsync_ += kVsyncSeconds;
  }
}

// Does what RTI does. CC comes off first because its E bit tells whether the other registers were
// stacked (12 bytes in all, as for IRQ) or just CC and the PC (3 bytes, as for FIRQ).
void Machine::ReturnFromInterrupt() {
  Ram& ram = bus_.ram();
  m6809::Registers& r = cpu_.registers();
  r.cc = ram[r.s++];
  if (r.cc & m6809::kEntire) {
    r.a = ram[r.s++];
    r.b = ram[r.s++];
    r.dp = ram[r.s++];
    r.x = Word(ram, r.s), r.s += 2;
    r.y = Word(ram, r.s), r.s += 2;
    r.u = Word(ram, r.s), r.s += 2;
  }
  r.pc = Word(ram, r.s);
  r.s += 2;
}

std::optional<Machine::Stop> Machine::AtStandInOrOutside(std::uint16_t pc, bool& handled,
                                                         std::ostream* trace) {
  handled = false;
  const bool in_rom = bus_.InRom(pc);
  if (in_rom && bus_.HasRomImage(pc)) return std::nullopt;
  const bool maybe_jump_table = pc >= kInterruptJumps && pc < kInterruptJumps + 18;
  if (!in_rom && !maybe_jump_table) {
    if (bus_.IsRam(pc)) return std::nullopt;
    return Stop{Ending::kStopped,
                "the program ran into $" + Hex(pc, 4) + ", where there is no RAM"};
  }
  const auto stand_in = FindStandIn(pc, bus_.ram());
  if (!stand_in) {
    if (!in_rom) return std::nullopt;
    std::string message = "the program called $" + Hex(pc, 4) + " in ROM";
    if (const char* name = RomRoutineName(pc)) message += std::string(" (") + name + ")";
    return Stop{Ending::kStopped, message + ", which cocosim does not stand in for"};
  }
  handled = true;
  StandInContext context{cpu_.registers(), bus_.ram(), keys_, clock_.TimeOf(cpu_.cycles()),
                         [this] { bus_.Read(kVsyncAcknowledge, cpu_.cycles()); }};
  const StandInResult result = Perform(*stand_in, context);
  cpu_.SetCycles(cpu_.cycles() + static_cast<std::uint64_t>(result.cycles));
  if (trace && result.after != After::kStop) {
    *trace << TraceLine(pc, "", std::string("(") + stand_in->name + ", stood in)", result.cycles,
                        cpu_.cycles())
           << "\n";
  }
  switch (result.after) {
    // Acts as the RTS that would end the routine, popping the address the caller's JSR pushed.
    case After::kReturn: {
      m6809::Registers& r = cpu_.registers();
      r.pc = Word(bus_.ram(), r.s);
      r.s += 2;
      break;
    }
    case After::kReturnFromInterrupt:
      ReturnFromInterrupt();
      break;
    case After::kJumped:
      break;
    case After::kStop:
      return Stop{result.back_to_basic ? Ending::kBackInBasic : Ending::kStopped, result.stop,
                  result.back_to};
  }
  return std::nullopt;
}

std::optional<Machine::Stop> Machine::TimedEvents() {
  // A clock change moves the cycle at which a given time falls, so the kept cycle is stale after
  // one even if it has not been reached. It starts at 0, which makes the first call do the full
  // work.
  if (cpu_.cycles() < next_event_cycle_ && clock_.changes() == clock_changes_seen_) {
    return std::nullopt;
  }
  Vsync();
  const std::optional<double>& limit = settings_.max_seconds;
  if (limit && clock_.TimeOf(cpu_.cycles()) >= *limit) {
    return Stop{Ending::kTimeLimit, "the time limit of --max-seconds ran out"};
  }
  next_event_cycle_ = clock_.CycleAt(next_vsync_);
  if (limit) next_event_cycle_ = std::min(next_event_cycle_, clock_.CycleAt(*limit));
  clock_changes_seen_ = clock_.changes();
  return std::nullopt;
}

std::optional<Machine::Stop> Machine::StepOnce(std::ostream* trace) {
  const bool irq = bus_.pia0().Interrupt();
  const bool firq = bus_.pia1().Interrupt();
  cpu_.SetIrqLine(irq);
  cpu_.SetFirqLine(firq);
  m6809::Registers& r = cpu_.registers();
  const std::uint16_t pc = r.pc;
  const bool interrupt = InterruptComing(r, irq, firq);
  // FIRQ goes first when both are due, as on the chip.
  const bool firq_first = firq && !(r.cc & m6809::kFirqMask);
  if (!interrupt && !cpu_.waiting() &&
      (!bus_.IsRam(pc) || (pc >= kInterruptJumps && pc < kRamHooks))) {
    bool handled = false;
    if (auto stop = AtStandInOrOutside(pc, handled, trace)) return stop;
    if (handled) return std::nullopt;
  }
  m6809::Disassembly disassembly;
  if (trace && !interrupt) {
    // Reading through Peek keeps a trace from clearing PIA flags and so changing the run.
    disassembly = m6809::Disassemble([this](std::uint16_t a) { return bus_.Peek(a); }, pc);
  }
  try {
    const int cycles = cpu_.Step();
    if (trace) {
      std::string bytes;
      std::string what = disassembly.text;
      if (interrupt) {
        what = firq_first ? "(FIRQ taken)" : "(IRQ taken)";
      } else {
        for (int i = 0; i < disassembly.length; ++i) {
          if (i) bytes += ' ';
          bytes += Hex(bus_.Peek(static_cast<std::uint16_t>(pc + i)), 2);
        }
      }
      *trace << TraceLine(pc, bytes, what, cycles, cpu_.cycles()) << "\n";
    }
  } catch (const m6809::UndefinedOpcode& error) {
    return Stop{Ending::kUndefinedOpcode, error.what()};
  }
  // The bus notes the write during the step, so this test must follow it; pc was saved before the
  // step and still names the writing instruction.
  if (const auto written = bus_.basic_ram_written()) {
    return Stop{Ending::kStopped, "wrote $" + Hex(*written, 4) + " at $" + Hex(pc, 4) +
                                      ": a CoCo 3's BASIC runs in RAM at $8000-$FEFF"};
  }
  return std::nullopt;
}

void Machine::TakeFromPc(PcPort& port, double now) {
  const LineFormat format = port.Format();
  decoder_.SetBitRate(format.bits_per_second);
  // As a UART's buffer: the PC waits while this much is still to go out.
  const long room = kQueuedBytes - encoder_.Waiting(now);
  // At 10 ms with a latency of 16 ms, bytes are held for 6 ms.
  const double held = LatencyRelease(now, settings_.wire_latency_seconds) - now;
  for (char byte : port.Receive(room > 0 ? static_cast<std::size_t>(room) : 0)) {
    const WireVerdict verdict = faults_.Judge(WireDirection::kFromPc, format.bits_per_second);
    if (verdict.drop) {
      encoder_.QueueLost(now, format, held);
      continue;
    }
    encoder_.Queue(static_cast<std::uint8_t>(byte ^ verdict.flip), now, format,
                   held + verdict.delay_seconds);
  }
}

void Machine::HandToPc(PcPort& port, const std::string& heard, double now, bool all) {
  const double bits_per_second = port.Format().bits_per_second;
  for (char byte : heard) {
    const WireVerdict verdict = faults_.Judge(WireDirection::kToPc, bits_per_second);
    if (verdict.drop) continue;
    // In order: a byte behind a late one waits for it.
    const double due = std::max(now + verdict.delay_seconds,
                                late_to_pc_.empty() ? 0.0 : late_to_pc_.back().second);
    late_to_pc_.emplace_back(static_cast<char>(byte ^ verdict.flip), due);
  }
  std::string ready;
  while (!late_to_pc_.empty() && (all || late_to_pc_.front().second <= now)) {
    ready.push_back(late_to_pc_.front().first);
    late_to_pc_.pop_front();
  }
  if (!ready.empty()) port.Send(ready);
}

RunOutcome Machine::Run(std::uint16_t exec, int fd, std::ostream* trace) {
  StartAsExec(exec);
  std::optional<PcPort> port;
  if (fd >= 0) port.emplace(fd, settings_.wire_baud, settings_.pc_clock_error);
  // The pacer and its origin are made once and outlive this call, so a later Run is paced against
  // the same real start.
  if (port && !pacer_) {
    pacer_.emplace(real_time_);
    pacer_origin_ = clock_.TimeOf(cpu_.cycles());
  }
  std::optional<Stop> stop;
  double now = 0;
  while (!stop) {
    now = clock_.TimeOf(cpu_.cycles());
    if (port) TakeFromPc(*port, now);
    const std::uint64_t slice_end = clock_.CycleAt(now + kSliceSeconds);
    // The last step may overshoot the slice; the next slice starts from the cycle actually
    // reached, so nothing is lost.
    while (!stop && cpu_.cycles() < slice_end) {
      stop = TimedEvents();
      if (!stop) stop = StepOnce(trace);
    }
    now = clock_.TimeOf(cpu_.cycles());
    // A frame can end in bits that bring no edge, so the decoder has to be told how far time has
    // come before its bytes are taken.
    decoder_.Advance(now);
    const std::string heard = decoder_.TakeBytes();
    if (port) {
      HandToPc(*port, heard, now, false);
      pacer_->KeepUp(now - pacer_origin_);
    }
  }
  // What the PC's UART hears of a frame the CoCo began at the end, and what
  // a delay still holds.
  if (port) {
    // Twelve bit times, 1.25 ms at 9600 bits per second, let a frame under way finish; passing
    // true then sends delayed bytes without waiting for their due time.
    decoder_.Advance(now + 12.0 / port->Format().bits_per_second);
    HandToPc(*port, decoder_.TakeBytes(), now, true);
  }
  RunOutcome outcome = Outcome(stop->ending, stop->message);
  outcome.back_to = stop->back_to;
  return outcome;
}

// No VSYNC is raised here; the next TimedEvents catches up on the fields that passed.
bool Machine::Spend(std::uint64_t cycles) {
  cpu_.SetCycles(cpu_.cycles() + cycles);
  const std::optional<double>& limit = settings_.max_seconds;
  return !limit || clock_.TimeOf(cpu_.cycles()) < *limit;
}

RunOutcome Machine::Outcome(Ending ending, const std::string& message) const {
  RunOutcome outcome;
  outcome.ending = ending;
  outcome.message = message;
  outcome.registers = cpu_.registers();
  outcome.cycles = cpu_.cycles();
  outcome.emulated_seconds = clock_.TimeOf(cpu_.cycles());
  // Without a PC end no pacer exists, and the lag is reported as 0.
  outcome.max_behind_seconds = pacer_ ? pacer_->max_behind() : 0;
  outcome.bytes_to_pc = decoder_.bytes_heard();
  outcome.bytes_from_pc = encoder_.bytes_sent();
  outcome.framing_errors = decoder_.framing_errors();
  outcome.clock_hz = clock_.hz();
  outcome.faults = faults_.counts();
  return outcome;
}

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kBackInBasic:
      return "back-in-basic";
    case Ending::kTimeLimit:
      return "time-limit";
    case Ending::kUndefinedOpcode:
      return "undefined-opcode";
    case Ending::kStopped:
      return "stopped";
  }
  return "unknown";
}

}  // namespace cocosim::machine
