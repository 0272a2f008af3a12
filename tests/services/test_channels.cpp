// The channel table on real files in a temporary drive C:, and the device
// seam that the serial line plugs into.
#include "services/files/channels.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/files/directories.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::ErrorOf;

namespace fs = std::filesystem;
using testing::TempDir;

// Gives each test an empty temporary directory as drive C:. The channel table and the drive
// settings are shared by the whole process, so both are put back after each test.
class ChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is set before the reset, so that drives looked up afterwards start from the new
    // directory.
    setenv("COCO_DRIVE_C", drive_c_.path().c_str(), 1);
    ResetDrivesForTesting();
  }
  void TearDown() override {
    // Channels are closed first, while drive C: still exists, since closing an output file puts it
    // in place there. The directory itself goes later, when the fixture's members are destroyed.
    CloseAllChannels();
    unsetenv("COCO_DRIVE_C");
    ResetDrivesForTesting();
  }

  TempDir drive_c_;
};

// The names in a directory, hidden ones included.
std::vector<std::string> EntriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  // The iterator leaves out "." and ".." but gives other dot files, so a hidden new file left
  // behind shows up in the comparisons.
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The order in which a directory is iterated is unspecified; sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ChannelsTest, OutputReplacesTheFileWhenClosedAndWritesAtOnce) {
  drive_c_.Write("dloaddir.bas", "old contents that must go");
  OpenChannel(1, "DLOADDIR.BAS", Mode::kOutput, 128);
  WriteNumber(1, 24);
  // The explicit length keeps the NUL, at which a plain literal would end, and the $1A after it.
  WriteText(1, std::string("A\0\x1A", 3));
  WriteNumber(1, -3);
  WriteLineEnd(1);
  // " 24 " is 4 bytes, the text 3, "-3 " 3 and the line end CR LF 2: 12 in all. A number gets a
  // blank after it, and one in front when it is not negative.
  EXPECT_EQ(CurrentBytePosition(1), 12);
  EXPECT_EQ(FileLength(1), 12) << "nothing waits in a buffer";
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), "old contents that must go")
      << "the old file stays whole until the new one is complete";
  // Closing is the step that puts the new file in the old one's place; until then the name still
  // leads to the old contents.
  CloseChannel(1);
  EXPECT_FALSE(ChannelIsOpen(1));
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), std::string(" 24 A\0\x1A-3 \r\n", 12));
  EXPECT_EQ(EntriesOf(drive_c_.path()), std::vector<std::string>{"dloaddir.bas"})
      << "the existing file is reused, and nothing else is left";
}

TEST_F(ChannelsTest, CreatedFilesKeepTheCallersCaseAndReadingCreatesNothing) {
  fs::create_directory(drive_c_.path() / "Coco");
  OpenChannel(2, "COCO\\PROG.trn", Mode::kOutput, 1);
  // File not found, rather than path not found, shows that "coco" led to the directory "Coco" and
  // only the file was missing. Both kinds of slash separate directories.
  EXPECT_EQ(ErrorOf([] { OpenChannel(1, "coco/Empty.Bin", Mode::kBinary, 1); }), kFileNotFound);
  WriteText(2, "10 END");
  CloseAllChannels();
  EXPECT_EQ(drive_c_.Read("Coco/PROG.trn"), "10 END");
  EXPECT_EQ(EntriesOf(drive_c_.path() / "Coco"), std::vector<std::string>{"PROG.trn"});
  EXPECT_FALSE(ChannelIsOpen(1));
  EXPECT_FALSE(ChannelIsOpen(2));
}

// A link named like the output file is replaced by the new file, never
// followed: the file it leads to (or would create) stays as it was.
TEST_F(ChannelsTest, OutputReplacesALinkInTheWayAndNeverWritesThroughIt) {
  enum class Link { kSymbolic, kDangling, kHard, kToADirectory };
  struct Row {
    const char* what;
    Link link;
    const char* link_name;  // in the served directory
  };
  const Row rows[] = {
      {"symbolic link", Link::kSymbolic, "dloaddir.bas"},
      {"symbolic link in another case", Link::kSymbolic, "DLOADDIR.BAS"},
      {"dangling link", Link::kDangling, "dloaddir.bas"},
      {"dangling link in another case", Link::kDangling, "DLOADDIR.BAS"},
      {"hard link", Link::kHard, "dloaddir.bas"},
      {"link to a directory", Link::kToADirectory, "dloaddir.bas"},
  };
  // Each row gets its own served and outside directories, so what one row leaves behind can't
  // affect the next.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string served = "served" + std::to_string(++n);
    const fs::path outside = drive_c_.path() / ("outside" + std::to_string(n));
    fs::create_directories(drive_c_.path() / served);
    fs::create_directories(outside / "dir");
    // The helper takes a path relative to drive C:, hence the conversion; "outside" means outside
    // the served directory, not outside the drive.
    drive_c_.Write(fs::relative(outside / "target", drive_c_.path()), "someone else's file");
    const fs::path link = drive_c_.path() / served / row.link_name;
    switch (row.link) {
      case Link::kSymbolic:
        fs::create_symlink(outside / "target", link);
        break;
      case Link::kDangling:
        fs::create_symlink(outside / "missing", link);
        break;
      case Link::kHard:
        fs::create_hard_link(outside / "target", link);
        break;
      case Link::kToADirectory:
        fs::create_directory_symlink(outside / "dir", link);
        break;
    }
    OpenChannel(1, served + "\\dloaddir.bas", Mode::kOutput, 128);
    WriteText(1, "1 CLS");
    CloseChannel(1);
    // The entry keeps the spelling of the link on disk, even where that differs in case from the
    // name opened, and no second file appears beside it.
    EXPECT_EQ(EntriesOf(drive_c_.path() / served), std::vector<std::string>{row.link_name});
    // symlink_status looks at the entry itself; a plain status would follow a surviving link and
    // call its target a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    // A count of 1 shows that the name now has a file of its own. Had the old file been rewritten
    // in place, the hard link row would still count 2 here.
    EXPECT_EQ(fs::hard_link_count(link), 1u);
    // fs::relative resolves links, so this reads the served entry itself only because it is now a
    // regular file, as checked above.
    EXPECT_EQ(drive_c_.Read(fs::relative(link, drive_c_.path())), "1 CLS");
    // Writing through the dangling link would have created "missing" here.
    EXPECT_EQ(EntriesOf(outside), (std::vector<std::string>{"dir", "target"}));
    EXPECT_EQ(drive_c_.Read(fs::relative(outside / "target", drive_c_.path())),
              "someone else's file");
    EXPECT_TRUE(fs::is_empty(outside / "dir"));
  }
}

TEST_F(ChannelsTest, TheNewFileKeepsTheOldPermissionsElseTheUmasks) {
  struct Row {
    const char* what;
    int old_mode;  // -1: no old file
    mode_t umask_bits;
    int expected_mode;
  };
  // A new file gets 0666 less the umask: 0644 for 022, 0600 for 077. A replaced file keeps its own
  // permissions whatever the umask, so 0755 survives 077, but it loses the set-user-id bit: 04755
  // becomes 0755.
  const Row rows[] = {
      {"new file, umask 022", -1, 022, 0644},          {"new file, umask 077", -1, 077, 0600},
      {"replaced 0640 file", 0640, 022, 0640},         {"replaced 0755 file", 0755, 077, 0755},
      {"replaced set-user-id file", 04755, 022, 0755},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path file = drive_c_.path() / "OUT.TXT";
    // Drops the previous row's file; otherwise a "new file" row would be replacing one.
    fs::remove(file);
    if (row.old_mode >= 0) {
      drive_c_.Write("OUT.TXT", "old");
      // chmod is not subject to the umask, so the old file has exactly the row's mode.
      ASSERT_EQ(::chmod(file.c_str(), row.old_mode), 0);
    }
    // The umask belongs to the whole process, so it is changed only around the open and is back
    // before the close. The expected modes therefore depend on the umask at the time of opening.
    const mode_t previous_umask = ::umask(row.umask_bits);
    OpenChannel(1, "OUT.TXT", Mode::kOutput, 1);
    ::umask(previous_umask);
    CloseChannel(1);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // 07777 drops the file type bits but keeps set-user-id, set-group-id and sticky, so a
    // surviving set-user-id bit would fail the comparison.
    EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(row.expected_mode));
  }
}

// A run as root (sudo pendrake) must leave the owner a file the owner can
// write again, as before the run.
TEST_F(ChannelsTest, TheNewFileKeepsTheOldOwnerAndGroupWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const fs::path file = drive_c_.Write("dloaddir.bas", "the owner's program");
  // chown takes bare numbers, so no such user or group has to exist on the machine.
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 4322;
  ASSERT_EQ(::chown(file.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  OpenChannel(1, "DLOADDIR.BAS", Mode::kOutput, 128);
  WriteText(1, "1 CLS");
  CloseChannel(1);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOwner);
  EXPECT_EQ(info.st_gid, kGroup);
  // The mode has to survive along with the owner, so taking over the one must not undo the other.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), "1 CLS");
  // A file of our own stays ours.
  const fs::path own = drive_c_.Write("OWN.TXT", "old");
  OpenChannel(1, "OWN.TXT", Mode::kOutput, 1);
  CloseChannel(1);
  ASSERT_EQ(::stat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

// A run killed between writing its new file and the rename leaves the file;
// a later run removes it, and nothing else.
TEST_F(ChannelsTest, StaleNewFilesOfANameAreRemovedAndNothingElse) {
  // The process id in a new file's name tells whether its writer may still be at work. The test
  // therefore needs one id that no longer runs, and its own, which does.
  const std::string dead = std::to_string(testing::DeadPid());
  const std::string own = std::to_string(::getpid());
  const fs::path& dir = drive_c_.path();
  drive_c_.Write("dloaddir.bas", "the program");
  // The pattern is a dot, the name as spelled on disk, ".new-", a process id, "-" and a number.
  // Both files written here fit it and belong to a dead process, so both must go.
  const std::string stale = ".dloaddir.bas.new-" + dead + "-1";
  drive_c_.Write(stale, "half written");
  drive_c_.Write(".dloaddir.bas.new-" + dead + "-17", "another");
  // Each of these misses one condition: the process still runs, the last part is not a number,
  // something follows the number, the number is absent, the name is another's, or the leading dot
  // is absent.
  const std::vector<std::string> kept = {
      ".dloaddir.bas.new-" + own + "-1",   // this process may still write it
      ".dloaddir.bas.new-1-1",             // PID 1 runs
      ".dloaddir.bas.new-" + dead + "-x",  // not the pattern
      ".dloaddir.bas.new-" + dead + "-1.old",
      ".dloaddir.bas.new-" + dead,
      ".game.bas.new-" + dead + "-1",     // another name's
      "dloaddir.bas.new-" + dead + "-1",  // not hidden: not ours
  };
  for (const std::string& name : kept) drive_c_.Write(name, "keep");
  const std::string link = ".dloaddir.bas.new-" + dead + "-2";
  // Fits the pattern, but is a link rather than a regular file; the expected list below keeps it,
  // and the directory made next.
  fs::create_symlink(dir / "dloaddir.bas", dir / link);
  const std::string directory = ".dloaddir.bas.new-" + dead + "-3";
  fs::create_directory(dir / directory);
  const std::string foreign = ".dloaddir.bas.new-" + dead + "-4";
  drive_c_.Write(foreign, "someone else's");
  // Only root can give a file away. For any other user the "foreign" file stays the user's own and
  // is removed as stale, which is why it joins the expected list only after the chown.
  const bool can_give_away = ::geteuid() == 0;
  if (can_give_away) {
    ASSERT_EQ(::chown((dir / foreign).c_str(), 4321, 4321), 0);
  }

  // The name is given in capitals while the stale files carry the lower-case spelling, so it must
  // first be matched to the file on disk.
  RemoveStaleNewFiles("DLOADDIR.BAS");
  std::vector<std::string> expected = kept;
  for (const std::string& name : {std::string("dloaddir.bas"), link, directory}) {
    expected.push_back(name);
  }
  if (can_give_away) expected.push_back(foreign);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(EntriesOf(dir), expected);
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), "the program") << "a link is removed, never followed";

  // A name in a missing directory, or inside nothing readable, is no error.
  RemoveStaleNewFiles("NOWHERE\\DLOADDIR.BAS");
}

// An output file that is not closed (the way out after an error or a
// signal), or whose write failed, never takes the old file's place.
TEST_F(ChannelsTest, AnAbandonedOrFailedOutputFileLeavesTheOldFileWhole) {
  drive_c_.Write("LISTING.TRN", "the old listing");
  OpenChannel(2, "LISTING.TRN", Mode::kOutput, 1);
  WriteText(2, "half a new");
  // Unlike a close, this drops the unfinished file, and the directory must hold only the old
  // listing afterwards.
  AbandonAllChannels();
  EXPECT_FALSE(ChannelIsOpen(2));
  EXPECT_EQ(drive_c_.Read("LISTING.TRN"), "the old listing");
  EXPECT_EQ(EntriesOf(drive_c_.path()), std::vector<std::string>{"LISTING.TRN"});
}

// Written in place, a file that may not be written is refused; so it is
// when it would be replaced. (Root may write anything.)
TEST_F(ChannelsTest, AReadOnlyFileIsRefusedAndKept) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  drive_c_.Write("dloaddir.bas", "read-only");
  // Replacing a file by a rename needs write permission on the directory, not on the file. The old
  // file's own permission therefore has to be checked separately, or a read-only file would be
  // replaced without complaint.
  fs::permissions(drive_c_.path() / "dloaddir.bas", fs::perms::owner_read);
  EXPECT_EQ(ErrorOf([] { OpenChannel(1, "DLOADDIR.BAS", Mode::kOutput, 128); }), kPathAccessError);
  EXPECT_EQ(drive_c_.Read("dloaddir.bas"), "read-only");
  // The refusal comes at the open and leaves no new file behind.
  EXPECT_EQ(EntriesOf(drive_c_.path()), std::vector<std::string>{"dloaddir.bas"});
}

TEST_F(ChannelsTest, BinaryReadsSetTheEndFlagOnlyOnAShortRead) {
  std::string hundred;
  // The values wrap at 256 and include NUL at 0, LF at 38 (266 - 256) and CR at 75 (525 - 512), so
  // a read that treated the file as text would show.
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i * 7);
  drive_c_.Write("Hundred.bin", hundred);
  OpenChannel(2, "HUNDRED.BIN", Mode::kBinary, 128);
  EXPECT_EQ(FileLength(2), 100);
  // Asks for 128 bytes and gets the 100 there are; it is this short read that sets the end flag.
  EXPECT_EQ(ReadBinaryBytes(2, 128), hundred);
  EXPECT_TRUE(AtEndOfFile(2));
  EXPECT_EQ(CurrentBytePosition(2), 100);
  // Setting the position clears the end flag again.
  SetBytePosition(2, 0);
  EXPECT_FALSE(AtEndOfFile(2));
  EXPECT_EQ(ReadBinaryBytes(2, 3), hundred.substr(0, 3));
  SetBytePosition(2, 98);
  EXPECT_EQ(ReadBinaryBytes(2, 2), hundred.substr(98));
  EXPECT_FALSE(AtEndOfFile(2)) << "a full read up to the last byte is not the end";
  // A position past the end is accepted; only the read that follows finds nothing and sets the
  // flag.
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
  // All ten reads were full, so the flag comes only with an eleventh, empty one. A loop that tests
  // the flag after each read must expect that extra pass.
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
  // Channel 3 is free, so its rows fail for the name, mode or length alone. Length 0 and length
  // 8192 on the same COM1 name give different errors: the length is checked before the device is
  // looked for. A missing directory and a missing file are also told apart.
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
      {"missing file in binary mode", 3, "NONE.BAS", Mode::kBinary, 1, kFileNotFound},
  };
  // Keeps channel 1 in use for the "already open" row and for the check after the loop.
  OpenChannel(1, "GAME.BAS", Mode::kBinary, 1);
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf([&] { OpenChannel(row.number, row.name, row.mode, row.record_length); }),
              row.expected)
        << row.what;
    // Channel 1 is open on purpose; any other number must still be free after its refusal.
    if (row.number != 1) {
      EXPECT_FALSE(ChannelIsOpen(row.number)) << row.what;
    }
  }
  // Five bytes are asked for and the file's single one comes back, so the refused open neither
  // replaced the channel nor moved its position.
  EXPECT_EQ(ReadBinaryBytes(1, 5), "x") << "channel 1 is untouched by the refused open";
  EXPECT_FALSE(fs::exists(drive_c_.path() / "OTHER.BAS"));
  EXPECT_FALSE(fs::exists(drive_c_.path() / "NONE.BAS"));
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
  // Channel 1 is open for binary reading, channel 2 for output, and channel 3 is not open. The
  // rows run in turn on the same channels, so a refused call that changed anything would show in
  // the checks after the loop.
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
  // ErrorOf gives 0 when nothing is raised. Closing all channels accepts an empty table, whereas
  // closing a single closed channel is an error.
  EXPECT_EQ(ErrorOf([] { CloseAllChannels(); }), 0) << "nothing open is fine";
}

// Abandoned, or closed as usual after the failed write (a later write that
// fits included): the file cut short never takes the old one's place.
TEST_F(ChannelsTest, AFullDiskRaises61AndKeepsTheOldFile) {
  const std::pair<const char*, std::function<void()>> ways_out[] = {
      {"abandoned", [] { AbandonAllChannels(); }}, {"closed", [] {
                                                      // The size limit is lifted by now, so these four
                                                      // bytes can be written. The channel must remember
                                                      // the earlier failure all the same, or the close
                                                      // would install a file with a gap in its text.
                                                      WriteText(1, "more");
                                                      CloseChannel(1);
                                                    }}};
  for (const auto& [way, out] : ways_out) {
    drive_c_.Write("BIG.TXT", "the old file");
    OpenChannel(1, "BIG.TXT", Mode::kOutput, 1);
    WriteText(1, "0123456789");
    // A file size limit fails the write as a full disk would, part-way.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // Ten bytes are already written, so six of the next ten fit below the limit of 16 and the
    // other four fail. Only the soft limit is lowered, which lets an ordinary user raise it again.
    limit.rlim_cur = 16;
    // Passing the limit sends SIGXFSZ, whose default action ends the process. Ignored, it leaves
    // the write to fail with an error code.
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int error = ErrorOf([] { WriteText(1, "abcdefghij"); });
    // The limit holds for the whole process, so it is lifted before any check can write output of
    // its own.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(error, kDiskFull) << way;
    EXPECT_EQ(FileLength(1), 16) << way << ": the bytes that fitted are written";
    out();
    EXPECT_FALSE(ChannelIsOpen(1)) << way;
    EXPECT_EQ(drive_c_.Read("BIG.TXT"), "the old file") << way;
    EXPECT_EQ(EntriesOf(drive_c_.path()), std::vector<std::string>{"BIG.TXT"}) << way;
  }
}

// Pipes and the like are never opened, so nothing blocks on them and no
// device is written; reading a missing file creates nothing.
TEST_F(ChannelsTest, ANamedPipeIsNoFileInEitherMode) {
  // The owner may read and write the pipe, so the refusal is due to its type, not its permissions.
  // Opening a pipe normally waits for the other end, and here there is none: the type must be
  // found out before the open, or the test would hang.
  ASSERT_EQ(::mkfifo((drive_c_.path() / "dloaddir.bas").c_str(), 0600), 0);
  for (Mode mode : {Mode::kOutput, Mode::kBinary}) {
    try {
      OpenChannel(1, "DLOADDIR.BAS", mode, 128);
      ADD_FAILURE() << "the pipe was opened";
    } catch (const HostError& error) {
      EXPECT_EQ(error.number(), kPathAccessError);
      EXPECT_NE(error.detail().find("a named pipe, not a file"), std::string::npos)
          << error.detail();
    }
    EXPECT_FALSE(ChannelIsOpen(1));
  }
  EXPECT_TRUE(fs::is_fifo(drive_c_.path() / "dloaddir.bas"));
  EXPECT_EQ(EntriesOf(drive_c_.path()), std::vector<std::string>{"dloaddir.bas"});
}

// The same file by any name: another letter case, a link, a hard link.
TEST_F(ChannelsTest, NamesFileOfChannelComparesTheFilesNotTheNames) {
  drive_c_.Write("PROG.TRN", "program");
  drive_c_.Write("OTHER.TRN", "another file");
  fs::create_symlink(drive_c_.path() / "PROG.TRN", drive_c_.path() / "link.trn");
  fs::create_hard_link(drive_c_.path() / "PROG.TRN", drive_c_.path() / "hard.trn");
  fs::create_symlink(drive_c_.path() / "missing", drive_c_.path() / "dangling.trn");
  OpenChannel(1, "PROG.TRN", Mode::kBinary, 1);
  struct Row {
    const char* name;
    bool same;
  };
  // A name that leads to no file, whether new or through a dangling link, is simply a different
  // file and raises nothing. Only asking about a channel that is not open is an error.
  const Row rows[] = {
      {"PROG.TRN", true},   {"PROG.trn", true}, {"prog.trn", true},
      {"LINK.TRN", true},   {"hard.trn", true}, {"C:\\PROG.TRN", true},
      {"OTHER.TRN", false}, {"NEW.TRN", false}, {"dangling.trn", false},
  };
  for (const Row& row : rows) EXPECT_EQ(NamesFileOfChannel(row.name, 1), row.same) << row.name;
  EXPECT_EQ(ErrorOf([] { NamesFileOfChannel("X.TRN", 2); }), kChannelNotOpen);
}

// A device of the kind the serial line is: its own class, opened through
// its registered prefix, stopped by its destructor.
class TestDevice : public Channel {
 public:
  // Holds a reference to the caller's flag, so the flag must outlive the device.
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
  // The opener captures the test's locals by reference and stays registered until it is taken out,
  // so it must be removed before they go out of scope.
  RegisterDeviceOpener("TST", [&](const Text& name, Mode, long record_length) {
    ++opens;
    seen_name = name;
    seen_length = record_length;
    // Raises before a device is made, so the failed open has nothing to stop and the channel
    // number must stay free.
    if (name.find("FAIL") != Text::npos) Fail(kDeviceTimeout, "lines down");
    return std::unique_ptr<Channel>(new TestDevice(alive));
  });
  OpenChannel(1, "tst2:1200,n,8,1,cd", Mode::kRandom, 8192);
  // The opener gets the whole name in capitals, prefix and unit digit included, not just the part
  // after the prefix.
  EXPECT_EQ(seen_name, "TST2:1200,N,8,1,CD");
  EXPECT_EQ(seen_length, 8192);
  EXPECT_TRUE(alive);
  EXPECT_NE(dynamic_cast<TestDevice*>(&ChannelAt(1)), nullptr);
  // TestDevice overrides nothing but its destructor, so file operations on it must be refused as
  // the wrong mode.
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
  // One device and one disk file are open; both must be closed, and the device's destructor clears
  // the flag.
  CloseAllChannels();
  EXPECT_FALSE(alive);
  EXPECT_FALSE(ChannelIsOpen(2));
  // Takes the opener out, since the locals it refers to end with this test.
  RegisterDeviceOpener("TST", nullptr);
}

TEST_F(ChannelsTest, AnOpenInAMissingDirectoryEndsAProgramWithoutHandler) {
  // Error state is shared by the process too; the reset keeps earlier tests from influencing how
  // this step ends.
  ResetErrorStateForTesting();
  try {
    // With no handler set, the error raised inside the step comes out as a FatalError carrying the
    // error number and the step's own number, 2223, as the location. The report is made from these
    // two.
    Step(2223, [] { OpenChannel(1, "NOSUCH\\FILE.BAS", Mode::kOutput, 128); });
    FAIL() << "the step did not end the program";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(ErrorReportText(fatal.number, fatal.location), "Error 76  at pgm-ctr: 2223 ");
  }
  EXPECT_FALSE(ChannelIsOpen(1));
}

}  // namespace
}  // namespace coco
