// The channel table on real files in a temporary drive C:, and the device
// seam that the serial line plugs into.
#include "services/channels.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "services/directories.h"
#include "services/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::ErrorOf;

namespace fs = std::filesystem;
using testing::TempDir;

class ChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COCO_DRIVE_C", drive_c_.path().c_str(), 1);
    ResetDrivesForTesting();
  }
  void TearDown() override {
    CloseAllChannels();
    unsetenv("COCO_DRIVE_C");
    ResetDrivesForTesting();
  }

  TempDir drive_c_;
};

TEST_F(ChannelsTest, OutputEmptiesTheFileAndWritesAtOnce) {
  drive_c_.Write("dloaddir.bas", "old contents that must go");
  OpenChannel(1, "DLOADDIR.BAS", Mode::kOutput, 128);
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), "");
  WriteNumber(1, 24);
  WriteText(1, std::string("A\0\x1A", 3));
  WriteNumber(1, -3);
  WriteLineEnd(1);
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), std::string(" 24 A\0\x1A-3 \r\n", 12))
      << "nothing waits in a buffer";
  EXPECT_EQ(CurrentBytePosition(1), 12);
  EXPECT_EQ(FileLength(1), 12);
  CloseChannel(1);
  EXPECT_FALSE(ChannelIsOpen(1));
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), std::string(" 24 A\0\x1A-3 \r\n", 12));
  EXPECT_FALSE(fs::exists(drive_c_.path() / "DLOADDIR.BAS")) << "the existing file is reused";
}

TEST_F(ChannelsTest, CreatedFilesKeepTheCallersCase) {
  fs::create_directory(drive_c_.path() / "Coco");
  OpenChannel(2, "COCO\\PROG.trn", Mode::kOutput, 1);
  OpenChannel(1, "coco/Empty.Bin", Mode::kBinary, 1);
  WriteText(2, "10 END");
  CloseAllChannels();
  EXPECT_EQ(drive_c_.Read("Coco/PROG.trn"), "10 END");
  EXPECT_TRUE(fs::exists(drive_c_.path() / "Coco" / "Empty.Bin"));
  EXPECT_EQ(fs::file_size(drive_c_.path() / "Coco" / "Empty.Bin"), 0u);
  EXPECT_FALSE(ChannelIsOpen(1));
  EXPECT_FALSE(ChannelIsOpen(2));
}

TEST_F(ChannelsTest, BinaryReadsSetTheEndFlagOnlyOnAShortRead) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i * 7);
  drive_c_.Write("Hundred.bin", hundred);
  OpenChannel(2, "HUNDRED.BIN", Mode::kBinary, 128);
  EXPECT_EQ(FileLength(2), 100);
  EXPECT_EQ(ReadBinaryBytes(2, 128), hundred);
  EXPECT_TRUE(AtEndOfFile(2));
  EXPECT_EQ(CurrentBytePosition(2), 100);
  SetBytePosition(2, 0);
  EXPECT_FALSE(AtEndOfFile(2));
  EXPECT_EQ(ReadBinaryBytes(2, 3), hundred.substr(0, 3));
  SetBytePosition(2, 98);
  EXPECT_EQ(ReadBinaryBytes(2, 2), hundred.substr(98));
  EXPECT_FALSE(AtEndOfFile(2)) << "a full read up to the last byte is not the end";
  SetBytePosition(2, 500);
  EXPECT_EQ(ReadBinaryBytes(2, 1), "");
  EXPECT_TRUE(AtEndOfFile(2));
  EXPECT_EQ(drive_c_.Read("Hundred.bin"), hundred) << "binary mode keeps the file";
}

TEST_F(ChannelsTest, TenByteFileReadOneByteAtATime) {
  drive_c_.Write("TEN", "0123456789");
  OpenChannel(1, "ten", Mode::kBinary, 1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ReadBinaryBytes(1, 1), std::string(1, static_cast<char>('0' + i)));
    EXPECT_FALSE(AtEndOfFile(1)) << "after read " << i + 1;
  }
  EXPECT_EQ(ReadBinaryBytes(1, 1), "");
  EXPECT_TRUE(AtEndOfFile(1));
}

TEST_F(ChannelsTest, BadOpensRaiseTheirErrorsAndLeaveTheNumberFree) {
  drive_c_.Write("GAME.BAS", "x");
  fs::create_directory(drive_c_.path() / "sub");
  struct Row {
    const char* what;
    long number;
    std::string name;
    Mode mode;
    long record_length;
    int expected;
  };
  const Row rows[] = {
      {"empty name", 3, "", Mode::kBinary, 1, kBadFileName},
      {"star", 3, "*.BAS", Mode::kBinary, 1, kBadFileName},
      {"question mark", 3, "GAM?.BAS", Mode::kOutput, 1, kBadFileName},
      {"too long", 3, std::string(256, 'A'), Mode::kOutput, 1, kBadFileName},
      {"bad drive part", 3, "CC:X", Mode::kOutput, 1, kBadFileName},
      {"reserved device", 3, "LPT1:", Mode::kOutput, 1, kBadFileName},
      {"record length 0", 3, "COM1:1200,N,8,1,CD", Mode::kRandom, 0, kIllegalArgument},
      {"channel 0", 0, "X.BAS", Mode::kOutput, 1, kIllegalArgument},
      {"already open", 1, "OTHER.BAS", Mode::kOutput, 1, kAlreadyOpen},
      {"no serial line", 3, "COM1:1200,N,8,1,CD", Mode::kRandom, 8192, kDeviceUnavailable},
      {"random disk file", 3, "GAME.BAS", Mode::kRandom, 128, kBadChannelMode},
      {"missing directory", 3, "NOSUCH\\X.BAS", Mode::kOutput, 1, kPathNotFound},
      {"missing drive", 3, "Q:X.BAS", Mode::kOutput, 1, kDeviceUnavailable},
      {"directory in binary mode", 3, "SUB", Mode::kBinary, 1, kPathAccessError},
      {"directory for output", 3, "sub", Mode::kOutput, 1, kPathAccessError},
  };
  OpenChannel(1, "GAME.BAS", Mode::kBinary, 1);
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf([&] { OpenChannel(row.number, row.name, row.mode, row.record_length); }),
              row.expected)
        << row.what;
    if (row.number != 1) {
      EXPECT_FALSE(ChannelIsOpen(row.number)) << row.what;
    }
  }
  EXPECT_EQ(ReadBinaryBytes(1, 5), "x") << "channel 1 is untouched by the refused open";
  EXPECT_FALSE(fs::exists(drive_c_.path() / "OTHER.BAS"));
}

TEST_F(ChannelsTest, OperationsOutsideTheirModeOrChannel) {
  drive_c_.Write("IN.BAS", "abc");
  OpenChannel(1, "IN.BAS", Mode::kBinary, 1);
  OpenChannel(2, "OUT.TXT", Mode::kOutput, 1);
  struct Row {
    const char* what;
    std::function<void()> operation;
    int expected;
  };
  const Row rows[] = {
      {"write text on binary", [] { WriteText(1, "x"); }, kBadChannelMode},
      {"write number on binary", [] { WriteNumber(1, 1); }, kBadChannelMode},
      {"line end on binary", [] { WriteLineEnd(1); }, kBadChannelMode},
      {"read on output", [] { ReadBinaryBytes(2, 1); }, kBadChannelMode},
      {"position on output", [] { SetBytePosition(2, 0); }, kBadChannelMode},
      {"end test on output", [] { AtEndOfFile(2); }, kBadChannelMode},
      {"negative position", [] { SetBytePosition(1, -1); }, kNegativePosition},
      {"negative count", [] { ReadBinaryBytes(1, -1); }, kIllegalArgument},
      {"count above a text", [] { ReadBinaryBytes(1, kMaxTextLength + 1); }, kTextTooLong},
      {"write on closed", [] { WriteText(3, "x"); }, kChannelNotOpen},
      {"read on closed", [] { ReadBinaryBytes(3, 1); }, kChannelNotOpen},
      {"length of closed", [] { FileLength(3); }, kChannelNotOpen},
      {"close closed", [] { CloseChannel(3); }, kChannelNotOpen},
      {"channel of closed", [] { ChannelAt(3); }, kChannelNotOpen},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.operation), row.expected) << row.what;
  EXPECT_EQ(ReadBinaryBytes(1, 3), "abc") << "the refused operations moved nothing";
  EXPECT_EQ(CurrentBytePosition(2), 0);
  CloseAllChannels();
  EXPECT_EQ(ErrorOf([] { CloseAllChannels(); }), 0) << "nothing open is fine";
}

TEST_F(ChannelsTest, AFullDiskKeepsTheBytesWrittenAndRaises61) {
  OpenChannel(1, "BIG.TXT", Mode::kOutput, 1);
  WriteText(1, "0123456789");
  // A file size limit fails the write as a full disk would, part-way.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 16;
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int error = ErrorOf([] { WriteText(1, "abcdefghij"); });
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, kDiskFull);
  CloseChannel(1);
  EXPECT_EQ(drive_c_.Read("BIG.TXT"), "0123456789abcdef");
}

// A device of the kind the serial line is: its own class, opened through
// its registered prefix, stopped by its destructor.
class TestDevice : public Channel {
 public:
  explicit TestDevice(bool& alive) : alive_(alive) { alive_ = true; }
  ~TestDevice() override { alive_ = false; }

 private:
  bool& alive_;
};

TEST_F(ChannelsTest, DeviceChannelsOpenThroughTheirPrefixAndDieOnClose) {
  bool alive = false;
  Text seen_name;
  long seen_length = 0;
  int opens = 0;
  RegisterDeviceOpener("TST", [&](const Text& name, Mode, long record_length) {
    ++opens;
    seen_name = name;
    seen_length = record_length;
    if (name.find("FAIL") != Text::npos) Fail(kDeviceTimeout, "lines down");
    return std::unique_ptr<Channel>(new TestDevice(alive));
  });
  OpenChannel(1, "tst2:1200,n,8,1,cd", Mode::kRandom, 8192);
  EXPECT_EQ(seen_name, "TST2:1200,N,8,1,CD");
  EXPECT_EQ(seen_length, 8192);
  EXPECT_TRUE(alive);
  EXPECT_NE(dynamic_cast<TestDevice*>(&ChannelAt(1)), nullptr);
  EXPECT_EQ(ErrorOf([] { ReadBinaryBytes(1, 1); }), kBadChannelMode);
  EXPECT_EQ(ErrorOf([] { WriteText(1, "x"); }), kBadChannelMode);
  EXPECT_EQ(ErrorOf([] { FileLength(1); }), kBadChannelMode);
  CloseChannel(1);
  EXPECT_FALSE(alive);

  EXPECT_EQ(ErrorOf([] { OpenChannel(1, "TST1:", Mode::kBinary, 1); }), kBadChannelMode);
  EXPECT_EQ(opens, 1) << "binary mode is refused before the device is touched";
  EXPECT_EQ(ErrorOf([] { OpenChannel(1, "TST1:FAIL", Mode::kRandom, 1); }), kDeviceTimeout);
  EXPECT_FALSE(ChannelIsOpen(1));

  OpenChannel(1, "TST1:", Mode::kOutput, 1);
  OpenChannel(2, "FILE.TXT", Mode::kOutput, 1);
  CloseAllChannels();
  EXPECT_FALSE(alive);
  EXPECT_FALSE(ChannelIsOpen(2));
  RegisterDeviceOpener("TST", nullptr);
}

TEST_F(ChannelsTest, AnOpenInAMissingDirectoryEndsAProgramWithoutHandler) {
  ResetErrorStateForTesting();
  try {
    Step(2223, [] { OpenChannel(1, "NOSUCH\\FILE.BAS", Mode::kOutput, 128); });
    FAIL() << "the step did not end the program";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(ErrorReportText(fatal.number, fatal.location), "Error 76  at pgm-ctr: 2223 ");
  }
  EXPECT_FALSE(ChannelIsOpen(1));
}

}  // namespace
}  // namespace coco
