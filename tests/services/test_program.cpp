// The program frame without a terminal: exit statuses, the error report on
// standard error, the command tail, and channels closed on every way out.
#include "services/program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace coco {
namespace {

// The temporary directory is both the current directory and drive C, so the tests can name a file
// without a path and find it through directory_. The current directory, environment, drives and
// error state belong to the whole process, so TearDown has to put each of them back for the tests
// that follow.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_.path());
    // The variable is set before the drives are reset, so that they start over with the new
    // mapping in place.
    setenv("COCO_DRIVE_C", directory_.path().c_str(), 1);
    ResetDrivesForTesting();
    ResetErrorStateForTesting();
  }
  void TearDown() override {
    std::filesystem::current_path(old_directory_);
    unsetenv("COCO_DRIVE_C");
    ResetDrivesForTesting();
    ResetErrorStateForTesting();
    UseHeadlessConsole();
  }

  // Runs `body` headless; the exit status and what went to standard error.
  std::pair<int, std::string> Run(const std::function<void()>& body,
                                  std::vector<std::string> arguments = {"probe"}) {
    // The pointers lead into the strings of `arguments`, which this function owns until it
    // returns. As in a real main, a null pointer ends the array and isn't counted in the argument
    // count.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ProgramOptions options;
    options.use_terminal = false;
    ::testing::internal::CaptureStderr();
    // The status is kept in a variable so that the run is over before the captured text is
    // fetched.
    const int status = RunProgram(static_cast<int>(arguments.size()), argv.data(), body, options);
    return {status, ::testing::internal::GetCapturedStderr()};
  }

  testing::TempDir directory_;
  std::filesystem::path old_directory_;
};

TEST_F(ProgramTest, EveryWayOutHasItsStatusAndClosesTheChannels) {
  struct Case {
    const char* name;
    std::function<void()> body;
    int status;
    std::string report;
  };
  // The report names the step only where a step failed without a handler: 2223 appears in that
  // row, while a failure outside any step gives just the number.
  const std::vector<Case> cases = {
      {"a normal end", [] {}, 0, ""},
      {"EndProgram inside a step", [] { Step(10, [] { EndProgram(0); }); }, 0, ""},
      {"EndProgram with a status", [] { EndProgram(3); }, 3, ""},
      {"a failed step without a handler", [] { Step(2223, [] { Fail(kPathNotFound); }); }, 1,
       "Error 76  at pgm-ctr: 2223 \n"},
      {"a failure outside any step", [] { Fail(kIllegalArgument); }, 1, "Error 5 \n"},
      {"an error inside the handler",
       [] {
         // The handler's own failure is the one reported: 53 for the missing file, not the disk
         // error that called the handler.
         InstallErrorHandler([] { Fail(kFileNotFound); });
         Step(7, [] { Fail(kDiskFull); });
       },
       1, "Error 53 \n"},
      {"a stray exception is an internal error", [] { throw std::runtime_error("stray"); }, 1,
       "Error 51 \n"},
  };
  for (const auto& c : cases) {
    // The handler row leaves a handler installed, which the stray exception in the next row must
    // not meet.
    ResetErrorStateForTesting();
    // Written anew for each case, because a case with status 0 leaves "new" in the file.
    directory_.Write("OUT.TXT", "old");
    auto [status, report] = Run([&] {
      OpenChannel(2, "OUT.TXT", Mode::kOutput, 128);
      WriteText(2, "new");
      // The case ends the program while channel 2 is still open with unsaved text, so closing it
      // is left to RunProgram.
      c.body();
    });
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(report, c.report) << c.name;
    EXPECT_FALSE(ChannelIsOpen(2)) << c.name;
    // Only a normal end completes a file that the program left open; after
    // any other the old file stays whole.
    EXPECT_EQ(directory_.Read("OUT.TXT"), c.status == 0 ? "new" : "old") << c.name;
    // The default-made iterator marks the end, so this counts the directory's entries. OUT.TXT is
    // the one expected; a leftover working file would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_.path()), {}), 1)
        << c.name << ": nothing else is left";
  }
}

TEST_F(ProgramTest, TheCommandTailIsTheArgumentsJoined) {
  Text tail;
  // The program's name isn't part of the tail. One blank joins the arguments, blanks at the front
  // go, and the one at the end stays.
  Run([&] { tail = CommandTail(); }, {"probe", "  PROG.BAS", "OUT.TXT "});
  EXPECT_EQ(tail, "PROG.BAS OUT.TXT ");
  Run([&] { tail = CommandTail(); });
  EXPECT_EQ(tail, "");
}

// A real program run without a terminal: keys from a pipe (or none), the
// last screen on standard output, the error report on standard error.
struct HeadlessRun {
  int status;
  std::string output;
};

HeadlessRun RunProbe(const std::string& shell_input, const std::string& arguments) {
  // The variable names the folder of the built test programs; without it the probe is looked for
  // in the current directory.
  const char* programs = std::getenv("COCO_TEST_PROGRAMS");
  const std::string probe = std::string(programs ? programs : ".") + "/console_probe";
  // The time-out turns a hang into a failure instead of a stuck test.
  const std::string command = shell_input + " timeout 10 " + testing::ShellQuote(probe) +
                              " headless " + arguments + " 2>&1";
  // The status -1 remains if the shell can't be started, and no case expects it.
  HeadlessRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // The output is read to its end before pclose, since a probe facing a full pipe would otherwise
  // block while pclose waits for it.
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, got);
  }
  const int wait_status = pclose(pipe);
  // The shell passes on the status of the last command in the pipe, which is timeout with the
  // probe. An end by a signal has no exit status and becomes -1.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

TEST(HeadlessProgram, KeysFromStandardInput) {
  struct Case {
    const char* name;
    std::string shell_input;
    std::string arguments;
    int status;
    std::vector<std::string> shown;
  };
  // printf takes octal: \177 is DEL, which erases the a and leaves "bc"; \033 is Esc; \345 is
  // 0xE5, the meta byte. In the last row the report with a blank before its line end is the one
  // from standard error, and the one without it is from the screen.
  const std::vector<Case> cases = {
      {"DEL erases, CR ends, escape sequences and Esc e are keys",
       R"(printf 'a\177bc\r\033OD\033e' |)",
       "",
       0,
       {"Answer? bc\n", "Field: [bc]\n", "Key 0  75\n", "Key 0  18\n", "Bye\n"}},
      {"a last line without its line end counts; then the input has ended",
       "printf xyz |",
       "",
       kEndOfInputStatus,
       {"Field: [xyz]\n"}},
      {"a closed standard input has no keys", "exec <&-;", "", kEndOfInputStatus, {"Answer?\n"}},
      {"the meta byte is Alt-E; the error report goes to standard error too",
       R"(printf '\r\345' |)",
       "fail",
       1,
       {"Key 0  18\n", "Error 53  at pgm-ctr: 4321 \n", "Error 53  at pgm-ctr: 4321\n"}},
  };
  for (const auto& c : cases) {
    const HeadlessRun run = RunProbe(c.shell_input, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
    for (const std::string& text : c.shown) {
      // Each text is searched for in the whole output, so neither their order nor anything printed
      // between them is checked.
      EXPECT_NE(run.output.find(text), std::string::npos) << c.name << ": " << text << run.output;
    }
  }
}

}  // namespace
}  // namespace coco
