// Arbitrary typed lines (split at CR) through cocosim's BASIC stand-in, on
// a 32K Extended BASIC memory, with a bounded number of statements. Nothing
// may read or write outside the machine's memory; and while the input
// POKEs nothing, the program must stay as BASIC keeps it after every line:
// its links leading from TXTTAB to the end marker just below VARTAB, and
// TXTTAB <= VARTAB <= ARYTAB <= ARYEND below FRETOP.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/cocosim/machine/basic_interpreter.h"
#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/basic_program.h"

namespace {

using namespace cocosim::machine;

constexpr long kMostStatements = 20000;
constexpr std::size_t kMostLines = 64;

void CheckProgram(const Ram& ram) {
  const std::uint16_t vartab = Word(ram, kVartab);
  std::uint16_t at = Word(ram, kTxttab);
  for (int lines = 0; Word(ram, at) != 0; ++lines) {
    const std::uint16_t next = Word(ram, at);
    if (lines > 0x4000 || next <= at || next > vartab) __builtin_trap();
    at = next;
  }
  if (at + 2 != vartab) __builtin_trap();
  const std::uint16_t arytab = Word(ram, kArytab);
  const std::uint16_t aryend = Word(ram, kAryend);
  if (vartab > arytab || arytab > aryend || aryend > Word(ram, kFretop)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Ram ram;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const bool pokes = input.find("POKE") != std::string::npos;
  MachineKind kind;
  SetUpBasic(ram, kind);
  long statements = 0;
  BasicHost host{ram,
                 kind,
                 [](std::uint16_t address) { return ram[address]; },
                 [](std::uint16_t address, std::uint8_t value) { ram[address] = value; },
                 [&statements](std::uint64_t) { return ++statements < kMostStatements; },
                 [] { return false; }};
  BasicInterpreter basic(host);
  std::size_t start = 0;
  for (std::size_t lines = 0; start <= input.size() && lines < kMostLines; ++lines) {
    std::size_t end = input.find('\r', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, std::min<std::size_t>(end - start, 249));
    start = end + 1;
    Paused paused = basic.Enter(line);
    // Machine code is not run here: every EXEC returns at once.
    for (int execs = 0; paused.pause == Pause::kExec && execs < 16; ++execs) {
      paused = basic.Resume(BackTo::kExecReturn);
    }
    if (paused.pause == Pause::kTimeLimit) break;
    if (!pokes) CheckProgram(ram);
  }
  return 0;
}
