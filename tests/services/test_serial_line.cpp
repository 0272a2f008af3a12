// The serial line over real pty pairs: counts and order, every byte value,
// the full ring, device texts, missing and busy ports, the modem-line
// checks through the file seam, a vanished device, the bit rates, waits.
#include "services/serial/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "services/clock.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/serial/line_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tools/cocosim/pty_pair.h"

namespace coco {
namespace {

using testing::ErrorOf;

using namespace std::chrono_literals;

constexpr long kLine = 1;
constexpr const char* kDownloaderText = "COM1:1200,N,8,1,CD";

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnableSerialLines();
    for (const char* name : {"COCO_MODEM_LINES", "COCO_LINE_RATE", "COCO_COM2", "COCO_COM3"}) {
      unsetenv(name);
    }
    setenv("COCO_COM1", pair_.device_path().c_str(), 1);
    UseClock(&clock_);
  }
  void TearDown() override {
    CloseAllChannels();
    UseClock(nullptr);
    SimulateRateDriverForTesting({});
    unsetenv("COCO_COM1");
  }

  void Open(const std::string& text = kDownloaderText, long channel = kLine) {
    OpenChannel(channel, text, Mode::kRandom, 128);
  }
  // The error number of a failed open (0 when it opened; it is closed again).
  int OpenError(const std::string& text, long channel = kLine) {
    try {
      Open(text, channel);
    } catch (const HostError& error) {
      EXPECT_FALSE(ChannelIsOpen(channel)) << text;
      return error.number();
    }
    CloseChannel(channel);
    return 0;
  }

  // The CoCo's end of the cable.
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(pair_.master(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  std::string Receive(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd ready{pair_.master(), POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) break;
      char buffer[512];
      ssize_t got = read(pair_.master(), buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // The receiver runs on its own; give it up to 10 s to have taken `count`
  // bytes off the line.
  void AwaitArrived(long count) {
    auto give_up = std::chrono::steady_clock::now() + 10s;
    while (SerialBytesArrivedForTesting(kLine) < count &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(SerialBytesArrivedForTesting(kLine), count);
  }

  // The modem lines a test's partner asserts, through the file seam.
  void AssertLines(const std::string& names) {
    lines_file_ = dir_.Write("lines", names);
    setenv("COCO_MODEM_LINES", ("file:" + lines_file_.string()).c_str(), 1);
  }
  double FakeSecondsSince(MonoTime start) {
    return std::chrono::duration<double>(Now() - start).count();
  }

  cocosim::PtyPair pair_;
  FakeClock clock_;
  testing::TempDir dir_;
  std::filesystem::path lines_file_;
};

TEST_F(SerialLineTest, BytesWaitingCountsAndReadsTakeInOrder) {
  Open();
  EXPECT_EQ(BytesWaiting(kLine), 0);
  Send("abc");
  AwaitArrived(3);
  EXPECT_EQ(BytesWaiting(kLine), 3);
  EXPECT_EQ(ReadSerialBytes(kLine, 1), "a");
  EXPECT_EQ(BytesWaiting(kLine), 2);
  EXPECT_EQ(ReadSerialBytes(kLine, 0), "");
  EXPECT_EQ(BytesWaiting(kLine), 2);
  EXPECT_EQ(ReadSerialBytes(kLine, 2), "bc");
  EXPECT_EQ(ErrorOf([] { ReadSerialBytes(kLine, -1); }), kIllegalArgument);
}

TEST_F(SerialLineTest, EveryByteValuePassesBothWaysUnchanged) {
  Open();
  // 0, 26 and 0xFF (which the port's error marking escapes) included.
  Send(AllByteValues());
  EXPECT_EQ(ReadSerialBytes(kLine, 256), AllByteValues());
  WriteSerialText(kLine, AllByteValues());
  EXPECT_EQ(Receive(256), AllByteValues());
}

TEST_F(SerialLineTest, ReadWaitsForEachByteWithoutADeadline) {
  Open();
  Send("x");
  std::thread late_partner([this] {
    std::this_thread::sleep_for(100ms);
    Send("y");
  });
  EXPECT_EQ(ReadSerialBytes(kLine, 2), "xy");
  late_partner.join();
}

TEST_F(SerialLineTest, SevenDataBitsMaskEveryByte) {
  Open("COM1:1200,E,7,1,CD");
  Send("\xc1\xff\x41");
  EXPECT_EQ(ReadSerialBytes(kLine, 3), "\x41\x7f\x41");
}

TEST_F(SerialLineTest, OneByteMoreThanTheRingHoldsIsOverflowAndTheRingStays) {
  Open();
  std::string bytes;
  for (long i = 0; i <= kReceiveBufferSize; ++i) bytes.push_back(static_cast<char>(i % 251));
  Send(bytes);
  AwaitArrived(kReceiveBufferSize + 1);
  EXPECT_EQ(BytesWaiting(kLine), kReceiveBufferSize);
  EXPECT_EQ(ErrorOf([] { ReadSerialBytes(kLine, 1); }), kReceiveOverflow);
  EXPECT_EQ(BytesWaiting(kLine), kReceiveBufferSize);
  // Reported once; the 8192 bytes come out in order, the last one is lost.
  EXPECT_EQ(ReadSerialBytes(kLine, kReceiveBufferSize), bytes.substr(0, kReceiveBufferSize));
  EXPECT_EQ(BytesWaiting(kLine), 0);
}

TEST_F(SerialLineTest, DeviceTextsThatCannotBeUsed) {
  setenv("COCO_COM2", (dir_.path() / "no-such-device").c_str(), 1);
  setenv("COCO_COM3", dir_.Write("plain-file", "").c_str(), 1);
  struct Row {
    const char* text;
    int error;
  };
  const Row rows[] = {
      {"COM1:1200,X,8,1,CD", kBadFileName},  // parity letter
      {"COM1:1201,N,8,1,CD", kBadFileName},  // speed
      {"COM1:FAST,N,8,1,CD", kBadFileName},
      {"COM1:1200,N,9,1,CD", kBadFileName},  // data bits
      {"COM1:1200,N,8,3,CD", kBadFileName},  // stop bits
      {"COM1:1200,N,8,1,XY", kBadFileName},  // option
      {"COM1:1200,N,8,1,CD70000", kBadFileName},
      {"COM1:1200,N,8,1,CD-5", kBadFileName},
      {"COM5:1200,N,8,1,CD", kDeviceUnavailable},
      {"COM2:1200,N,8,1,CD", kDeviceUnavailable},  // no such device
      {"COM3:1200,N,8,1,CD", kDeviceUnavailable},  // not a serial device
      {"COM2:1200,X,8,1,CD", kDeviceUnavailable},  // the port is checked first
  };
  for (const Row& row : rows) EXPECT_EQ(OpenError(row.text), row.error) << row.text;
}

TEST_F(SerialLineTest, ModemLineChecksAndTheirTimeOuts) {
  struct Row {
    const char* text;
    const char* asserted;
    int error;
    long ticks_waited;
  };
  const Row rows[] = {
      {"COM1:1200,N,8,1,CD", "CTS DSR", 0, 0},
      {"com1:1200,n,8,1,cd", "cts dsr", 0, 0},
      {"COM1:1200,N,8,1,CD", "CTS", kDeviceTimeout, 21},
      {"COM1:1200,N,8,1,CD", "DSR", kDeviceTimeout, 21},
      {"COM1:1200,N,8,1,CD", "", kDeviceTimeout, 21},
      {"COM1:1200,N,8,1,CD,DS0", "CTS", 0, 0},
      {"COM1:1200,N,8,1,CD,CS0,DS", "", 0, 0},
      {"COM1:1200,N,8,1", "CTS DSR", 0, 0},  // carrier detect is off by default
      {"COM1:1200,N,8,1,CD500", "CTS DSR", kDeviceTimeout, 21},
      {"COM1:1200,N,8,1,CD2000", "CTS DSR", kDeviceTimeout, 41},
      {"COM1:1200,N,8,1,CS100,DS0", "", kDeviceTimeout, 3},
      {"COM1:1200,N,8,1,CD,DS3000", "CTS", kDeviceTimeout, 61},
  };
  for (const Row& row : rows) {
    AssertLines(row.asserted);
    MonoTime start = Now();
    EXPECT_EQ(OpenError(row.text), row.error) << row.text << " with " << row.asserted;
    EXPECT_NEAR(FakeSecondsSince(start), row.ticks_waited * kTickSeconds, 1e-6) << row.text;
  }
}

// A fake clock at whose n-th tick the partner raises its lines.
class LinesRiseClock : public FakeClock {
 public:
  LinesRiseClock(std::filesystem::path file, long at_tick) : file_(std::move(file)), at_(at_tick) {}
  void ReachedDeadline(MonoTime deadline) override {
    FakeClock::ReachedDeadline(deadline);
    if (++ticks_ == at_) std::ofstream(file_) << "CTS DSR";
  }

 private:
  std::filesystem::path file_;
  long at_;
  long ticks_ = 0;
};

TEST_F(SerialLineTest, LinesThatRiseWithinTheTimeOutAreSeenAtTheNextTick) {
  struct Row {
    long rise_at_tick;
    int error;
    long ticks_waited;
  };
  // 21 ticks is the limit for 1000 ms; the lines are tested once more at
  // its end.
  const Row rows[] = {{1, 0, 1}, {5, 0, 5}, {21, 0, 21}, {22, kDeviceTimeout, 21}};
  for (const Row& row : rows) {
    AssertLines("CTS");
    LinesRiseClock clock(lines_file_, row.rise_at_tick);
    UseClock(&clock);
    MonoTime start = Now();
    EXPECT_EQ(OpenError(kDownloaderText), row.error) << row.rise_at_tick;
    EXPECT_NEAR(FakeSecondsSince(start), row.ticks_waited * kTickSeconds, 1e-6);
    UseClock(&clock_);
  }
}

TEST_F(SerialLineTest, TheTimeOutRunsOnTheRealClock) {
  UseClock(nullptr);
  AssertLines("CTS");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenError(kDownloaderText), kDeviceTimeout);
  // 21 tick changes, the first of which may come at once: at least 20 ticks.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            20 * kTickSeconds);
}

TEST_F(SerialLineTest, AfterTheModemTimeOutTheSameOpenCanSucceed) {
  AssertLines("CTS");
  EXPECT_EQ(ErrorOf([this] { Open(); }), kDeviceTimeout);
  AssertLines("CTS DSR");
  Open();
  Send("k");
  EXPECT_EQ(ReadSerialBytes(kLine, 1), "k");
}

TEST_F(SerialLineTest, WritesCheckTheModemLinesBeforeEachByte) {
  AssertLines("CTS DSR");
  Open();
  WriteSerialText(kLine, "AB");
  EXPECT_EQ(Receive(2), "AB");
  AssertLines("CTS");
  MonoTime start = Now();
  EXPECT_EQ(ErrorOf([] { WriteSerialText(kLine, "C"); }), kDeviceTimeout);
  EXPECT_NEAR(FakeSecondsSince(start), 21 * kTickSeconds, 1e-6);
  AssertLines("CTS DSR");
  WriteSerialText(kLine, "D");
  EXPECT_EQ(Receive(1), "D");  // the refused byte never went out
}

TEST_F(SerialLineTest, APortIsForOneUserAtATime) {
  Open();
  EXPECT_EQ(OpenError(kDownloaderText, 2), kAlreadyOpen);
  Send("left over");
  AwaitArrived(9);
  CloseChannel(kLine);

  // Free again after the close, with nothing of the old buffer.
  Open();
  EXPECT_EQ(BytesWaiting(kLine), 0);
  CloseChannel(kLine);

  // Another program holding the device's lock.
  int other = open(pair_.device_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  try {
    Open();
    ADD_FAILURE() << "opened a port another program holds";
  } catch (const HostError& error) {
    EXPECT_EQ(error.number(), kAlreadyOpen);
    // The error handler names the device from this wording.
    EXPECT_EQ(error.detail(), pair_.device_path() + " is in use by another program");
  }
  close(other);
  EXPECT_EQ(OpenError(kDownloaderText), 0);
}

TEST_F(SerialLineTest, AVanishedDeviceIsALineErrorThatStays) {
  Open();
  Send("xy");
  EXPECT_EQ(ReadSerialBytes(kLine, 2), "xy");
  pair_.CloseMaster();
  // The hang-up wakes a waiting reader like a byte would.
  EXPECT_TRUE(WaitForSerialBytes(kLine, std::nullopt));
  EXPECT_EQ(ErrorOf([] { ReadSerialBytes(kLine, 1); }), kDeviceIoError);
  // No more bytes can come: a read fails instead of waiting for ever.
  EXPECT_EQ(ErrorOf([] { ReadSerialBytes(kLine, 1); }), kDeviceIoError);
  EXPECT_EQ(ErrorOf([] { WriteSerialText(kLine, "z"); }), kDeviceIoError);
}

TEST_F(SerialLineTest, DeviceThatMayNotBeOpenedNamesTheReason) {
  // Run as an unprivileged user in a child process, so the pty device
  // (mode 0 here) refuses it.
  chmod(pair_.device_path().c_str(), 0);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);
        try {
          Open();
        } catch (const HostError& error) {
          bool right =
              error.number() == kPathAccessError &&
              error.detail() == "cannot open " + pair_.device_path() + ": Permission denied";
          std::_Exit(right ? 0 : 3);
        }
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SerialLineTest, TheCocoRatesAreSetAndReadBack) {
  struct Row {
    const char* speed;
    const char* setting;  // COCO_LINE_RATE, nullptr for unset
    long driver_grants;   // -1: the device's own answer; 0: refuses
    long rate;
  };
  const Row rows[] = {
      {"300", nullptr, -1, 310},     {"1200", nullptr, -1, 1150},   {"2400", nullptr, -1, 2370},
      {"4800", nullptr, -1, 4800},   {"9600", nullptr, -1, 9600},   {"1200", "nominal", -1, 1200},
      {"300", "nominal", -1, 300},   {"2400", "nominal", -1, 2400}, {"1200", "1146", -1, 1146},
      {"300", "305", -1, 305},       {"4800", "4744", -1, 4744},    {"9600", "1146", -1, 9600},
      {"1200", nullptr, 0, 1200},    {"300", nullptr, 0, 300},      {"2400", nullptr, 0, 2400},
      {"1200", nullptr, 1200, 1200},  // the driver kept the nominal rate
  };
  for (const Row& row : rows) {
    if (row.setting) {
      setenv("COCO_LINE_RATE", row.setting, 1);
    } else {
      unsetenv("COCO_LINE_RATE");
    }
    long grants = row.driver_grants;
    if (grants >= 0) {
      SimulateRateDriverForTesting([grants](long) { return grants; });
    } else {
      SimulateRateDriverForTesting({});
    }
    std::string text = std::string("COM1:") + row.speed + ",N,8,1,CD";
    Open(text);
    EXPECT_EQ(LineRate(kLine), row.rate) << text << " " << (row.setting ? row.setting : "");
    CloseChannel(kLine);
  }
}

TEST_F(SerialLineTest, SettingsThatMakeNoSenseAreBadDeviceTexts) {
  struct Row {
    const char* name;
    const char* value;
  };
  const Row rows[] = {
      {"COCO_LINE_RATE", "fast"},
      {"COCO_LINE_RATE", "0"},
      {"COCO_LINE_RATE", "1150bps"},
      {"COCO_MODEM_LINES", "ignored"},
  };
  for (const Row& row : rows) {
    setenv(row.name, row.value, 1);
    EXPECT_EQ(OpenError(kDownloaderText), kBadFileName) << row.name << "=" << row.value;
    unsetenv(row.name);
  }
  setenv("COCO_MODEM_LINES", "ignore", 1);
  EXPECT_EQ(OpenError(kDownloaderText), 0);
}

TEST_F(SerialLineTest, WaitsWakeForBytesKeysAndDeadlines) {
  UseHeadlessConsole();
  Open();
  EXPECT_FALSE(WaitForSerialBytes(kLine, Now() + 10s));
  EXPECT_EQ(WaitForKeyOrSerial(kLine, Now() + 10s), Input::kTimeout);

  Send("r");
  EXPECT_TRUE(WaitForSerialBytes(kLine, std::nullopt));
  EXPECT_EQ(WaitForKeyOrSerial(kLine, std::nullopt), Input::kSerial);
  EXPECT_EQ(ReadSerialBytes(kLine, 1), "r");

  PushKeys("q");
  EXPECT_EQ(WaitForKeyOrSerial(kLine, std::nullopt), Input::kKey);
}

}  // namespace
}  // namespace coco
