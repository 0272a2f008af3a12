// cocosim's machine started at BASIC's OK prompt.
#include "tools/cocosim/machine/basic_command_line.h"

#include <optional>
#include <string>

#include "tools/cocosim/machine/basic_interpreter.h"
#include "tools/cocosim/machine/text_screen.h"

namespace cocosim::machine {
namespace {

// Runs a session at the OK prompt by alternating between two sides that share the machine's RAM
// and clock: ReadLine takes typed keys and echoes them, and the interpreter runs the finished
// line. When the interpreter pauses for an EXEC, RunAtOk runs the 6809 and hands the result back,
// until the line is done. The BasicHost lambdas refer to the machine, which must outlive the
// interpreter.
constexpr std::uint64_t kKeyCycles = 300;
constexpr std::size_t kLongestLine = 249;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint16_t kErrorRoutine = 0xAC46;

enum class LineEnd { kEntered, kKeysUsedUp, kTimeUp };

// One line as BASIC's line input reads it.
LineEnd ReadLine(Machine& machine, std::string& line) {
  Ram& ram = machine.bus().ram();
  TypedKeys& keys = machine.keys();
  line.clear();
  for (;;) {
    if (keys.empty()) return LineEnd::kKeysUsedUp;
    // The time is charged before the key is taken, so a key that no longer fits in the limit stays
    // in the queue.
    if (!machine.Spend(kKeyCycles)) return LineEnd::kTimeUp;
    const std::uint8_t key = keys.Take(machine.now());
    if (key == kEnterKey || key == kBreakKey) {
      ScreenPut(ram, '\r');
      // The emptied line still counts as entered; Enter answers a blank line without running
      // anything or asking for a new OK.
      if (key == kBreakKey) line.clear();
      return LineEnd::kEntered;
    }
    // On an empty line a backspace falls through to the next test, where 8 is below 0x20, and so
    // does nothing.
    if (key == kBackspace && !line.empty()) {
      line.pop_back();
      ScreenPut(ram, kBackspace);
    } else if (key >= 0x20 && key < 0x7F && line.size() < kLongestLine) {
      line.push_back(static_cast<char>(key));
      ScreenPut(ram, key);
    }
  }
}

void PrintOk(Ram& ram) {
  if ((Word(ram, kCursorPointer) - kScreenStart) % kScreenColumns != 0) ScreenPut(ram, '\r');
  for (char c : std::string("OK\r")) ScreenPut(ram, static_cast<std::uint8_t>(c));
}

}  // namespace

RunOutcome RunAtOk(Machine& machine, const MachineKind& kind, int fd, std::ostream* trace) {
  CocoBus& bus = machine.bus();
  BasicHost host{bus.ram(),
                 kind,
                 [&](std::uint16_t address) { return bus.Read(address, machine.cycles()); },
                 [&](std::uint16_t address, std::uint8_t value) {
                   bus.Write(address, value, machine.cycles());
                 },
                 [&](std::uint64_t cycles) { return machine.Spend(cycles); },
                 [&] { return machine.keys().TakeBreak(); }};
  BasicInterpreter basic(host);
  PrintOk(bus.ram());
  for (;;) {
    std::string line;
    switch (ReadLine(machine, line)) {
      case LineEnd::kKeysUsedUp:
        return machine.Outcome(Ending::kBackInBasic, "the typed keys are used up at OK");
      case LineEnd::kTimeUp:
        return machine.Outcome(Ending::kTimeLimit, "the time limit of --max-seconds ran out");
      case LineEnd::kEntered:
        break;
    }
    Paused paused = basic.Enter(line);
    // A loop, since the line can go on after one EXEC and reach another.
    while (paused.pause == Pause::kExec) {
      const RunOutcome outcome = machine.Run(paused.exec, fd, trace);
      if (outcome.ending == Ending::kStopped && outcome.registers.pc == kErrorRoutine) {
        // For example B = 8 gives error 4, which the interpreter shows as ?FC ERROR.
        paused = basic.ErrorFromMachine(outcome.registers.b / 2);
        continue;
      }
      if (outcome.ending != Ending::kBackInBasic) return outcome;
      paused = basic.Resume(outcome.back_to);
    }
    switch (paused.pause) {
      case Pause::kReady:
        if (paused.print_ok) PrintOk(bus.ram());
        break;
      case Pause::kUnsupported:
        return machine.Outcome(Ending::kStopped, paused.message);
      case Pause::kTimeLimit:
        return machine.Outcome(Ending::kTimeLimit, "the time limit of --max-seconds ran out");
      case Pause::kExec:
        break;
    }
  }
}

}  // namespace cocosim::machine
