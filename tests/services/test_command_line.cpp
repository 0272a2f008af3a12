// The information options: which arguments are options, and what they print.
#include "services/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "services/files/directories.h"
#include "tests/support/temp_dir.h"

namespace coco {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Feeds argument lists for two programs to ReadInformationRequest and checks the option, the run
// arguments or the reason for refusal that come back. Requests then go to AnswerInformationRequest
// with string streams in place of the standard ones, so that the output, the error text and the
// exit status can be compared. Drive letters and COM ports come from environment variables, which
// belong to the whole process, so tests that change them put them back or clear them. The port
// list is built from entries passed in by the test.
struct RequestCase {
  ProgramName program;
  std::vector<std::string> arguments;
  InformationOption expected;
};

TEST(CommandLineTest, OnlyTheProgramsOwnOptionsAreRead) {
  const ProgramName p = ProgramName::kPendrake;
  const ProgramName q = ProgramName::kQuillmarsh;
  // The first of two information options wins, so --version before --help gives the version. For
  // pendrake an unknown option is an error, while quillmarsh gets kNone for anything but its own
  // exact first argument, even for --bootstrap and --list-ports.
  const std::vector<RequestCase> cases = {
      {p, {}, InformationOption::kNone},
      {p, {"--help"}, InformationOption::kHelp},
      {p, {"--version"}, InformationOption::kVersion},
      {p, {"--list-ports"}, InformationOption::kListPorts},
      {p, {"--version", "--help"}, InformationOption::kVersion},
      {p, {"--verbose"}, InformationOption::kUsageError},
      {p, {"-h"}, InformationOption::kUsageError},
      {p, {"/dev/ttyUSB0"}, InformationOption::kNone},  // a DIRECTORY
      {p, {"--help", "extra"}, InformationOption::kUsageError},
      {p, {"--port", "2", "--help"}, InformationOption::kUsageError},
      {p, {"--bootstrap"}, InformationOption::kBootstrap},
      {p, {"--speed", "4800", "--bootstrap"}, InformationOption::kBootstrap},
      {q, {"--bootstrap"}, InformationOption::kNone},
      // quillmarsh's tail is file names: only an exact first argument counts.
      {q, {}, InformationOption::kNone},
      {q, {"--help"}, InformationOption::kHelp},
      {q, {"--version"}, InformationOption::kVersion},
      {q, {"--help", "OUT.TXT"}, InformationOption::kHelp},
      {q, {"--list-ports"}, InformationOption::kNone},
      {q, {"PROG", "--help"}, InformationOption::kNone},
      {q, {"--HELP"}, InformationOption::kNone},
      {q, {"--helpme"}, InformationOption::kNone},
      {q, {"--coco", "PROG"}, InformationOption::kNone},
      {q, {"-x"}, InformationOption::kNone},
  };
  for (const RequestCase& c : cases) {
    // The arguments are bracketed one by one, so that a failure message shows where each starts
    // and ends.
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    EXPECT_EQ(ReadInformationRequest(c.program, c.arguments).option, c.expected)
        << (c.program == p ? "pendrake" : "quillmarsh") << shown;
  }
}

// pendrake's run arguments: what each gives.
TEST(CommandLineTest, PendrakeRunArguments) {
  struct Case {
    std::vector<std::string> arguments;
    // The fields are, in order, the log flag, the port, the speed and the directory; an empty one
    // means that the argument was not given.
    PendrakeArguments expected;
  };
  // The value holds colons, dots and dashes and must come through whole.
  const std::string by_path = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
  // A speed is kept as its one-digit answer in the speed table, not as the rate: 300 becomes "3"
  // and 4800 becomes "4". After "--" even "--log" is a directory, and so is a lone "-". A leading
  // "~" is kept as typed.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"--port", "2"}, {false, "2", {}, {}}},
      {{"--port=4"}, {false, "4", {}, {}}},
      {{"--port", "/dev/ttyUSB0"}, {false, "/dev/ttyUSB0", {}, {}}},
      {{"--port", by_path}, {false, by_path, {}, {}}},
      {{"--speed", "300"}, {false, {}, "3", {}}},
      {{"--speed=1200"}, {false, {}, "1", {}}},
      {{"--speed", "2400"}, {false, {}, "2", {}}},
      {{"--speed=4800"}, {false, {}, "4", {}}},
      {{"coco"}, {false, {}, {}, "coco"}},
      {{"/home/me/My CoCo, 1986"}, {false, {}, {}, "/home/me/My CoCo, 1986"}},
      {{"--", "--log"}, {false, {}, {}, "--log"}},
      {{"-"}, {false, {}, {}, "-"}},
      {{"--log"}, {true, {}, {}, {}}},
      {{"~/coco", "--speed", "300", "--log", "--port", "1"}, {true, "1", "3", "~/coco"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    const InformationRequest request = ReadInformationRequest(ProgramName::kPendrake, c.arguments);
    // The reason is added to the message, so that a wrongly refused case tells why.
    EXPECT_EQ(request.option, InformationOption::kNone) << shown << ": " << request.reason;
    EXPECT_EQ(request.run, c.expected) << shown;
  }
}

TEST(CommandLineTest, PendrakeRefusesBadRunArgumentsWithAReason) {
  struct Case {
    std::vector<std::string> arguments;
    // A part of the message is enough; rows that share a wording check only the end that quotes
    // the bad value.
    std::string reason;
  };
  // The digit "3" is refused for --speed although 300 is stored as "3": the option takes rates
  // only. The directory of 256 letters is one byte over the limit of 255. With --bootstrap,
  // --speed is still checked in full, but --port and the other information options are refused.
  const std::vector<Case> cases = {
      {{"--port"}, "--port needs a value"},
      {{"--port="}, "--port needs a value"},
      {{"--port", "0"}, "--port takes a COM number 1 to 4 or a device path"},
      {{"--port", "5"}, "not '5'"},
      {{"--port", "12"}, "not '12'"},
      {{"--port", "COM1"}, "not 'COM1'"},
      {{"--port", "ttyUSB0"}, "not 'ttyUSB0'"},
      {{"--port", "1", "--port", "2"}, "--port is given twice"},
      {{"--speed", "3"}, "--speed takes 300, 1200, 2400 or 4800, not '3'"},
      {{"--speed", "2"}, "not '2'"},
      {{"--speed", "9600"}, "not '9600'"},
      {{"--speed"}, "--speed needs a value"},
      {{"--log", "--log"}, "--log is given twice"},
      {{"--log=yes"}, "unknown option '--log=yes'"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"-p", "1"}, "unknown option '-p'"},
      {{"coco", "games"}, "unexpected argument 'games': one DIRECTORY only"},
      {{"co\nco"}, "DIRECTORY holds a control character"},
      {{std::string(256, 'd')}, "DIRECTORY is longer than 255 bytes"},
      {{"--port", "/dev/tty\x1b"}, "--port holds a control character"},
      {{"--list-ports", "coco"}, "'coco' does not go with --help, --version or --list-ports"},
      {{"--bootstrap", "--speed", "9600"}, "--speed takes 300, 1200, 2400 or 4800, not '9600'"},
      {{"--bootstrap", "--speed"}, "--speed needs a value"},
      {{"--bootstrap", "--speed=2400", "--speed", "300"}, "--speed is given twice"},
      {{"--bootstrap", "--bootstrap"}, "--bootstrap is given twice"},
      {{"--bootstrap", "--port", "1"}, "'--port' does not go with --bootstrap"},
      {{"--help", "--bootstrap"}, "'--help' does not go with --bootstrap"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    const InformationRequest request = ReadInformationRequest(ProgramName::kPendrake, c.arguments);
    EXPECT_EQ(request.option, InformationOption::kUsageError) << shown;
    EXPECT_THAT(request.reason, HasSubstr(c.reason)) << shown;
  }
}

// A DIRECTORY that starts with a drive letter names that drive, which must
// be set; any other DIRECTORY is a host path.
TEST(CommandLineTest, ADirectoryOnADriveNeedsThatDriveSet) {
  testing::TempDir drive_a;
  // A: is set and B: is cleared before the reset, so that the drive lookups below go by these
  // settings and not by what the caller's environment held.
  setenv("COCO_DRIVE_A", drive_a.path().c_str(), 1);
  unsetenv("COCO_DRIVE_B");
  ResetDrivesForTesting();
  struct Case {
    std::string directory;
    // No value marks a host path.
    std::optional<DriveDirectory> drive;
  };
  // The drive comes back in upper case with its colon, and the rest stays as typed: "a:games"
  // splits into "A:" and "games", with no backslash put in. A colon makes a drive only after a
  // single leading letter, so "/srv/a:b", ":" and "1:" are host paths.
  const std::vector<Case> accepted = {
      {"A:", DriveDirectory{"A:", ""}},
      {"A:\\", DriveDirectory{"A:", "\\"}},
      {"a:/", DriveDirectory{"A:", "/"}},
      {"A:\\GAMES", DriveDirectory{"A:", "\\GAMES"}},
      {"a:games", DriveDirectory{"A:", "games"}},
      {"C:", DriveDirectory{"C:", ""}},  // C: is always there
      {"coco", std::nullopt},
      {"/srv/a:b", std::nullopt},
      {":", std::nullopt},
      {"1:", std::nullopt},
  };
  for (const Case& c : accepted) {
    const InformationRequest request =
        ReadInformationRequest(ProgramName::kPendrake, {c.directory});
    EXPECT_EQ(request.option, InformationOption::kNone) << c.directory << ": " << request.reason;
    // The request keeps the directory as typed, "a:/" and not "A:/"; only DriveOfDirectory splits
    // it and changes the case.
    EXPECT_EQ(request.run.directory, c.directory);
    const std::optional<DriveDirectory> drive = DriveOfDirectory(c.directory);
    // Fatal, because the lines below read both optionals after testing just one of them.
    ASSERT_EQ(drive.has_value(), c.drive.has_value()) << c.directory;
    if (drive) {
      EXPECT_EQ(drive->drive, c.drive->drive) << c.directory;
      EXPECT_EQ(drive->path, c.drive->path) << c.directory;
    }
  }
  // The lower-case letter must lead to the same message, which names the drive as B: and its
  // variable as COCO_DRIVE_B.
  for (const std::string directory : {"B:", "b:\\GAMES"}) {
    const InformationRequest request = ReadInformationRequest(ProgramName::kPendrake, {directory});
    EXPECT_EQ(request.option, InformationOption::kUsageError) << directory;
    EXPECT_EQ(request.reason, "drive B: is not set: set COCO_DRIVE_B to its directory or image");
  }
  // The variable goes first and the reset second, so that later tests in this process do not find
  // A: on this test's directory.
  unsetenv("COCO_DRIVE_A");
  ResetDrivesForTesting();
}

TEST(CommandLineTest, HelpNamesTheSettingsAndTheExitStatuses) {
  for (ProgramName program : {ProgramName::kPendrake, ProgramName::kQuillmarsh}) {
    std::ostringstream out, err;
    EXPECT_EQ(AnswerInformationRequest(program, {InformationOption::kHelp, {}, {}}, out, err), 0);
    EXPECT_THAT(out.str(), HasSubstr("Usage: "));
    EXPECT_THAT(out.str(), HasSubstr("COCO_DRIVE_A to COCO_DRIVE_Z"));
    EXPECT_THAT(out.str(), HasSubstr("Exit status: 0"));
    // Help that was asked for is normal output: it goes to the first stream with status 0, and the
    // error stream stays empty.
    EXPECT_EQ(err.str(), "");
  }
  const std::string pendrake(HelpText(ProgramName::kPendrake));
  EXPECT_THAT(pendrake, HasSubstr("COCO_COM1 to COCO_COM4"));
  EXPECT_THAT(pendrake, HasSubstr("--list-ports"));
  EXPECT_THAT(pendrake,
              HasSubstr("pendrake [--port N|DEVICE] [--speed 300|1200|2400|4800] [DIRECTORY]"));
  EXPECT_THAT(pendrake, HasSubstr("--log"));
  // quillmarsh takes --list-ports as part of its own tail, so its help must not offer it.
  EXPECT_THAT(std::string(HelpText(ProgramName::kQuillmarsh)), Not(HasSubstr("--list-ports")));
}

TEST(CommandLineTest, HelpFitsAnEightyColumnTerminal) {
  for (ProgramName program : {ProgramName::kPendrake, ProgramName::kQuillmarsh}) {
    std::istringstream help{std::string(HelpText(program))};
    // getline drops the newline, so the size is the bare text; the limit of 79 leaves the last
    // column of the terminal free.
    std::string line;
    while (std::getline(help, line)) EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST(CommandLineTest, VersionIsOneLineWithTheProgramName) {
  // COCO_VERSION is joined to its neighbours as adjacent string literals, so it has to be a macro
  // that expands to a quoted string.
  EXPECT_EQ(VersionText(ProgramName::kPendrake), "pendrake " COCO_VERSION "\n");
  EXPECT_EQ(VersionText(ProgramName::kQuillmarsh), "quillmarsh " COCO_VERSION "\n");
}

TEST(CommandLineTest, UsageErrorGoesToStandardErrorWithStatusTwo) {
  std::ostringstream out, err;
  // The request comes from the reader and is not built by hand, so the test covers the reason's
  // whole way from parsing to the printed line.
  const InformationRequest request =
      ReadInformationRequest(ProgramName::kPendrake, {"--speed", "9600"});
  EXPECT_EQ(AnswerInformationRequest(ProgramName::kPendrake, request, out, err), 2);
  // Nothing may reach standard output on an error, where a pipe or a redirected file would take it
  // for the result.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "pendrake: --speed takes 300, 1200, 2400 or 4800, not '9600'\n"
            "Usage: pendrake [--log] [--port N|DEVICE] [--speed 300|1200|2400|4800]\n"
            "                [DIRECTORY]\n"
            "       pendrake --bootstrap [--speed 300|1200|2400|4800]\n"
            "Try 'pendrake --help' for more information.\n");
}

// --bootstrap prints the caller's program for the speed's DLOAD delay.
TEST(CommandLineTest, BootstrapPrintsTheProgramForTheSpeedsDelay) {
  // Stands in for the real program text and echoes both arguments, so the output shows exactly
  // which rate and delay were handed over.
  const auto program = [](int delay, std::string_view baud) {
    return std::string(baud) + " " + std::to_string(delay) + "\n";
  };
  // Without --speed the rate is 1200 with delay 44, and --speed may stand before or after
  // --bootstrap.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--bootstrap"}, "1200 44\n"},
      {{"--bootstrap", "--speed", "300"}, "300 176\n"},
      {{"--speed=2400", "--bootstrap"}, "2400 19\n"},
      {{"--bootstrap", "--speed", "4800"}, "4800 7\n"},
  };
  for (const auto& [arguments, printed] : cases) {
    std::ostringstream out, err;
    const InformationRequest request = ReadInformationRequest(ProgramName::kPendrake, arguments);
    EXPECT_EQ(AnswerInformationRequest(ProgramName::kPendrake, request, out, err, program), 0);
    EXPECT_EQ(out.str(), printed);
    EXPECT_EQ(err.str(), "");
  }
}

// Sets COCO_COM1 to COCO_COM4 for one test and restores them after it.
class ComSettings {
 public:
  // Takes one device for each COM port, COM1 first, so the list needs kComPorts entries. An empty
  // string leaves that variable unset.
  explicit ComSettings(const std::vector<std::string>& devices) {
    for (int port = 1; port <= kComPorts; ++port) {
      const std::string name = Name(port);
      const char* old = getenv(name.c_str());
      // The old value is copied before setenv or unsetenv runs, since the pointer from getenv may
      // not outlast the change.
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
      const std::string& device = devices[port - 1];
      if (device.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), device.c_str(), 1);
      }
    }
  }
  ~ComSettings() {
    for (int port = 1; port <= kComPorts; ++port) {
      const auto& old = saved_[port - 1];
      // A variable that was not set before is removed again, not set to an empty string.
      if (old) {
        setenv(Name(port).c_str(), old->c_str(), 1);
      } else {
        unsetenv(Name(port).c_str());
      }
    }
  }

 private:
  static std::string Name(int port) { return "COCO_COM" + std::to_string(port); }
  // The old values in port order, COM1 at index 0; no value means that the variable was not set.
  std::vector<std::optional<std::string>> saved_;
};

TEST(CommandLineTest, PortListShowsEachDeviceWithItsComNumberAndWhatIsMissing) {
  testing::TempDir dir;
  // An empty ordinary file is enough to make a device path exist. The path ending in ttyUSB9 is
  // never created, which gives the "no such device" case.
  const std::string adapter = dir.Write("ttyUSB0", "").string();
  const std::string other = dir.Write("ttyUSB1", "").string();
  const std::string gone = (dir.path() / "ttyUSB9").string();
  // COM1 and COM3 share one adapter, COM2 names the missing path and COM4 is left unset.
  ComSettings settings({adapter, gone, adapter, ""});
  // Each entry holds a path, the target if the path is a link, and the COM numbers that use it.
  // The by-id link carries the same numbers as the adapter it points to.
  const std::vector<SerialPortEntry> ports = {
      {adapter, "", {1, 3}},
      {other, "", {}},
      {"/dev/serial/by-id/usb-FTDI-if00", adapter, {1, 3}},
  };
  const std::string text = PortListText(ports);
  EXPECT_THAT(text, HasSubstr("  " + adapter + "  "));
  EXPECT_THAT(text, HasSubstr("COM1, COM3\n"));
  EXPECT_THAT(text, HasSubstr("  " + other + " "));
  EXPECT_THAT(text, HasSubstr("/dev/serial/by-id/usb-FTDI-if00 -> " + adapter + "  COM1, COM3\n"));
  EXPECT_THAT(text, HasSubstr("  COM1  " + adapter + "  (COCO_COM1)\n"));
  EXPECT_THAT(text, HasSubstr("  COM2  " + gone + "  (COCO_COM2)  no such device\n"));
  // With no variable set, COM4 shows its default device, whose number is one lower than the
  // port's.
  EXPECT_THAT(text, HasSubstr("  COM4  /dev/ttyS3"));
  // The hint suggests the device that no COM port uses yet.
  EXPECT_THAT(text, HasSubstr("  COCO_COM1=" + other + " pendrake\n"));
}

TEST(CommandLineTest, PortListSaysSoWhenThereAreNoDevices) {
  const std::string text = PortListText({});
  EXPECT_THAT(text, HasSubstr("Serial devices:\n  none found\n"));
  // With no device to suggest, the hint falls back on /dev/ttyUSB0 as its example.
  EXPECT_THAT(text, HasSubstr("  COCO_COM1=/dev/ttyUSB0 pendrake\n"));
}

}  // namespace
}  // namespace coco
