// The information options: which arguments are options, and what they print.
#include "services/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "tests/support/temp_dir.h"

namespace coco {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct RequestCase {
  ProgramName program;
  std::vector<std::string> arguments;
  InformationOption expected;
};

TEST(CommandLineTest, OnlyTheProgramsOwnOptionsAreRead) {
  const ProgramName p = ProgramName::kPendrake;
  const ProgramName q = ProgramName::kQuillmarsh;
  const std::vector<RequestCase> cases = {
      {p, {}, InformationOption::kNone},
      {p, {"--help"}, InformationOption::kHelp},
      {p, {"--version"}, InformationOption::kVersion},
      {p, {"--list-ports"}, InformationOption::kListPorts},
      {p, {"--version", "--help"}, InformationOption::kVersion},
      {p, {"--verbose"}, InformationOption::kUsageError},
      {p, {"-h"}, InformationOption::kUsageError},
      {p, {"/dev/ttyUSB0"}, InformationOption::kUsageError},
      {p, {"--help", "extra"}, InformationOption::kUsageError},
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
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    EXPECT_EQ(ReadInformationRequest(c.program, c.arguments).option, c.expected)
        << (c.program == p ? "pendrake" : "quillmarsh") << shown;
  }
}

TEST(CommandLineTest, HelpNamesTheSettingsAndTheExitStatuses) {
  for (ProgramName program : {ProgramName::kPendrake, ProgramName::kQuillmarsh}) {
    std::ostringstream out, err;
    EXPECT_EQ(AnswerInformationRequest(program, {InformationOption::kHelp, {}}, out, err), 0);
    EXPECT_THAT(out.str(), HasSubstr("Usage: "));
    EXPECT_THAT(out.str(), HasSubstr("COCO_DRIVE_A to COCO_DRIVE_Z"));
    EXPECT_THAT(out.str(), HasSubstr("Exit status: 0"));
    EXPECT_EQ(err.str(), "");
  }
  const std::string pendrake(HelpText(ProgramName::kPendrake));
  EXPECT_THAT(pendrake, HasSubstr("COCO_COM1 to COCO_COM4"));
  EXPECT_THAT(pendrake, HasSubstr("--list-ports"));
  EXPECT_THAT(std::string(HelpText(ProgramName::kQuillmarsh)), Not(HasSubstr("--list-ports")));
}

TEST(CommandLineTest, HelpFitsAnEightyColumnTerminal) {
  for (ProgramName program : {ProgramName::kPendrake, ProgramName::kQuillmarsh}) {
    std::istringstream help{std::string(HelpText(program))};
    std::string line;
    while (std::getline(help, line)) EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST(CommandLineTest, VersionIsOneLineWithTheProgramName) {
  EXPECT_EQ(VersionText(ProgramName::kPendrake), "pendrake " COCO_VERSION "\n");
  EXPECT_EQ(VersionText(ProgramName::kQuillmarsh), "quillmarsh " COCO_VERSION "\n");
}

TEST(CommandLineTest, UsageErrorGoesToStandardErrorWithStatusOne) {
  struct Case {
    std::string argument;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"--verbose", "pendrake: unknown option '--verbose'\n"},
           {"COM1", "pendrake: unexpected argument 'COM1': it asks for the directory, port"}}) {
    std::ostringstream out, err;
    const InformationRequest request{InformationOption::kUsageError, c.argument};
    EXPECT_EQ(AnswerInformationRequest(ProgramName::kPendrake, request, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    EXPECT_THAT(err.str(), HasSubstr("Try 'pendrake --help'"));
  }
}

// Sets COCO_COM1 to COCO_COM4 for one test and restores them after it.
class ComSettings {
 public:
  explicit ComSettings(const std::vector<std::string>& devices) {
    for (int port = 1; port <= kComPorts; ++port) {
      const std::string name = Name(port);
      const char* old = getenv(name.c_str());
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
      if (old) {
        setenv(Name(port).c_str(), old->c_str(), 1);
      } else {
        unsetenv(Name(port).c_str());
      }
    }
  }

 private:
  static std::string Name(int port) { return "COCO_COM" + std::to_string(port); }
  std::vector<std::optional<std::string>> saved_;
};

TEST(CommandLineTest, PortListShowsEachDeviceWithItsComNumberAndWhatIsMissing) {
  testing::TempDir dir;
  const std::string adapter = dir.Write("ttyUSB0", "").string();
  const std::string other = dir.Write("ttyUSB1", "").string();
  const std::string gone = (dir.path() / "ttyUSB9").string();
  ComSettings settings({adapter, gone, adapter, ""});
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
  EXPECT_THAT(text, HasSubstr("  COM4  /dev/ttyS3"));
  // The hint suggests the device that no COM port uses yet.
  EXPECT_THAT(text, HasSubstr("  COCO_COM1=" + other + " pendrake\n"));
}

TEST(CommandLineTest, PortListSaysSoWhenThereAreNoDevices) {
  const std::string text = PortListText({});
  EXPECT_THAT(text, HasSubstr("Serial devices:\n  none found\n"));
  EXPECT_THAT(text, HasSubstr("  COCO_COM1=/dev/ttyUSB0 pendrake\n"));
}

}  // namespace
}  // namespace coco
