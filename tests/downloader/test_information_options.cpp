// The information options of the real programs: what a newcomer types first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/command_line.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tools/cocosim/pty_pair.h"

namespace coco {
namespace {

using ::testing::HasSubstr;
using testing::ShellQuote;

struct Outcome {
  // Stays -1 when the shell could not be started or did not exit by itself, so it never equals a
  // real exit status (0 to 255).
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line; its standard output, standard error and status.
Outcome RunCommand(const std::string& command) {
  testing::TempDir dir;
  // popen hands back one stream only, so standard error goes through a file; that keeps the two
  // apart for the tests that expect one of them empty.
  const std::string err_path = (dir.path() / "stderr").string();
  Outcome run;
  FILE* pipe = popen((command + " 2>" + ShellQuote(err_path) + " </dev/null").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reads to the end of the output before pclose: a program still writing into a full pipe would
  // otherwise never finish.
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = pclose(pipe);
  // pclose gives a wait status, not the exit code: exit 2 arrives as 512, and WEXITSTATUS turns it
  // back into 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = dir.Read("stderr");
  return run;
}

// The program's path from the environment, quoted as one shell word. An unset variable becomes an
// empty string, as a std::string cannot be built from null.
std::string Program(const char* variable) {
  const char* path = std::getenv(variable);
  return ShellQuote(path ? path : "");
}

TEST(InformationOptionsTest, HelpAndVersionPrintTheirTextAndExitZero) {
  struct Case {
    std::string command;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Program("PENDRAKE") + " --help", std::string(HelpText(ProgramName::kPendrake))},
      {Program("PENDRAKE") + " --version", VersionText(ProgramName::kPendrake)},
      {Program("QUILLMARSH") + " --help", std::string(HelpText(ProgramName::kQuillmarsh))},
      {Program("QUILLMARSH") + " --version", VersionText(ProgramName::kQuillmarsh)},
  };
  for (const Case& c : cases) {
    const Outcome run = RunCommand(c.command);
    EXPECT_EQ(run.status, 0) << c.command;
    EXPECT_EQ(run.out, c.expected) << c.command;
    EXPECT_EQ(run.err, "") << c.command;
  }
}

// Bad arguments end it before the screen starts, in a pipe as in a terminal.
TEST(InformationOptionsTest, PendrakeRefusesBadArgumentsWithTheUsageAndStatusTwo) {
  // Left unquoted in the command, so the shell splits "--port 9" into an option and its value.
  for (const std::string arguments : {"--verbose", "--port 9", "--speed 9600", "--log a b"}) {
    const Outcome run = RunCommand(Program("PENDRAKE") + " " + arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_EQ(run.out, "") << arguments;
    EXPECT_THAT(run.err, HasSubstr("pendrake: ")) << arguments;
    EXPECT_THAT(run.err, HasSubstr("Usage: pendrake [--log] [--port N|DEVICE]")) << arguments;
  }
  // The same refusal in a terminal, where standard error lands on the screen and is still readable
  // after the exit.
  testing::TempDir dir;
  testing::TmuxSession session(Program("PENDRAKE") + " --speed 300baud", dir.path().string());
  EXPECT_EQ(session.WaitForExit(), std::optional<int>(2));
  EXPECT_TRUE(session.WaitForText("pendrake: --speed takes 300, 1200, 2400 or 4800, not '300baud'"));
}

TEST(InformationOptionsTest, ListPortsShowsAPtyMappedToCom1) {
  // Must outlive the run: its device path is what COCO_COM1 names, for this one command only.
  cocosim::PtyPair pty;
  const Outcome run = RunCommand("COCO_COM1=" + ShellQuote(pty.device_path()) + " " +
                                 Program("PENDRAKE") + " --list-ports");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The mapping shows from both sides: the device with its COM name, then the COM name with its
  // device and the variable that set it.
  EXPECT_THAT(run.out, HasSubstr("  " + pty.device_path() + "  COM1\n"));
  EXPECT_THAT(run.out, HasSubstr("  COM1  " + pty.device_path() + "  (COCO_COM1)\n"));
}

// In a real terminal the help stays readable: the screen is never taken over.
TEST(InformationOptionsTest, HelpInATerminalLeavesTheScreenAlone) {
  testing::TempDir dir;
  // 50 rows instead of 25, as text from the start and from the exit status part must both be
  // found.
  testing::TmuxSession session(Program("PENDRAKE") + " --help", dir.path().string(), {}, 80, 50);
  EXPECT_EQ(session.WaitForExit(), std::optional<int>(0));
  EXPECT_TRUE(session.WaitForText("Usage: pendrake"));
  EXPECT_TRUE(session.WaitForText("Exit status: 0 after Alt-E or Q"));
}

}  // namespace
}  // namespace coco
