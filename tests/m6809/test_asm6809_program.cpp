// asm6809 as a program: the listing and machine-code files it writes, the
// line it names for an error, and a link at the output name replaced rather
// than written through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "m6809/assembler.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the assembler as a child process in a temporary directory and checks its exit status, its
// output streams and the files it leaves. Expected listings and binaries come from calling
// m6809::Assemble on this same source, so the program is held to the library's result, with one
// listing line spelled out as an anchor. The path of the program comes from the ASM6809
// environment variable, and without it each run reports a failure.
constexpr const char* kSource =
    "; blink\n"
    "       ORG $3F00\n"
    "GO     LDA #$02\n"
    "       STA $FF20   ; the output bit\n"
    "       BRA GO\n"
    "       END GO\n";

// The status stays -1 unless the child ran and gave an exit status, so it matches none of the
// expected values 0, 1 and 2.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The child works in the test's directory, so file names in args can be relative. Its output and
// error streams go to files there.
ProgramRun Asm6809(const coco::testing::TempDir& dir, const std::vector<std::string>& args) {
  const char* program = std::getenv("ASM6809");
  if (program == nullptr) {
    ADD_FAILURE() << "ASM6809 is not set";
    return {};
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = (dir.path() / "stdout").string();
  const std::string err = (dir.path() / "stderr").string();
  ProgramRun run;
  {
    // The inner scope ends the child's lifetime before its output files are read.
    coco::testing::ChildProcess child(argv, dir.path().string(), {}, out, err);
    run.status = child.WaitForExit().value_or(-1);
  }
  run.out = dir.Read("stdout");
  run.err = dir.Read("stderr");
  return run;
}

TEST(Asm6809Program, WritesTheListingAndTheMachineCodeFile) {
  coco::testing::TempDir dir;
  dir.Write("blink.asm", kSource);
  dir.Write("elsewhere.lst", "keep me\n");
  // The output name is a link to another file. A program that opened it for writing would
  // overwrite elsewhere.lst; here the link must give way to a regular file.
  std::filesystem::create_symlink(dir.path() / "elsewhere.lst", dir.path() / "blink.lst");
  const ProgramRun run = Asm6809(dir, {"blink.asm", "-o", "blink.lst", "--bin", "BLINK.BIN"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const m6809::Assembly assembly = m6809::Assemble(kSource);
  EXPECT_EQ(dir.Read("blink.lst"), assembly.listing_text);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "blink.lst"));
  EXPECT_EQ(dir.Read("elsewhere.lst"), "keep me\n");
  const std::vector<std::uint8_t> binary = m6809::MachineCodeFile(assembly);
  EXPECT_EQ(dir.Read("BLINK.BIN"), std::string(binary.begin(), binary.end()));
  // ORG sets 3F00, and LDA with an immediate operand is opcode 86 followed by its byte, 02.
  EXPECT_NE(assembly.listing_text.find("3F00: 86 02       LDA #$02       ; GO\n"),
            std::string::npos);
}

TEST(Asm6809Program, ListsToStandardOutputWithoutAFileName) {
  coco::testing::TempDir dir;
  dir.Write("blink.asm", kSource);
  const ProgramRun run = Asm6809(dir, {"blink.asm"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, m6809::Assemble(kSource).listing_text);
}

TEST(Asm6809Program, AnErrorNamesTheFileAndLineAndWritesNothing) {
  coco::testing::TempDir dir;
  // The first line is valid, so the 2 in the message shows that lines are counted from 1 and that
  // the right one is named.
  dir.Write("bad.asm", " NOP\n FOO\n");
  const ProgramRun run = Asm6809(dir, {"bad.asm", "-o", "bad.lst"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "asm6809: bad.asm:2: unknown mnemonic FOO\n");
  // The failed run must not leave even an empty listing behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad.lst"));
  const ProgramRun missing = Asm6809(dir, {"none.asm"});
  // Status 1 stands for an error in the source, and 2 for a source that cannot be read or an
  // option that is not known.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("asm6809: cannot read none.asm"), std::string::npos);
  EXPECT_EQ(Asm6809(dir, {"--bogus"}).status, 2);
}

}  // namespace
