// The companion's bytes against its listing and its source, and the program
// itself on cocosim's 6809 machine: where it moves to, what it protects, its
// prompt and what it refuses before anything goes on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/companion_code.h"
#include "m6809/assembler.h"
#include "m6809/disassembler.h"
#include "m6809/listing.h"
#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/machine.h"
#include "tools/cocosim/machine/text_screen.h"

namespace {

using cocosim::machine::Word;

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(COCO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsData(const std::string& instruction) {
  return instruction.rfind("FCB", 0) == 0 || instruction.rfind("FDB", 0) == 0 ||
         instruction.rfind("FCC", 0) == 0 || instruction.empty();
}

// Walks the served bytes with the disassembler: every instruction line of
// the listing, in order, is exactly what the bytes at its address decode to.
TEST(CompanionCode, ServedBytesDisassembleToTheListingsInstructions) {
  const m6809::Listing listing = m6809::ParseListing(ReadSource("companion/pendrake.lst"));
  const auto peek = [](std::uint16_t address) -> std::uint8_t {
    const std::size_t at = static_cast<std::uint16_t>(address - coco::kCompanionLoadAddress);
    return at < coco::kCompanionSize ? coco::kCompanionBytes[at] : 0;
  };
  std::uint16_t address = coco::kCompanionLoadAddress;
  int instructions = 0;
  for (const m6809::ListingLine& line : listing.lines) {
    ASSERT_EQ(line.address, address) << "line " << line.line_number;
    if (IsData(line.instruction)) {
      for (std::size_t i = 0; i < line.bytes.size(); ++i)
        EXPECT_EQ(peek(static_cast<std::uint16_t>(address + i)), line.bytes[i])
            << "line " << line.line_number;
      address = static_cast<std::uint16_t>(address + line.bytes.size());
      continue;
    }
    const m6809::Disassembly decoded = m6809::Disassemble(peek, address);
    EXPECT_EQ(decoded.text, line.instruction) << "line " << line.line_number;
    ASSERT_EQ(static_cast<std::size_t>(decoded.length), line.bytes.size())
        << "line " << line.line_number;
    address = static_cast<std::uint16_t>(address + decoded.length);
    ++instructions;
  }
  EXPECT_EQ(address, coco::kCompanionLoadAddress + coco::kCompanionSize);
  EXPECT_GT(instructions, 100);
}

TEST(CompanionCode, ListingIsWhatTheSourceAssemblesTo) {
  const m6809::Assembly assembly = m6809::Assemble(ReadSource("companion/pendrake.asm"));
  EXPECT_EQ(assembly.listing_text, ReadSource("companion/pendrake.lst"))
      << "run: asm6809 companion/pendrake.asm -o companion/pendrake.lst";
}

TEST(CompanionCode, FileIsOneSegmentRunFromItsFirstByte) {
  const std::vector<std::uint8_t> file = coco::CompanionFile(19);
  ASSERT_EQ(file.size(), coco::kCompanionSize + 10);
  EXPECT_EQ(file[0], 0x00);
  EXPECT_EQ(file[1] << 8 | file[2], static_cast<int>(coco::kCompanionSize));
  EXPECT_EQ(file[3] << 8 | file[4], coco::kCompanionLoadAddress);
  const std::size_t post = 5 + coco::kCompanionSize;
  EXPECT_EQ(file[post], 0xFF);
  EXPECT_EQ(file[post + 3] << 8 | file[post + 4], coco::kCompanionLoadAddress);
  // A branch over one byte: the DLOAD delay its commands go at, here 2400's.
  EXPECT_EQ(file[5], 0x20);
  EXPECT_EQ(file[6], 0x01);
  EXPECT_EQ(file[7], 19);
  EXPECT_TRUE(std::equal(file.begin() + 8, file.begin() + static_cast<long>(post),
                         coco::kCompanionBytes + 3));
}

// The companion run as EXEC runs it, with no PC at the end of the wire.
struct CompanionRun {
  cocosim::machine::RunOutcome outcome;
  std::vector<std::uint8_t> ram;
  std::vector<std::string> screen;
};

CompanionRun RunCompanion(const cocosim::machine::MachineKind& kind, const std::string& keys,
                          std::uint16_t load_at = coco::kCompanionLoadAddress,
                          std::uint16_t string_space = 200, double seconds = 2) {
  cocosim::machine::MachineSettings settings;
  settings.kind = kind;
  settings.typed_keys = keys;
  settings.max_seconds = seconds;
  cocosim::machine::Machine machine(settings);
  cocosim::machine::MachineCode code;
  code.segments.push_back(
      {load_at, std::vector<std::uint8_t>(coco::kCompanionBytes,
                                          coco::kCompanionBytes + coco::kCompanionSize)});
  code.exec = load_at;
  machine.Load(code);
  cocosim::machine::Ram& memory = machine.bus().ram();
  cocosim::machine::SetWord(memory, 0x21, Word(memory, 0x27) - string_space);  // CLEAR n
  CompanionRun run;
  run.outcome = machine.Run(code.exec, -1, nullptr);
  const auto& ram = machine.bus().ram();
  run.ram.assign(ram.begin(), ram.end());
  run.screen = cocosim::machine::ScreenRows(ram);
  return run;
}

CompanionRun RunCompanion(int ram_kb, const std::string& keys) {
  cocosim::machine::MachineKind kind;
  kind.ram_kb = ram_kb;
  return RunCompanion(kind, keys);
}

std::uint16_t RamWord(const CompanionRun& run, std::uint16_t at) {
  return static_cast<std::uint16_t>(run.ram[at] << 8 | run.ram[at + 1]);
}

std::string Trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Its variables lie just below the code, and BASIC's memory ends below them.
constexpr std::uint16_t kVariableBytes = 37;

// The code at `home`, whole, as the listing has it.
void ExpectCodeAt(const CompanionRun& run, std::uint16_t home) {
  for (std::size_t i = 0; i < coco::kCompanionSize; ++i)
    ASSERT_EQ(run.ram[home + i], coco::kCompanionBytes[i]) << "byte " << i;
}

// The first EXEC moves it to the page below BASIC's top of memory, lowers
// MEMSIZ and FRETOP as CLEAR would (the 200-byte string space kept), leaves
// its address as EXEC's and shows it; an empty line goes back to OK. The
// same on a CoCo 3 and on a Color BASIC machine.
TEST(CompanionCode, MovesToTheTopOfMemoryAndProtectsItself) {
  // BASIC's top of memory at power-up: $3FFE with 16 KB, $7FFE with 32 or
  // 64 (a CoCo 2 shows BASIC 32 KB of 64), $7FFF on a CoCo 3.
  struct Case {
    int ram_kb;
    bool coco3;
    cocosim::machine::Basic basic;
    std::uint16_t memsiz;
  };
  using cocosim::machine::Basic;
  for (const Case c :
       {Case{16, false, Basic::kExtended, 0x3FFE}, Case{32, false, Basic::kExtended, 0x7FFE},
        Case{64, false, Basic::kExtended, 0x7FFE}, Case{16, false, Basic::kColor, 0x3FFE},
        Case{128, true, Basic::kExtended, 0x7FFF}}) {
    SCOPED_TRACE(c.ram_kb);
    cocosim::machine::MachineKind kind;
    kind.ram_kb = c.ram_kb;
    kind.coco3 = c.coco3;
    kind.basic = c.basic;
    const auto home = static_cast<std::uint16_t>((c.memsiz + 1 - coco::kCompanionSize) & 0xFF00);
    const CompanionRun run = RunCompanion(kind, "\r");
    EXPECT_EQ(run.outcome.ending, cocosim::machine::Ending::kBackInBasic) << run.outcome.message;
    const std::uint16_t top = home - kVariableBytes - 1;
    EXPECT_EQ(RamWord(run, 0x27), top);        // MEMSIZ
    EXPECT_EQ(RamWord(run, 0x21), top - 200);  // FRETOP
    EXPECT_EQ(RamWord(run, 0x23), top);        // STRTAB
    EXPECT_EQ(RamWord(run, 0x9D), home);       // EXEC's address
    ExpectCodeAt(run, home);
    char shown[32];
    std::snprintf(shown, sizeof shown, "PENDRAKE AT &H%04X", home);
    EXPECT_EQ(Trimmed(run.screen[0]), shown);
    EXPECT_EQ(Trimmed(run.screen[1]), "PD>");
    EXPECT_EQ(Trimmed(run.screen[2]), "OK");
  }
}

// Loaded where it overlaps its home, it still arrives whole: from a page
// below, copied from its end down; from just below the page or inside it,
// it stays where it is and is protected there. (BASIC's stack is put below
// all of these places first, by a larger string space.)
TEST(CompanionCode, ArrivesWholeFromAPlaceThatOverlapsItsHome) {
  cocosim::machine::MachineKind kind;
  const auto page = static_cast<std::uint16_t>((0x7FFF - coco::kCompanionSize) & 0xFF00);
  struct Case {
    std::uint16_t load_at, home;
  };
  for (const Case c :
       {Case{static_cast<std::uint16_t>(page - 0x100), page},
        Case{static_cast<std::uint16_t>(page - 0x21), page},
        Case{static_cast<std::uint16_t>(page - 0x10), static_cast<std::uint16_t>(page - 0x10)},
        Case{static_cast<std::uint16_t>(page + 0x10), static_cast<std::uint16_t>(page + 0x10)}}) {
    SCOPED_TRACE(c.load_at);
    const CompanionRun run = RunCompanion(kind, "\r", c.load_at, 2000);
    EXPECT_EQ(run.outcome.ending, cocosim::machine::Ending::kBackInBasic) << run.outcome.message;
    EXPECT_EQ(RamWord(run, 0x9D), c.home);
    EXPECT_EQ(RamWord(run, 0x27), c.home - kVariableBytes - 1);
    ExpectCodeAt(run, c.home);
  }
}

// A name that is no CoCo name, or a letter not followed by one blank and a
// name, is refused on the CoCo: nothing goes on the wire. (Which letters
// are commands is pendrake's to say.) A name of more than 8 cannot be
// typed: the line takes 10 characters.
TEST(CompanionCode, RefusesBadNamesBeforeSendingAnything) {
  const CompanionRun run =
      RunCompanion(32, "L BAD!\rS \rD X.Y\rLPROG\rL A B\rS NINECHARS\b\b\b\b!\r\r");
  EXPECT_EQ(run.outcome.ending, cocosim::machine::Ending::kBackInBasic) << run.outcome.message;
  EXPECT_EQ(run.outcome.bytes_to_pc, 0);
  const std::vector<std::string> expected = {
      "PD>L BAD!", "BAD NAME", "PD>S",     "BAD NAME",   "PD>D X.Y", "BAD NAME", "PD>LPROG",
      "BAD NAME",  "PD>L A B", "BAD NAME", "PD>S NINE!", "BAD NAME", "PD>",      "OK"};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Trimmed(run.screen[i + 1]), expected[i]) << "row " << i + 1;
}

// With nobody at the other end the command goes out six times, then NO
// ANSWER and the prompt again.
TEST(CompanionCode, GivesUpOnACommandNobodyAnswers) {
  const CompanionRun run = RunCompanion(cocosim::machine::MachineKind{}, "L X\r\r",
                                        coco::kCompanionLoadAddress, 200, 12);
  EXPECT_EQ(run.outcome.ending, cocosim::machine::Ending::kBackInBasic) << run.outcome.message;
  EXPECT_EQ(Trimmed(run.screen[1]), "PD>L X");
  EXPECT_EQ(Trimmed(run.screen[2]), "NO ANSWER");
  EXPECT_EQ(Trimmed(run.screen[3]), "PD>");
  EXPECT_GT(run.outcome.emulated_seconds, 6 * 1.2);  // six waits of 1.3 s
}

// A second EXEC of the protected copy does not move it again.
TEST(CompanionCode, TheProtectedCopyStaysWhereItIs) {
  cocosim::machine::MachineSettings settings;
  settings.typed_keys = "\r";
  settings.max_seconds = 2;
  cocosim::machine::Machine first(settings);
  cocosim::machine::MachineCode code;
  const std::uint16_t home = 0x7000;
  code.segments.push_back(
      {home, std::vector<std::uint8_t>(coco::kCompanionBytes,
                                       coco::kCompanionBytes + coco::kCompanionSize)});
  code.exec = home;
  first.Load(code);
  cocosim::machine::SetWord(first.bus().ram(), 0x27,
                            home - kVariableBytes - 1);  // as its first EXEC left it
  cocosim::machine::SetWord(first.bus().ram(), 0x21, home - kVariableBytes - 201);
  const cocosim::machine::RunOutcome outcome = first.Run(home, -1, nullptr);
  EXPECT_EQ(outcome.ending, cocosim::machine::Ending::kBackInBasic) << outcome.message;
  EXPECT_EQ(Word(first.bus().ram(), 0x27), home - kVariableBytes - 1);
  const std::vector<std::string> screen = cocosim::machine::ScreenRows(first.bus().ram());
  EXPECT_EQ(Trimmed(screen[0]), "PENDRAKE AT &H7000");
}

}  // namespace
