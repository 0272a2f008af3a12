// pendrake --log as a service manager runs it: no terminal, standard input
// /dev/null, the log into a file; a temporary directory as drive C:, a pty
// as the serial line and the CoCo played by cocosim.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/event_log.h"
#include "tests/downloader/hostile_saves.h"
#include "tests/support/byte_fault.h"
#include "tests/support/child_process.h"
#include "tests/support/companion_coco.h"
#include "tests/support/pendrake_test.h"
#include "tests/support/served_images.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wav_writer.h"
#include "tools/cocosim/program_options.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

using namespace std::chrono_literals;
using testing::ByteFault;
using testing::BytePattern;
using testing::ChildProcess;
using testing::CompanionCoco;
using ::testing::HasSubstr;
using testing::HostileCommand;
using testing::HostileSave;
using testing::ImageOf;
using testing::kHostileCommands;
using testing::kHostileSaves;
using testing::SpeakHostileCommand;
using testing::SpeakHostileSave;
using testing::TempDir;

// A log line: the local time in ISO 8601 with milliseconds and offset, then
// the event and its fields.
const std::regex kLogLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d ([a-z]+)( .*)?$)");

// True when the port can be taken for exclusive use.
bool PortLockable(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return locked;
}

// A named pipe whose reader has stopped reading: full before pendrake
// opens it as its standard output.
class StalledLog {
 public:
  explicit StalledLog(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    while (write(writer, "\n", 1) == 1) {
    }
    close(writer);
  }
  ~StalledLog() { close(reader_); }
  // The reader is back: the lines it reads, without the filling and the
  // note to root (which depends on who runs the tests), until one holds
  // `last` (or nothing comes for five seconds).
  std::vector<std::string> ReadUntil(const std::string& last) {
    std::vector<std::string> lines;
    for (;;) {
      pollfd polled{reader_, POLLIN, 0};
      if (poll(&polled, 1, 5000) != 1) return lines;
      char bytes[4096];
      const ssize_t got = read(reader_, bytes, sizeof bytes);
      if (got <= 0) return lines;
      pending_.append(bytes, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.empty()) continue;
        // The event and its fields, without the timestamp.
        std::string event = line.substr(line.find(' ') + 1);
        if (event.starts_with("note ")) continue;
        lines.push_back(std::move(event));
        if (line.find(last) != std::string::npos) return lines;
      }
    }
  }

 private:
  int reader_ = -1;
  std::string pending_;
};

class UnattendedTest : public testing::PendrakeTest {
 protected:
  void SetUp() override {
    PendrakeTest::SetUp();
    Write("GAME.BIN", BytePattern(300));
  }

  // pendrake --log `arguments`, started in C:\ with COM1 on the pty.
  void Start(const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv = {pendrake_, "--log"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    program_ = std::make_unique<ChildProcess>(argv, drive_c_.path().string(), Environment(extra),
                                              Output("log"), Output("errors"));
  }

  std::string Output(const std::string& name) const { return (files_.path() / name).string(); }

  // pendrake --log logging into `log`, started in C:\ with COM1 on the pty;
  // true once it holds the port.
  bool StartLoggingInto(const std::string& log) {
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{pendrake_, "--log", "coco"},
                                              drive_c_.path().string(), Environment(), log,
                                              Output("errors"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (PortLockable(pty_.device_path())) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // `count` name packets broken off by the abort byte at once, one log line
  // each; their echoes taken.
  void SendAbortedNames(int count) {
    constexpr int kChunk = 100;
    for (int sent = 0; sent < count; sent += kChunk) {
      const int pairs = std::min(kChunk, count - sent);
      std::string bytes;
      for (int i = 0; i < pairs; ++i) bytes += "\x8A\xBC";
      ASSERT_EQ(write(pty_.master(), bytes.data(), bytes.size()),
                static_cast<ssize_t>(bytes.size()));
      for (int echoed = 0; echoed < pairs;) {
        pollfd polled{pty_.master(), POLLIN, 0};
        ASSERT_EQ(poll(&polled, 1, 5000), 1) << "echoes " << sent + echoed;
        char echoes[256];
        const ssize_t got = read(pty_.master(), echoes, sizeof echoes);
        ASSERT_GT(got, 0);
        echoed += static_cast<int>(got);
      }
    }
  }

  std::vector<std::string> LogLines() const {
    std::istringstream log(files_.Read("log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  // The lines without their timestamps; the note to root, which depends
  // on who runs the tests, only where asked for (its own test checks it).
  std::vector<std::string> Events(bool with_note = false) const {
    std::vector<std::string> events;
    for (const std::string& line : LogLines()) {
      EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
      std::string event = line.substr(line.find(' ') + 1);
      if (with_note || !event.starts_with("note ")) events.push_back(std::move(event));
    }
    return events;
  }

  // The events of one kind ("save", "request"), in the order logged.
  std::vector<std::string> EventsOf(const std::string& kind) const {
    std::vector<std::string> events;
    for (std::string& event : Events())
      if (event.starts_with(kind + " ")) events.push_back(std::move(event));
    return events;
  }

  // Waits until `count` lines of the log start with `event`.
  bool WaitForEvents(const std::string& event, std::size_t count = 1,
                     std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::size_t seen = 0;
      for (const std::string& e : Events(true)) seen += e.starts_with(event) ? 1 : 0;
      if (seen >= count) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  TempDir files_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(UnattendedTest, LogsEachRequestAndTransferAndEndsCleanlyOnSigterm) {
  Start({"coco"});
  ASSERT_TRUE(WaitForEvents("ready"));
  EXPECT_FALSE(PortLockable(pty_.device_path())) << "pendrake holds the port while it serves";

  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", {}).outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(cocosim::Dload(pty_.master(), "NOPE", {}).outcome, cocosim::Outcome::kNotFound);
  cocosim::Options damaged;
  damaged.faults = {
      ByteFault(cocosim::FaultKind::kCorrupt, cocosim::Direction::kSent,
                cocosim::SentBlockNumberByte(1, 2)),
      ByteFault(cocosim::FaultKind::kCorrupt, cocosim::Direction::kReceived,
                cocosim::ReceivedBlockByte(1, 60)),
  };
  const cocosim::Result result = cocosim::Dload(pty_.master(), "GAME", damaged);
  EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(result.data, BytePattern(300));
  ASSERT_TRUE(WaitForEvents("transfer", 2));

  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(), 0);
  EXPECT_TRUE(PortLockable(pty_.device_path())) << "the line was closed";
  EXPECT_EQ(files_.Read("errors"), "");

  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 8u) << files_.Read("log");
  EXPECT_EQ(events[0], "start version=" COCO_VERSION " port=1 device=" + pty_.device_path() +
                           " speed=1200 directory=C:COCO files=2");
  EXPECT_EQ(events[1], "ready");
  EXPECT_EQ(events[2], "request name=GAME found=yes type=ml format=binary bytes=300");
  EXPECT_THAT(events[3], ::testing::MatchesRegex("transfer name=GAME end=completed blocks=3 "
                                                 "bytes=300 seconds=[0-9]+\\.[0-9] repeats=0 "
                                                 "naks=0"));
  EXPECT_EQ(events[4], "request name=NOPE found=no reason=not-found");
  EXPECT_EQ(events[5], "request name=GAME found=yes type=ml format=binary bytes=300");
  // The damaged block number got a NAK, the damaged block the same packet
  // again.
  EXPECT_THAT(events[6], HasSubstr("end=completed blocks=3 bytes=300 "));
  EXPECT_THAT(events[6], HasSubstr(" repeats=1 naks=1"));
  EXPECT_EQ(events[7], "end status=0 signal=SIGTERM");
}

// Root reaches whatever a link leads to, and pendrake serves links: as root
// it says so once, with the way to run it as a service; as anyone else it
// says nothing.
TEST_F(UnattendedTest, RootIsToldOnceThatLinksAreServedAndOthersAreNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, and a user to become";
  const std::string note =
      "note text=\"running as root: links that lead out of the served directory are served; "
      "run the service as the files' owner with the systemd unit's User=\"";
  Start({"coco"});
  ASSERT_TRUE(WaitForEvents("ready"));
  ASSERT_TRUE(WaitForEvents("note"));
  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", {}).outcome, cocosim::Outcome::kLoaded);
  ASSERT_TRUE(WaitForEvents("transfer"));
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(), 0);
  std::vector<std::string> events = Events(true);
  ASSERT_GE(events.size(), 3u) << files_.Read("log");
  EXPECT_EQ(events[1], "ready");
  EXPECT_EQ(events[2], note);
  EXPECT_EQ(std::count(events.begin(), events.end(), note), 1);

  // The same run as nobody: the files and the port opened to that user.
  std::filesystem::permissions(drive_c_.path(), std::filesystem::perms::all);
  std::filesystem::permissions(served(), std::filesystem::perms::all);
  std::filesystem::remove(served() / "dloaddir.bas");
  ASSERT_EQ(::chmod(pty_.device_path().c_str(), 0666), 0);
  std::filesystem::remove(Output("log"));  // no line of the first run is waited for
  std::vector<std::string> argv = {
      "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
      pendrake_,          "--log",         "coco"};
  program_ = std::make_unique<ChildProcess>(argv, drive_c_.path().string(), Environment(),
                                            Output("log"), Output("errors"));
  ASSERT_TRUE(WaitForEvents("ready")) << files_.Read("errors");
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(), 0);
  for (const std::string& event : Events(true)) EXPECT_FALSE(event.starts_with("note ")) << event;
}

TEST_F(UnattendedTest, AbortsAndDamagedNamesHaveTheirLines) {
  Start({"--speed", "300", "/coco"});
  ASSERT_TRUE(WaitForEvents("ready"));
  cocosim::Options abort_name;
  abort_name.abort_in_name = 3;
  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", abort_name).outcome, cocosim::Outcome::kAborted);
  cocosim::Options abort_block;
  abort_block.abort_at_block = 1;
  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", abort_block).outcome, cocosim::Outcome::kAborted);
  cocosim::Options bad_name;
  bad_name.faults = {
      ByteFault(cocosim::FaultKind::kCorrupt, cocosim::Direction::kSent, cocosim::SentNameByte(8))};
  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", bad_name).outcome, cocosim::Outcome::kLoaded);
  ASSERT_TRUE(WaitForEvents("transfer", 2));
  program_->Signal(SIGINT);
  EXPECT_EQ(program_->WaitForExit(), 0);

  const std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_THAT(events[0], HasSubstr(" speed=300 directory=C:/COCO "));
  const std::vector<std::string> expected_starts = {
      "abort during=name",
      "request name=GAME found=yes",
      "transfer name=GAME end=abort blocks=1 bytes=128 ",
      "nak during=name",
      "request name=GAME found=yes",
      "transfer name=GAME end=completed blocks=3 bytes=300 ",
      "end status=0 signal=SIGINT",
  };
  ASSERT_EQ(events.size(), 2 + expected_starts.size()) << files_.Read("log");
  for (std::size_t i = 0; i < expected_starts.size(); ++i) {
    EXPECT_TRUE(events[2 + i].starts_with(expected_starts[i])) << events[2 + i];
  }
}

// The handshake lines come up only later (a cable connected after the
// start): the open is tried again every 5 seconds, one line each time.
TEST_F(UnattendedTest, ErrorTwentyFourIsRetriedUntilTheLinesRise) {
  const std::string lines = (files_.path() / "lines").string();
  Start({"coco"}, {{"COCO_MODEM_LINES", "file:" + lines}});
  ASSERT_TRUE(WaitForEvents("error number=24", 2, 20s)) << files_.Read("log");
  files_.Write("lines", "CTS DSR");
  ASSERT_TRUE(WaitForEvents("ready", 1, 15s)) << files_.Read("log");
  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", {}).outcome, cocosim::Outcome::kLoaded);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(), 0);

  const std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[1],
            "error number=24 message=\"Timeout error opening com port 1.\" hint=\"No CTS/DSR "
            "wires in the cable? Start pendrake with COCO_MODEM_LINES=ignore.\" detail=\"" +
                pty_.device_path() + ": not asserted: CTS DSR\" location=1130 line=0 retry=5.0");
  EXPECT_EQ(events[2], events[1]);
  EXPECT_EQ(files_.Read("errors"), "");
}

// systemctl stop while it waits for the lines: a clean end at once.
TEST_F(UnattendedTest, SigtermWhileARetryWaitsEndsCleanly) {
  Start({"coco"}, {{"COCO_MODEM_LINES", "file:" + (files_.path() / "no-lines").string()}});
  ASSERT_TRUE(WaitForEvents("error number=24", 1, 10s));
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(2s), 0);
  EXPECT_EQ(Events().back(), "end status=0 signal=SIGTERM");
  EXPECT_TRUE(PortLockable(pty_.device_path()));
}

// Errors that end the program: the message on standard error, status 1,
// and the log says why.
TEST_F(UnattendedTest, ErrorsThatEndTheRunGoToStandardErrorWithStatusOne) {
  std::filesystem::create_directory(drive_c_.path() / "empty");
  // Named as images by their extensions, but no images.
  drive_c_.Write("notes.cas", "NOT A TAPE\r");
  drive_c_.Write("hiss.wav", testing::RecordingOf(""));
  const auto unreadable = [](const std::string& image, const std::string& why) {
    return "pendrake: The disk in drive C: is unreadable.\n"
           "pendrake: Check the disk in drive C: and re-start program.\n"
           "pendrake: The image " +
           image + " cannot be read: " + why + ".\n";
  };
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string errors;
    std::string error_event;
  };
  const std::vector<Case> cases = {
      {{"coco"},
       {{"COCO_COM1", (drive_c_.path() / "no-such-device").string()}},
       "pendrake: Your computer does not have a com port 1.\n"
       "pendrake: Re-start program and use a valid com port number.\n",
       "error number=68 "},
      {{"nothere"},
       {},
       "pendrake: Error  76  encountered at line  0  address  1050\n",
       "error number=76 "},
      {{"empty"}, {}, "pendrake: No files found in current directory\n", "stop "},
      {{"notes.cas"},
       {},
       unreadable("notes.cas", "no cassette tape: no leader and sync byte in it"),
       "error number=72 "},
      {{"HISS.WAV"},
       {},
       unreadable("hiss.wav", "no leader found in the recording"),
       "error number=72 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    Start(c.arguments, c.environment);
    EXPECT_EQ(program_->WaitForExit(), 1);
    EXPECT_EQ(files_.Read("errors"), c.errors);
    const std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_THAT(events, ::testing::Contains(::testing::StartsWith(c.error_event)));
    EXPECT_THAT(events, ::testing::Contains(::testing::StartsWith("stop reason=")));
    EXPECT_EQ(events.back(), "end status=1");
  }
}

// A log that cannot be written ends the run: nobody would see it stop.
TEST_F(UnattendedTest, AFullStandardOutputEndsTheRunWithStatusOne) {
  std::map<std::string, std::string> environment = {{"COCO_DRIVE_C", drive_c_.path().string()},
                                                    {"COCO_COM1", pty_.device_path()}};
  ChildProcess program({pendrake_, "--log", "coco"}, drive_c_.path().string(), environment,
                       "/dev/full", Output("errors"));
  EXPECT_EQ(program.WaitForExit(), 1);
  EXPECT_THAT(files_.Read("errors"), HasSubstr("57"));
  EXPECT_TRUE(PortLockable(pty_.device_path()));
}

// A directory argument that names a tape image: its members' requests and
// transfers log as a host file's do, refused ones with the reason, and the
// image is neither written nor has anything written beside it.
TEST_F(UnattendedTest, RequestsOfImageMembersLogLikeAnyOther) {
  testing::CassetteImageWriter scores;
  scores.File({"SCORES", 1, false, "\x01\x02\x03"});
  const std::string tape = testing::GamesTape() + scores.Bytes();
  drive_c_.Write("coco/TAPES.CAS", tape);
  Start({"coco/tapes.cas"});
  ASSERT_TRUE(WaitForEvents("ready"));
  EXPECT_EQ(cocosim::Dload(pty_.master(), "SHOOT", {}).outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(cocosim::Dload(pty_.master(), "BROKEN", {}).outcome, cocosim::Outcome::kNotFound);
  EXPECT_EQ(cocosim::Dload(pty_.master(), "SCORES", {}).outcome, cocosim::Outcome::kNotFound);
  ASSERT_TRUE(WaitForEvents("request", 3));
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(), 0);
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 7u) << files_.Read("log");
  EXPECT_THAT(events[0], HasSubstr(" directory=C:COCO/TAPES.CAS files=7"));
  const std::size_t shoot_bytes = 600 + 10;  // the segment and the end record
  EXPECT_EQ(events[2], "request name=SHOOT found=yes type=ml format=binary bytes=" +
                           std::to_string(shoot_bytes));
  EXPECT_THAT(events[3], HasSubstr("transfer name=SHOOT end=completed blocks=5 bytes=" +
                                   std::to_string(shoot_bytes) + " "));
  EXPECT_EQ(events[4], "request name=BROKEN found=no reason=damaged");
  EXPECT_EQ(events[5], "request name=SCORES found=no reason=data");
  EXPECT_EQ(drive_c_.Read("coco/TAPES.CAS"), tape);
  EXPECT_FALSE(std::filesystem::exists(drive_c_.path() / "coco/dloaddir.bas"));
}

// A drive letter as DIRECTORY serves that drive, here a tape image; a drive
// that is not set is refused before anything runs.
TEST_F(UnattendedTest, ADriveLetterAsTheDirectoryServesThatDrive) {
  Write("TAPES.CAS", testing::GamesTape());
  Start({"A:"}, {{"COCO_DRIVE_A", "coco/TAPES.CAS"}});
  ASSERT_TRUE(WaitForEvents("ready"));
  EXPECT_EQ(cocosim::Dload(pty_.master(), "SHOOT", {}).outcome, cocosim::Outcome::kLoaded);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(), 0);
  const std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 3u) << files_.Read("log");
  EXPECT_THAT(events[0], HasSubstr(" directory=A:\\ files=6"));
  EXPECT_THAT(events[2], ::testing::StartsWith("request name=SHOOT found=yes "));
  EXPECT_FALSE(std::filesystem::exists(drive_c_.path() / "dloaddir.bas"));

  Start({"b:\\GAMES"});
  EXPECT_EQ(program_->WaitForExit(), 2);
  EXPECT_THAT(files_.Read("errors"),
              HasSubstr("pendrake: drive B: is not set: set COCO_DRIVE_B to its directory"));
  EXPECT_EQ(files_.Read("log"), "");
}

// dloaddir.bas can no longer be written while serving (here a directory
// took its place): a file saved later is served, DLOADDIR lists it from
// memory, and the log says once why.
TEST_F(UnattendedTest, FilesSavedLaterAreServedWhileDloaddirCannotBeWritten) {
  Start({"coco"});
  ASSERT_TRUE(WaitForEvents("ready"));
  std::filesystem::remove(served() / "dloaddir.bas");
  std::filesystem::create_directory(served() / "dloaddir.bas");
  Write("NEW.BIN", BytePattern(200));
  const cocosim::Result game = cocosim::Dload(pty_.master(), "NEW", {});
  EXPECT_EQ(game.outcome, cocosim::Outcome::kLoaded);
  EXPECT_EQ(game.data, BytePattern(200));
  const cocosim::Result listing = cocosim::Dload(pty_.master(), "DLOADDIR", {});
  EXPECT_EQ(listing.outcome, cocosim::Outcome::kLoaded);
  EXPECT_THAT(listing.data, HasSubstr("\"NEW.BIN\""));
  ASSERT_TRUE(WaitForEvents("transfer", 2));
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(), 0);
  const std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 3u) << files_.Read("log");
  EXPECT_THAT(events[2], ::testing::StartsWith("dloaddir written=no served=memory number=75 "
                                               "detail=\"cannot"));
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.starts_with("dloaddir "); }),
            1);
}

// A log reader that stopped reading (a pipe nobody drains, a terminal under
// Ctrl-S) never stops the service: the CoCo is served, and the lines come
// out in order once the reader is back.
TEST_F(UnattendedTest, AStalledLogReaderNeverHoldsUpServing) {
  StalledLog log(Output("log"));
  ASSERT_TRUE(StartLoggingInto(Output("log"))) << "the port was never opened";
  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", {}).outcome, cocosim::Outcome::kLoaded);
  const std::vector<std::string> lines = log.ReadUntil("transfer name=GAME");
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], ::testing::StartsWith("start "));
  EXPECT_EQ(lines[1], "ready");
  EXPECT_EQ(lines[2], "request name=GAME found=yes type=ml format=binary bytes=300");
  EXPECT_THAT(lines[3], ::testing::StartsWith("transfer name=GAME end=completed "));
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(2s), 0);
  EXPECT_EQ(log.ReadUntil("end "), std::vector<std::string>{"end status=0 signal=SIGTERM"});
}

// SIGTERM while the log is stalled ends the run at once: status 0 and the
// port closed, whatever the log holds.
TEST_F(UnattendedTest, SigtermEndsTheRunAtOnceWhileTheLogIsStalled) {
  StalledLog log(Output("log"));
  ASSERT_TRUE(StartLoggingInto(Output("log"))) << "the port was never opened";
  EXPECT_EQ(cocosim::Dload(pty_.master(), "GAME", {}).outcome, cocosim::Outcome::kLoaded);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(2s), 0);
  EXPECT_TRUE(PortLockable(pty_.device_path())) << "the line was closed";
}

// More lines than the log holds back while its reader is away: the ones
// that did not fit are counted, and the count comes once the reader is back.
TEST_F(UnattendedTest, LinesAStalledReaderMissedAreCounted) {
  StalledLog log(Output("log"));
  ASSERT_TRUE(StartLoggingInto(Output("log"))) << "the port was never opened";
  const int aborted = static_cast<int>(kQueuedLogLines) + 100;
  SendAbortedNames(aborted);
  // Answered after all of them, and only once its own line was made.
  EXPECT_EQ(cocosim::Dload(pty_.master(), "NOPE", {}).outcome, cocosim::Outcome::kNotFound);
  std::vector<std::string> lines = log.ReadUntil("dropped lines=");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("start "));
  EXPECT_EQ(lines[1], "ready");
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i], "abort during=name") << i;
  // NOPE's line may come only after the count: the rest up to the end.
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitForExit(2s), 0);
  const std::vector<std::string> rest = log.ReadUntil("end ");
  lines.insert(lines.end(), rest.begin(), rest.end());
  EXPECT_EQ(lines.back(), "end status=0 signal=SIGTERM");
  // start, ready, the aborts, NOPE's request, the end: each line was
  // written or counted.
  std::size_t written = 0;
  std::size_t dropped = 0;
  for (const std::string& line : lines) {
    std::smatch count;
    if (std::regex_match(line, count, std::regex("dropped lines=([0-9]+)"))) {
      dropped += std::stoul(count[1]);
    } else {
      ++written;
    }
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(written + dropped, static_cast<std::size_t>(aborted) + 4);
}

// The companion's commands log as DLOAD's do, with via=companion; a save
// logs the file it wrote.
TEST_F(UnattendedTest, CompanionCommandsLogWithViaCompanion) {
  Write("CODE.BIN", std::string("\x00\x00\x04\x30\x00"
                                "ABCD"
                                "\xFF\x00\x00\x30\x00",
                                14));
  Start({"--speed", "4800", "coco"});
  ASSERT_TRUE(WaitForEvents("ready"));
  CompanionCoco coco(pty_.master());
  ASSERT_TRUE(coco.Command('L', "NOPE"));
  EXPECT_EQ(coco.Message(0).text, "NOT FOUND");
  coco.Frame('E', 0);
  ASSERT_TRUE(coco.Save("EMPTY", 2));
  ASSERT_EQ(coco.Message(0).does, 0x80);
  ASSERT_TRUE(coco.Put(1, std::string(2, '\0')));
  EXPECT_EQ(coco.Message(0xFFFF).text, "SAVED AS EMPTY.BAS");
  coco.Frame('E', 0);
  ASSERT_TRUE(coco.Command('L', "CODE"));
  // Stored: the exec address at EXEC's; one segment of 4 bytes at $3000.
  EXPECT_EQ(coco.Message(0).block.substr(0, 10),
            std::string("\x01\x01\x00\x9D\x30\x00\x30\x00\x00\x04", 10));
  ASSERT_TRUE(coco.Frame('G', 1));
  EXPECT_EQ(coco.Answer(1, 4), "ABCD");
  coco.Frame('E', 0);
  ASSERT_TRUE(WaitForEvents("transfer")) << files_.Read("log");
  std::vector<std::string> companion;
  for (const std::string& event : Events())
    if (event.find("via=companion") != std::string::npos) companion.push_back(event);
  ASSERT_EQ(companion.size(), 4u) << files_.Read("log");
  EXPECT_EQ(companion[0],
            "request name=NOPE via=companion found=no reason=not-found detail=\"NOT FOUND\"");
  EXPECT_THAT(companion[1], ::testing::MatchesRegex("save name=EMPTY via=companion file=EMPTY.BAS "
                                                    "bytes=2 seconds=[0-9]+\\.[0-9]"));
  EXPECT_EQ(companion[2],
            "request name=CODE via=companion found=yes type=ml format=binary bytes=4");
  EXPECT_THAT(companion[3],
              ::testing::MatchesRegex("transfer name=CODE via=companion end=completed blocks=1 "
                                      "bytes=4 seconds=[0-9]+\\.[0-9] repeats=0 naks=0"));
  EXPECT_EQ(drive_c_.Read("coco/EMPTY.BAS"), std::string("\xFF\x00\x02\x00\x00", 5));
}

// Every save logs what became of it: the file written and the one kept, or
// why nothing was written, in the words the screen shows.
TEST_F(UnattendedTest, CompanionSavesLogTheFileKeptOrWhyNothingWasWritten) {
  Write("KEPT.BAS", std::string("\xFF\x00\x02\x00\x00", 5));
  Start({"--speed", "4800", "coco"});
  ASSERT_TRUE(WaitForEvents("ready"));
  CompanionCoco coco(pty_.master());
  for (const HostileSave& save : kHostileSaves) {
    SCOPED_TRACE(save.label);
    SpeakHostileSave(coco, save);
  }
  ASSERT_TRUE(coco.Save("KEPT", 8));
  ASSERT_EQ(coco.Message(0).does, 0x80);
  ASSERT_TRUE(coco.Put(1, ImageOf(8)));
  EXPECT_EQ(coco.Message(0xFFFF).text, "SAVED AS KEPT.BAS");
  coco.Frame('E', 0);
  ASSERT_TRUE(WaitForEvents("save", kHostileSaves.size() + 1)) << files_.Read("log");
  const std::vector<std::string> saves = EventsOf("save");
  for (std::size_t i = 0; i < kHostileSaves.size(); ++i) {
    SCOPED_TRACE(kHostileSaves[i].label);
    EXPECT_NE(saves[i].find(" via=companion written=no reason=" + kHostileSaves[i].reason + " "),
              std::string::npos)
        << saves[i];
    EXPECT_NE(saves[i].find(" detail=\"" + kHostileSaves[i].screen + "\""), std::string::npos)
        << saves[i];
  }
  EXPECT_THAT(saves.back(), ::testing::MatchesRegex(
                                "save name=KEPT via=companion file=KEPT.BAS bytes=8 "
                                "kept=.pendrake-kept/KEPT.BAS.[0-9]{8}-[0-9]{6} seconds=[0-9.]+"));
}

// A command refused at once logs as a load refused, with the reason and
// the CoCo's message.
TEST_F(UnattendedTest, CompanionCommandsRefusedAtOnceLogWhy) {
  Write("KEPT.BAS", std::string("\xFF\x00\x02\x00\x00", 5));
  Start({"--speed", "4800", "coco"});
  ASSERT_TRUE(WaitForEvents("ready"));
  CompanionCoco coco(pty_.master());
  for (const HostileCommand& command : kHostileCommands) {
    SCOPED_TRACE(command.label);
    SpeakHostileCommand(coco, command);
  }
  ASSERT_TRUE(WaitForEvents("request", kHostileCommands.size())) << files_.Read("log");
  const std::vector<std::string> requests = EventsOf("request");
  for (std::size_t i = 0; i < kHostileCommands.size(); ++i) {
    SCOPED_TRACE(kHostileCommands[i].label);
    EXPECT_THAT(requests[i],
                ::testing::EndsWith(" via=companion found=no reason=" + kHostileCommands[i].reason +
                                    " detail=\"" + kHostileCommands[i].coco + "\""));
  }
}

}  // namespace
}  // namespace coco
