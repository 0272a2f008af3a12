// Drives, current directories, name resolution and listings, on real
// temporary directories mapped as drives.
#include "services/files/directories.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::ErrorOf;

namespace fs = std::filesystem;
using testing::TempDir;

// Every name of one search, from FirstDirectoryMatch to the empty text.
std::vector<Text> Listing(const Text& mask) {
  std::vector<Text> names;
  // NextDirectoryMatch takes no handle and goes on with the search begun last, so nothing inside
  // this loop may start another one. The empty text can mark the end because no file has an empty
  // name.
  for (Text name = FirstDirectoryMatch(mask, 0); !name.empty(); name = NextDirectoryMatch()) {
    names.push_back(name);
  }
  return names;
}

// Drive C: is a temporary directory; the process starts outside it unless a
// test moves into it before ResetDrivesForTesting.
class DirectoriesTest : public ::testing::Test {
 protected:
  // The mapping is set before the reset so that the drives are set up from it. A test that changes
  // a COCO_DRIVE variable later has to reset again.
  void SetUp() override {
    old_directory_ = fs::current_path();
    setenv("COCO_DRIVE_C", drive_c_.path().c_str(), 1);
    ResetDrivesForTesting();
  }
  void TearDown() override {
    // This runs before the members are destroyed, so the process is out of the temporary directory
    // when drive_c_ goes away. The mappings are removed before the reset, or the next test would
    // start with them.
    fs::current_path(old_directory_);
    unsetenv("COCO_DRIVE_C");
    unsetenv("COCO_DRIVE_A");
    unsetenv("COCO_DRIVE_B");
    ResetDrivesForTesting();
  }

  std::string HostOf(const std::string& relative) const {
    return (drive_c_.path() / relative).string();
  }

  TempDir drive_c_;
  fs::path old_directory_;
};

TEST_F(DirectoriesTest, ListingHasOrdinaryFilesOnlyInByteOrderAsShortNames) {
  drive_c_.Write("readme", "r");
  drive_c_.Write("b.bas", "b");
  drive_c_.Write("A.BAS", "a");
  drive_c_.Write(".hidden", "h");
  drive_c_.Write("Donkey Kong.bas", "d");
  drive_c_.Write("sub/INNER.BAS", "i");
  // Links count as what they lead to: the one to a file is listed, while those to a directory and
  // to nothing are left out.
  fs::create_symlink(drive_c_.path() / "A.BAS", drive_c_.path() / "link.bin");
  fs::create_symlink(drive_c_.path() / "sub", drive_c_.path() / "subLink");
  fs::create_symlink(drive_c_.path() / "missing", drive_c_.path() / "dangling");
  ASSERT_EQ(::mkfifo(HostOf("pipe").c_str(), 0600), 0);

  // The order is that of the host names, not of the short names shown. "Donkey Kong.bas" comes
  // before "b.bas" because capitals have lower byte values, so DONKEY-1.BAS stands before B.BAS.
  const std::vector<Text> all = {"A.BAS", "DONKEY-1.BAS", "B.BAS", "LINK.BIN", "README"};
  EXPECT_EQ(Listing("*.*"), all);
  EXPECT_EQ(Listing("C:\\"), all);
  EXPECT_EQ(Listing("c:/*.*"), all);
  EXPECT_EQ(Listing("C:"), all) << "the current directory of C:, its root here";
  EXPECT_EQ(Listing("*.BAS"), (std::vector<Text>{"A.BAS", "DONKEY-1.BAS", "B.BAS"}));
  // A mask without a dot asks for names without an extension, so "*" finds README alone.
  EXPECT_EQ(Listing("*"), (std::vector<Text>{"README"}));
  EXPECT_EQ(Listing("b.BAS"), (std::vector<Text>{"B.BAS"}));
  EXPECT_EQ(Listing("donkey kong.bas"), (std::vector<Text>{"DONKEY-1.BAS"}))
      << "the full host name matches and the short name comes back";
  EXPECT_EQ(Listing("D*.*"), (std::vector<Text>{"DONKEY-1.BAS"}));
  // The trailing separator makes the name a directory to look into. Without it, "sub" below is a
  // mask for a file of that name.
  EXPECT_EQ(Listing("SUB\\"), (std::vector<Text>{"INNER.BAS"}));
  EXPECT_EQ(Listing("\\Sub\\*.bas"), (std::vector<Text>{"INNER.BAS"}));
  EXPECT_EQ(Listing("sub"), std::vector<Text>{}) << "a directory name is never returned";
  EXPECT_EQ(Listing("NOTHERE.BAS"), std::vector<Text>{});
}

TEST_F(DirectoriesTest, SearchEndsWithEmptyTextsAndNeedsAStart) {
  // This has to come before the first search of the test. Once a search has been started, even one
  // that found nothing, a further call gives the empty text instead of an error.
  EXPECT_EQ(ErrorOf([] { NextDirectoryMatch(); }), kIllegalArgument);
  EXPECT_EQ(FirstDirectoryMatch("*.*", 0), "") << "an empty directory is no error";
  EXPECT_EQ(NextDirectoryMatch(), "");
  drive_c_.Write("ONE.BAS", "1");
  EXPECT_EQ(FirstDirectoryMatch("*.*", 0), "ONE.BAS");
  EXPECT_EQ(NextDirectoryMatch(), "");
  EXPECT_EQ(NextDirectoryMatch(), "");
  // A failed search leaves the last one as it was.
  EXPECT_EQ(ErrorOf([] { FirstDirectoryMatch("NOSUCH\\*.*", 0); }), kPathNotFound);
  EXPECT_EQ(NextDirectoryMatch(), "");
}

TEST_F(DirectoriesTest, ListingErrors) {
  TempDir gone;
  // The parent exists but the directory named here does not, so A: is a drive with nothing behind
  // it. That must give another error than Q:, which has no mapping at all.
  setenv("COCO_DRIVE_A", (gone.path() / "not-there").c_str(), 1);
  ResetDrivesForTesting();
  drive_c_.Write("FILE.BAS", "x");
  struct Row {
    const char* mask;
    int expected;
  };
  // A file used as a directory fails like a missing directory. "1:" is refused as a name, since a
  // drive has to be a letter, before any question of whether it is there.
  const Row rows[] = {
      {"NOSUCH\\*.*", kPathNotFound}, {"FILE.BAS\\*.*", kPathNotFound}, {"A:*.*", kDiskNotReady},
      {"Q:*.*", kDeviceUnavailable},  {"1:*.*", kBadFileName},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf([&] { FirstDirectoryMatch(row.mask, 0); }), row.expected) << row.mask;
  }
  EXPECT_EQ(ErrorOf([] { FirstDirectoryMatch(std::string(256, 'A'), 0); }), kBadFileName);
}

TEST_F(DirectoriesTest, CurrentDirectoriesPerDriveInTheDosForm) {
  // The host spelling is mixed on purpose: the changes below must find it in any case, and the
  // text must come back in capitals.
  fs::create_directories(drive_c_.path() / "Coco" / "games");
  TempDir drive_a;
  fs::create_directories(drive_a.path() / "disk1");
  setenv("COCO_DRIVE_A", drive_a.path().c_str(), 1);
  ResetDrivesForTesting();

  EXPECT_EQ(CurrentDirectoryText(""), "C:\\") << "started outside C:, so at its root";
  ChangeDirectory("coco");
  EXPECT_EQ(CurrentDirectoryText(""), "C:\\COCO");
  // A relative name starts from the drive's current directory, and a separator at its end changes
  // nothing.
  ChangeDirectory("GAMES\\");
  EXPECT_EQ(CurrentDirectoryText("c"), "C:\\COCO\\GAMES");
  ChangeDirectory("..");
  EXPECT_EQ(CurrentDirectoryText("C:"), "C:\\COCO");
  EXPECT_EQ(ErrorOf([] { ChangeDirectory("nosuch"); }), kPathNotFound);
  EXPECT_EQ(CurrentDirectoryText(""), "C:\\COCO") << "a failed change keeps the directory";

  // Each drive keeps a directory of its own. Naming A: here sets that of A: without making it the
  // current drive, which takes ChangeDrive.
  ChangeDirectory("a:\\DISK1");
  EXPECT_EQ(CurrentDirectoryText("a"), "A:\\DISK1");
  EXPECT_EQ(CurrentDirectoryText(""), "C:\\COCO") << "the current drive stays C:";
  ChangeDrive("a:");
  EXPECT_EQ(CurrentDirectoryText(""), "A:\\DISK1");
  ChangeDirectory("\\");
  EXPECT_EQ(CurrentDirectoryText(""), "A:\\");
  EXPECT_EQ(CurrentDirectoryText("C"), "C:\\COCO");
  ChangeDirectory("..\\..");
  EXPECT_EQ(CurrentDirectoryText(""), "A:\\") << "no way above a drive's root";

  EXPECT_EQ(ErrorOf([] { ChangeDrive(""); }), kIllegalArgument);
  // ChangeDrive reports an unknown drive as an illegal argument, whereas the directory calls below
  // report the same letter as an unavailable device.
  EXPECT_EQ(ErrorOf([] { ChangeDrive("Q:"); }), kIllegalArgument);
  EXPECT_EQ(ErrorOf([] { ChangeDrive("1"); }), kIllegalArgument);
  EXPECT_EQ(ErrorOf([] { CurrentDirectoryText("Q"); }), kDeviceUnavailable);
  // A text of one zero byte is not an empty text. Taken for one, it would quietly mean the current
  // drive.
  EXPECT_EQ(ErrorOf([] { CurrentDirectoryText(Text(1, '\0')); }), kDeviceUnavailable);
  EXPECT_EQ(ErrorOf([] { ChangeDirectory("Q:\\X"); }), kDeviceUnavailable);
  // None of the failed calls above may have moved the current drive or its directory.
  EXPECT_EQ(CurrentDirectoryText(""), "A:\\");
}

TEST_F(DirectoriesTest, StartsInTheWorkingDirectoryWhenItLiesOnDriveC) {
  fs::create_directories(drive_c_.path() / "coco" / "Sub");
  // The process moves before the reset because the starting directory is worked out there.
  // TearDown moves it back.
  fs::current_path(drive_c_.path() / "coco" / "Sub");
  ResetDrivesForTesting();
  EXPECT_EQ(CurrentDirectoryText(""), "C:\\COCO\\SUB");
  drive_c_.Write("coco/Sub/HERE.BAS", "x");
  EXPECT_EQ(FirstDirectoryMatch("*.*", 0), "HERE.BAS");

  unsetenv("COCO_DRIVE_C");
  ResetDrivesForTesting();
  // The canonical path is used since the working directory is reported with its links resolved.
  // Its leading slash is cut because "C:\\" already supplies the separator: /tmp/x gives
  // C:\TMP\X\COCO\SUB.
  const std::string below_root = fs::canonical(drive_c_.path()).string().substr(1);
  Text expected = "C:\\" + below_root + "\\COCO\\SUB";
  for (char& c : expected) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  EXPECT_EQ(CurrentDirectoryText(""), expected) << "C: is the host's root without a mapping";
}

TEST_F(DirectoriesTest, HostPathsMatchOneComponentAtATime) {
  // These two names differ only in case. Each is found by its exact spelling, and "Game.Bas",
  // which is neither, goes to GAME.BAS because that is the file's short name as well.
  drive_c_.Write("Coco/Games/GAME.BAS", "upper");
  drive_c_.Write("Coco/Games/game.bas", "lower");
  drive_c_.Write("Coco/Games/Space Invaders.bin", "long");
  drive_c_.Write("Coco/Games/.dotfile", "hidden");
  drive_c_.Write("coco.txt", "a file, not the directory");
  const std::string games = HostOf("Coco/Games/");
  struct Row {
    const char* dos_name;
    std::string host_path;
  };
  // A last component that does not exist keeps the spelling typed, as in PROG.trn and New.Bas, so
  // that a new file can be made there. Hidden files are found by name although listings leave them
  // out.
  const Row rows[] = {
      {"\\COCO\\GAMES\\GAME.BAS", games + "GAME.BAS"},
      {"C:/coco/games/game.bas", games + "game.bas"},
      {"coco\\games\\Game.Bas", games + "GAME.BAS"},
      {"coco\\games\\SPACEI-1.BIN", games + "Space Invaders.bin"},
      {"coco\\games\\space invaders.BIN", games + "Space Invaders.bin"},
      {"coco\\games\\.DOTFILE", games + ".dotfile"},
      {"coco\\games\\PROG.trn", games + "PROG.trn"},
      {"COCO\\GAMES\\..\\.\\New.Bas", HostOf("Coco/New.Bas")},
      {"\\COCO.TXT", HostOf("coco.txt")},
      {"COCO", HostOf("Coco")},
  };
  for (const Row& row : rows) EXPECT_EQ(HostPathOf(row.dos_name), row.host_path) << row.dos_name;
  EXPECT_EQ(HostPathOf("coco\\games\\\x82t\x82.trn"), games + "\xC3\xA9t\xC3\xA9.trn")
      << "a new file typed in code page 437 is made under its UTF-8 name";
  // Only the last component may be missing. One before it has to be an existing directory, so
  // neither an unknown name nor the file coco.txt will do.
  EXPECT_EQ(ErrorOf([] { HostPathOf("coco\\nosuch\\X.BAS"); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([] { HostPathOf("coco.txt\\X.BAS"); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([] { HostPathOf(""); }), kBadFileName);
}

// What a listing finds for a name is what opening that name opens: the
// existence check of a program and its open never disagree.
TEST_F(DirectoriesTest, AListedNameAndItsHostPathAreTheSameFile) {
  drive_c_.Write("PROG", "no extension");
  drive_c_.Write("x.bas", "the file");
  // The directory has the exact spelling of the name looked up below, yet the file x.bas must win,
  // in the listing and in the host path alike.
  fs::create_directory(drive_c_.path() / "X.BAS");
  drive_c_.Write("\xC3\xA9t\xC3\xA9.bas", "UTF-8 name");
  drive_c_.Write("Donkey Kong.bas", "long name");
  ASSERT_EQ(::mkfifo(HostOf("pipe.bas").c_str(), 0600), 0);
  struct Row {
    const char* name;
    const char* host_name;  // nullptr: not listed
  };
  // "PROG." means the name without an extension and finds PROG, but "PROG.BAS" must not fall back
  // to it. The accented name is asked for twice, in code page 437 and in UTF-8.
  const Row rows[] = {
      {"PROG.", "PROG"},
      {"prog", "PROG"},
      {"X.BAS", "x.bas"},
      {"\x82t\x82.bas", "\xC3\xA9t\xC3\xA9.bas"},
      {"\xC3\xA9T\xC3\xA9.BAS", "\xC3\xA9t\xC3\xA9.bas"},
      {"DONKEY-1.BAS", "Donkey Kong.bas"},
      {"donkey kong.bas", "Donkey Kong.bas"},
      {"pipe.bas", nullptr},
      {"PROG.BAS", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Text listed = FirstDirectoryMatch(row.name, 0);
    if (row.host_name == nullptr) {
      EXPECT_EQ(listed, "");
      // HostPathOf is not asked here: it gives a path for a missing file too, so it could not show
      // that the name is absent.
      continue;
    }
    ASSERT_NE(listed, "");
    EXPECT_EQ(HostPathOf(row.name), HostOf(row.host_name));
    // The short name has to lead back to the same file: "donkey kong.bas" is listed as
    // DONKEY-1.BAS, and that again opens "Donkey Kong.bas".
    EXPECT_EQ(HostPathOf(listed), HostOf(row.host_name));
  }
}

}  // namespace
}  // namespace coco
