// Bad luck of the machine, as a person sees it: the real pendrake in a real
// 80x25 terminal (tmux), the adapter pulled out, signals, a served directory
// that cannot be written, a dloaddir.bas that is a link or no file at all,
// and a second pendrake on the same port.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pendrake_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

using testing::Trimmed;

using testing::BytePattern;

using namespace std::chrono_literals;
using testing::TmuxSession;

constexpr char kDrivePromptEnd[] = "(Q to quit):";
constexpr char kInstructions[] = "at CoCo keyboard";

std::string ScreenText(const TmuxSession& session) {
  std::string text;
  for (const std::string& row : session.Screen()) text += Trimmed(row) + "\n";
  return text;
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> Contents(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), root).string()] = {
        std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

// A tmpfs mounted over a directory for the life of the object.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& where, const std::string& options) : where_(where) {
    mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) refusal_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }
  bool RemountReadOnly() const {
    return mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string refusal_;
};

// The base fixture's program, drive and line; pendrake is started inside a
// shell that records its process id and the terminal's settings.
class MachineFaultsTest : public testing::PendrakeTest {
 protected:
  std::filesystem::path pid_file() const { return drive_c_.path() / "pid"; }

  void Serve() {
    drive_c_.Write("coco/GAME.BIN", BytePattern(300));
    drive_c_.Write("coco/BIG.BIN", BytePattern(40000));
  }

  // pendrake in C:\COCO with COM1 on the pty; its process id goes to pid_file().
  std::unique_ptr<TmuxSession> Start(const std::string& pid_path) {
    // The terminal's settings before and after pendrake, to compare at the
    // end; the shell between ignores Ctrl-C as a login shell does.
    const std::string stty = "stty -g > " + testing::ShellQuote(pid_path);
    const std::string inner =
        "echo $$ > " + testing::ShellQuote(pid_path) + "; exec " + testing::ShellQuote(pendrake_);
    const std::string command =
        "sh -c " + testing::ShellQuote("trap true INT; " + stty + ".before; sh -c " +
                                       testing::ShellQuote(inner) + "; status=$?; " + stty +
                                       ".after; exit $status");
    auto session = std::make_unique<TmuxSession>(command, served().string(), Environment());
    EXPECT_TRUE(session->WaitForText(kDrivePromptEnd)) << "no drive prompt";
    return session;
  }
  std::unique_ptr<TmuxSession> Start() { return Start(pid_file().string()); }

  // Started and answered with Return four times: serving, or the handler.
  std::unique_ptr<TmuxSession> StartServing(const std::string& pid_path) {
    auto session = Start(pid_path);
    for (int answer = 0; answer < 4; ++answer) session->Press("Enter");
    return session;
  }
  std::unique_ptr<TmuxSession> StartServing() { return StartServing(pid_file().string()); }

  static pid_t PidFrom(const std::filesystem::path& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  // The terminal is as the shell had it before pendrake started.
  static bool TerminalRestored(const std::filesystem::path& pid_path) {
    const std::string before = FirstLine(pid_path.string() + ".before");
    return !before.empty() && FirstLine(pid_path.string() + ".after") == before;
  }
  static std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  }

  // The program has ended: the process is gone, not merely its screen.
  static bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

  // The device can be had again: open, locked, and not left exclusive.
  bool PortFree() const {
    const int fd = open(pty_.device_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int exclusive = 1;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0 &&
                      exclusive == 0;
    close(fd);
    return free;
  }

  cocosim::Result Dload(const std::string& name, cocosim::Options options = {}) {
    return cocosim::Dload(pty_.master(), name, options);
  }

  // A paced DLOAD that gives up within seconds once the host is gone.
  static cocosim::Options PacedShortLived() {
    cocosim::Options options;
    options.bits_per_second = cocosim::kCocoRate1200;
    options.byte_timeout = 500ms;
    options.tries = 2;
    return options;
  }
};

constexpr char kLineErrorStart[] = "Error  57  encountered at line ";

TEST_F(MachineFaultsTest, PulledAdapterWhileIdleEndsWithTheLineError) {
  Serve();
  auto session = StartServing();
  ASSERT_TRUE(session->WaitForText(kInstructions));
  pty_.CloseMaster();
  EXPECT_EQ(session->WaitForExit(), 1) << ScreenText(*session);
  EXPECT_TRUE(session->WaitForText(kLineErrorStart, 1s)) << ScreenText(*session);
  EXPECT_TRUE(ProcessGone(PidFrom(pid_file())));
  EXPECT_TRUE(TerminalRestored(pid_file()));
}

TEST_F(MachineFaultsTest, PulledAdapterDuringATransferEndsWithTheLineError) {
  Serve();
  auto session = StartServing();
  ASSERT_TRUE(session->WaitForText(kInstructions));
  // The CoCo takes three blocks and says nothing more: pendrake waits inside
  // the transfer when the cable goes.
  cocosim::Options options = PacedShortLived();
  options.silent_at_block = 3;
  const cocosim::Result result = Dload("BIG", options);
  ASSERT_EQ(result.outcome, cocosim::Outcome::kSilent);
  EXPECT_EQ(result.data, BytePattern(40000).substr(0, 3 * 128));
  ASSERT_TRUE(session->WaitForText("CoCo requested BIG"));
  pty_.CloseMaster();
  EXPECT_EQ(session->WaitForExit(), 1) << ScreenText(*session);
  EXPECT_TRUE(session->WaitForText(kLineErrorStart, 1s)) << ScreenText(*session);
  EXPECT_TRUE(ProcessGone(PidFrom(pid_file())));
  EXPECT_TRUE(TerminalRestored(pid_file()));
}

// Where the signal comes.
enum class When { kPrompt, kIdle, kTransfer };

TEST_F(MachineFaultsTest, SignalsEndWithTheirStatusTheLineClosedAndTheScreenKept) {
  Serve();
  struct Case {
    const char* what;
    int signal_number;
    When when;
  };
  for (const Case& c : std::vector<Case>{
           {"SIGTERM at the prompt", SIGTERM, When::kPrompt},
           {"SIGHUP at the prompt", SIGHUP, When::kPrompt},
           {"Ctrl-C at the prompt", SIGINT, When::kPrompt},
           {"SIGTERM idle", SIGTERM, When::kIdle},
           {"SIGHUP idle", SIGHUP, When::kIdle},
           {"Ctrl-C idle", SIGINT, When::kIdle},
           {"SIGTERM in a transfer", SIGTERM, When::kTransfer},
           {"SIGHUP in a transfer", SIGHUP, When::kTransfer},
           {"Ctrl-C in a transfer", SIGINT, When::kTransfer},
       }) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(pid_file());
    auto session = c.when == When::kPrompt ? Start() : StartServing();
    std::future<cocosim::Result> transfer;
    std::string expected_text = kDrivePromptEnd;
    if (c.when != When::kPrompt) {
      ASSERT_TRUE(session->WaitForText(kInstructions));
      expected_text = kInstructions;
    }
    if (c.when == When::kTransfer) {
      transfer = std::async(std::launch::async, [&] { return Dload("BIG", PacedShortLived()); });
      ASSERT_TRUE(session->WaitForText("bytes = 256", 10s)) << ScreenText(*session);
      expected_text = "CoCo requested BIG";
    }
    const pid_t pid = PidFrom(pid_file());
    ASSERT_GT(pid, 0);
    if (c.signal_number == SIGINT) {
      session->Press("C-c");
    } else {
      ASSERT_EQ(kill(pid, c.signal_number), 0);
    }
    EXPECT_EQ(session->WaitForExit(), 128 + c.signal_number) << ScreenText(*session);
    EXPECT_TRUE(session->WaitForText(expected_text, 1s)) << ScreenText(*session);
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_TRUE(TerminalRestored(pid_file()));
    EXPECT_TRUE(PortFree());
    if (transfer.valid()) {
      const cocosim::Result result = transfer.get();
      EXPECT_NE(result.outcome, cocosim::Outcome::kLoaded);
      EXPECT_GE(result.blocks, 2);
    }
  }
}

// The served directory cannot take dloaddir.bas: the error's message, the
// served files as they were, nothing added.
TEST_F(MachineFaultsTest, AServedDirectoryThatCannotBeWrittenEndsWithItsError) {
  const TmpfsMount read_only(served(), "size=64k");
  if (!read_only.mounted()) GTEST_SKIP() << "mount refused: " << read_only.refusal();
  Serve();
  ASSERT_TRUE(read_only.RemountReadOnly());
  const auto before = Contents(served());
  auto session = StartServing();
  EXPECT_EQ(session->WaitForExit(), 1) << ScreenText(*session);
  EXPECT_TRUE(session->WaitForText("Error  70  encountered at line ", 1s)) << ScreenText(*session);
  EXPECT_EQ(Contents(served()), before);
}

TEST_F(MachineFaultsTest, AFullDiskEndsWithItsErrorAndLosesNoFile) {
  const TmpfsMount small(served(), "size=16k");
  if (!small.mounted()) GTEST_SKIP() << "mount refused: " << small.refusal();
  drive_c_.Write("coco/GAME.BIN", BytePattern(300));
  drive_c_.Write("coco/dloaddir.bas", "1 CLS\r\n 11  ? \"GAME.BIN\",\r\n 12  ?\r\n");
  {
    std::ofstream filler(served() / "FILLER", std::ios::binary);
    const std::string page(4096, 'x');
    while (filler.write(page.data(), page.size()) && filler.flush()) {
    }
  }
  const auto before = Contents(served());
  auto session = StartServing();
  EXPECT_EQ(session->WaitForExit(), 1) << ScreenText(*session);
  EXPECT_TRUE(session->WaitForText("Error  61  encountered at line ", 1s)) << ScreenText(*session);
  EXPECT_TRUE(session->WaitForText("Cannot write dloaddir.bas in C:\\COCO: ", 1s))
      << ScreenText(*session);
  // The earlier dloaddir.bas is whole, and no part of the new one is left.
  EXPECT_EQ(Contents(served()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(served()), {}), 3);
}

// Something that is not a file stands where dloaddir.bas goes: the error,
// a line that says what is wrong, and the thing left as it was.
TEST_F(MachineFaultsTest, ADloaddirThatIsNoFileEndsWithItsError) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a directory",
       [&](const std::filesystem::path& where) {
         std::filesystem::create_directory(where);
         drive_c_.Write("coco/dloaddir.bas/KEEP", "kept");
       },
       "it is a directory, not a file."},
      {"a named pipe",
       [](const std::filesystem::path& where) { ASSERT_EQ(mkfifo(where.c_str(), 0600), 0); },
       "it is a named pipe, not a file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(served());
    std::filesystem::create_directory(served());
    Serve();
    c.make(served() / "dloaddir.bas");
    const auto before = Contents(served());
    const auto type = std::filesystem::symlink_status(served() / "dloaddir.bas").type();
    auto session = StartServing();
    EXPECT_EQ(session->WaitForExit(), 1) << ScreenText(*session);
    EXPECT_TRUE(session->WaitForText("Error  75  encountered at line ", 1s))
        << ScreenText(*session);
    EXPECT_TRUE(
        session->WaitForText(std::string("Cannot write dloaddir.bas in C:\\COCO: ") + c.reason, 1s))
        << ScreenText(*session);
    EXPECT_EQ(Contents(served()), before);
    EXPECT_EQ(std::filesystem::symlink_status(served() / "dloaddir.bas").type(), type);
  }
}

// A link named dloaddir.bas, of any kind and in any case, is replaced by
// the new program; the file it leads to, or would make, is never touched.
TEST_F(MachineFaultsTest, ALinkNamedDloaddirIsReplacedAndNothingOutsideIsWritten) {
  enum class Link { kSymbolic, kDangling, kHard };
  struct Case {
    const char* what;
    Link link;
    const char* name;
  };
  const std::filesystem::path outside = drive_c_.path() / "outside";
  for (const Case& c : std::vector<Case>{{"symbolic link", Link::kSymbolic, "dloaddir.bas"},
                                         {"upper-case link", Link::kSymbolic, "DLOADDIR.BAS"},
                                         {"dangling link", Link::kDangling, "dloaddir.bas"},
                                         {"hard link", Link::kHard, "dloaddir.bas"}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(served());
    std::filesystem::remove_all(outside);
    std::filesystem::create_directory(served());
    drive_c_.Write("coco/GAME.BIN", BytePattern(300));
    drive_c_.Write("outside/precious.txt", "someone else's file");
    const std::filesystem::path link = served() / c.name;
    if (c.link == Link::kSymbolic) std::filesystem::create_symlink(outside / "precious.txt", link);
    if (c.link == Link::kDangling) std::filesystem::create_symlink(outside / "made.bas", link);
    if (c.link == Link::kHard) std::filesystem::create_hard_link(outside / "precious.txt", link);
    auto session = StartServing();
    ASSERT_TRUE(session->WaitForText(kInstructions)) << ScreenText(*session);
    session->Press("M-e");
    EXPECT_EQ(session->WaitForExit(), 0) << ScreenText(*session);
    EXPECT_EQ(Contents(outside),
              (std::map<std::string, std::string>{{"precious.txt", "someone else's file"}}));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
    EXPECT_EQ(Contents(served()).at(c.name).substr(0, 7), "1 CLS\r\n");
  }
}

TEST_F(MachineFaultsTest, ASecondPendrakeOnThePortGetsErrorFiftyFiveAndTheFirstServesOn) {
  Serve();
  auto first = StartServing();
  ASSERT_TRUE(first->WaitForText(kInstructions));
  const std::string second_pid = (drive_c_.path() / "second.pid").string();
  auto second = StartServing(second_pid);
  EXPECT_EQ(second->WaitForExit(), 1) << ScreenText(*second);
  EXPECT_TRUE(second->WaitForText("Error  55  encountered at line ", 1s)) << ScreenText(*second);
  EXPECT_TRUE(second->WaitForText(
      "Another program holds com port 1 (" + pty_.device_path() + "); end it and re-start program.",
      1s))
      << ScreenText(*second);
  EXPECT_TRUE(ProcessGone(PidFrom(second_pid)));

  const cocosim::Result result = Dload("GAME");
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, BytePattern(300));
  EXPECT_TRUE(first->WaitForText("Send successfully completed"));
  EXPECT_EQ(first->WaitForExit(300ms), std::nullopt);
}

}  // namespace
}  // namespace coco
