// Disk and cassette images as drives and directories of the file services:
// listings with masks, members opened and read in their host form, the
// errors of writing into an image or naming what it does not hold, and
// nothing ever written into an image or beside it.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "tests/support/served_images.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::TempDir;

std::vector<Text> Listing(const Text& mask) {
  std::vector<Text> names;
  for (Text name = FirstDirectoryMatch(mask, 0); !name.empty(); name = NextDirectoryMatch()) {
    names.push_back(name);
  }
  return names;
}

// The whole of a file opened in binary mode as channel 1.
std::string ReadThrough(const Text& name) {
  OpenChannel(1, name, Mode::kBinary, 128);
  std::string bytes;
  for (;;) {
    const Text piece = ReadBinaryBytes(1, 100);
    bytes += piece;
    if (piece.size() < 100) break;
  }
  EXPECT_TRUE(AtEndOfFile(1));
  EXPECT_EQ(FileLength(1), static_cast<std::int64_t>(bytes.size()));
  CloseChannel(1);
  return bytes;
}

// Drive C: a temporary directory holding GAMES\ARCADE.DSK, GAMES\TAPES.CAS
// and a plain file; drive A: the disk image itself, drive T: the tape.
class ImageDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = drive_c_.Write("games/ARCADE.DSK", testing::GamesDisk()).string();
    tape_ = drive_c_.Write("games/tapes.cas", testing::GamesTape()).string();
    drive_c_.Write("games/plain.txt", "NO IMAGE\r");
    setenv("COCO_DRIVE_C", drive_c_.path().c_str(), 1);
    setenv("COCO_DRIVE_A", disk_.c_str(), 1);
    setenv("COCO_DRIVE_T", tape_.c_str(), 1);
    ResetDrivesForTesting();
  }
  void TearDown() override {
    CloseAllChannels();
    unsetenv("COCO_DRIVE_C");
    unsetenv("COCO_DRIVE_A");
    unsetenv("COCO_DRIVE_T");
    ResetDrivesForTesting();
    // Nothing was written into either image or beside them.
    EXPECT_EQ(drive_c_.Read("games/ARCADE.DSK"), testing::GamesDisk());
    EXPECT_EQ(drive_c_.Read("games/tapes.cas"), testing::GamesTape());
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(drive_c_.path() / "games")) {
      beside.push_back(entry.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"ARCADE.DSK", "plain.txt", "tapes.cas"}));
  }

  TempDir drive_c_;
  std::string disk_;
  std::string tape_;
};

TEST_F(ImageDrivesTest, ListingsGiveTheMembersOwnNamesAndTakeMasks) {
  const std::vector<Text> disk = {"GAME.BAS",     "SHOOT.BIN",  "HELLO.BAS",
                                  "MSG BASE.DAT", "SCORES.DAT", "BROKEN.BAS"};
  const std::vector<Text> tape = {"GAME", "SHOOT", "HELLO", "NOTES", "BROKEN"};
  struct Row {
    Text mask;
    std::vector<Text> names;
  };
  const Row rows[] = {
      {"A:*.*", disk},
      {"A:", disk},
      {"a:\\", disk},
      {"C:\\GAMES\\ARCADE.DSK\\*.*", disk},
      {"c:/games/arcade.dsk/", disk},
      {"A:*.BAS", {"GAME.BAS", "HELLO.BAS", "BROKEN.BAS"}},
      {"A:?????.*", {"GAME.BAS", "SHOOT.BIN", "HELLO.BAS"}},  // "?" or none
      {"A:MSG BASE.DAT", {"MSG BASE.DAT"}},
      {"A:msg*.*", {"MSG BASE.DAT"}},
      {"A:OLD.BAS", {}},  // deleted
      {"A:GAME", {}},
      {"T:*.*", tape},
      {"\\GAMES\\TAPES.CAS\\*", tape},
      {"T:S*", {"SHOOT"}},
      {"T:*.BAS", {}},
      // The image is still a file of its own directory.
      {"\\GAMES\\*.DSK", {"ARCADE.DSK"}},
  };
  for (const Row& row : rows) EXPECT_EQ(Listing(row.mask), row.names) << row.mask;
}

TEST_F(ImageDrivesTest, AnImageIsACurrentDirectoryThatHoldsNoOther) {
  ChangeDirectory("\\games\\arcade.dsk");
  EXPECT_EQ(CurrentDirectoryText(""), "C:\\GAMES\\ARCADE.DSK");
  EXPECT_TRUE(IsImageDirectory(""));
  EXPECT_EQ(Listing("*.BIN"), (std::vector<Text>{"SHOOT.BIN"}));
  EXPECT_EQ(ReadThrough("hello.bas"), testing::kAsciiProgram);
  EXPECT_EQ(ErrorOf([] { ChangeDirectory("SUB"); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([] { Listing("SUB\\*.*"); }), kPathNotFound);
  ChangeDirectory("..");
  EXPECT_EQ(CurrentDirectoryText(""), "C:\\GAMES");
  EXPECT_FALSE(IsImageDirectory(""));
  ChangeDirectory("TAPES.CAS");
  EXPECT_EQ(CurrentDirectoryText(""), "C:\\GAMES\\TAPES.CAS");
  ChangeDrive("A:");
  EXPECT_EQ(CurrentDirectoryText(""), "A:\\");
  EXPECT_TRUE(IsImageDirectory(""));
  ChangeDirectory("..");  // the root stays
  EXPECT_EQ(Listing("G*.*"), (std::vector<Text>{"GAME.BAS"}));
  // A plain file is no directory.
  EXPECT_EQ(ErrorOf([] { ChangeDirectory("C:\\GAMES\\PLAIN.TXT"); }), kPathNotFound);
}

TEST_F(ImageDrivesTest, MembersReadAsTheHostFilesTheCocoIsOwed) {
  struct Row {
    Text name;
    std::string bytes;
    unsigned char file_type;
    bool ascii;
  };
  const Row rows[] = {
      {"A:GAME.BAS", testing::ImageProgramFile(), 0, false},
      {"A:SHOOT.BIN",
       testing::LoadmForm(testing::MachineCode(3000), testing::kCodeLoad, testing::kCodeExec), 2,
       false},
      {"a:hello.bas", testing::kAsciiProgram, 0, true},
      {"A:MSG BASE.DAT", testing::kTextLines, 1, true},
      {"A:SCORES.DAT", "\x01\x02\x03", 1, false},
      // A tape program gets its marker and length, machine code its segment.
      {"T:GAME", testing::ImageProgramFile(), 0, false},
      {"T:shoot",
       testing::LoadmForm(testing::MachineCode(600), testing::kCodeLoad, testing::kCodeExec), 2,
       false},
      {"C:\\GAMES\\TAPES.CAS\\NOTES", testing::kTextLines, 1, true},
      {"T:NOTES.", testing::kTextLines, 1, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReadThrough(row.name), row.bytes) << row.name;
    OpenChannel(2, row.name, Mode::kBinary, 128);
    const std::optional<CocoFileFacts> facts = CocoFileOfChannel(2);
    ASSERT_TRUE(facts.has_value()) << row.name;
    EXPECT_EQ(facts->file_type, row.file_type) << row.name;
    EXPECT_EQ(facts->ascii, row.ascii) << row.name;
    SetBytePosition(2, 1);
    EXPECT_EQ(ReadBinaryBytes(2, 2), row.bytes.substr(1, 2)) << row.name;
    CloseChannel(2);
  }
  drive_c_.Write("HOST.BAS", "10 END\r");
  OpenChannel(2, "C:\\HOST.BAS", Mode::kBinary, 128);
  EXPECT_FALSE(CocoFileOfChannel(2).has_value()) << "a host file has no member facts";
}

// Two shapes of real disks: 80 tracks, with files in granules above 67, and
// machine code whose directory entry says type 0. What a member is follows
// from its bytes; a type 0 member that is neither form is data.
TEST_F(ImageDrivesTest, AnEightyTrackDiskServesEveryMemberAsItsBytesSay) {
  const std::string code =
      testing::LoadmForm(testing::MachineCode(3000), testing::kCodeLoad, testing::kCodeExec);
  testing::DiskImageWriter disk(80);
  disk.Add({"MINIBAN", "BIN", 0, false, code}, {150, 157});
  disk.Add({"LIST", "BAS", 0, false, testing::ImageProgramFile()}, {100});
  disk.Add({"JUNK", "BIN", 0, false, std::string("\x00\x13\x37", 3)}, {68});
  drive_c_.Write("eighty.dsk", disk.Bytes());
  struct Row {
    Text name;
    std::string bytes;
    unsigned char file_type;
  };
  const Row rows[] = {
      {"\\EIGHTY.DSK\\MINIBAN.BIN", code, 2},
      {"\\EIGHTY.DSK\\LIST.BAS", testing::ImageProgramFile(), 0},
      {"\\EIGHTY.DSK\\JUNK.BIN", std::string("\x00\x13\x37", 3), 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReadThrough(row.name), row.bytes) << row.name;
    OpenChannel(2, row.name, Mode::kBinary, 128);
    EXPECT_EQ(CocoFileOfChannel(2)->file_type, row.file_type) << row.name;
    CloseChannel(2);
  }
}

TEST_F(ImageDrivesTest, WritingIntoAnImageIsWriteProtectedAndMissingOrDamagedMembersFail) {
  struct Row {
    Text name;
    Mode mode;
    int error;
  };
  const Row rows[] = {
      {"A:GAME.BAS", Mode::kOutput, kPermissionDenied},
      {"A:NEW.BAS", Mode::kOutput, kPermissionDenied},
      {"C:\\GAMES\\ARCADE.DSK\\GAME.trn", Mode::kOutput, kPermissionDenied},
      {"T:GAME", Mode::kOutput, kPermissionDenied},
      {"A:", Mode::kOutput, kPermissionDenied},
      {"A:", Mode::kBinary, kPathAccessError},
      {"A:NOSUCH.BAS", Mode::kBinary, kFileNotFound},
      {"A:OLD.BAS", Mode::kBinary, kFileNotFound},
      {"A:BROKEN.BAS", Mode::kBinary, kDiskMediaError},
      {"T:BROKEN", Mode::kBinary, kDiskMediaError},
      {"A:SUB\\GAME.BAS", Mode::kBinary, kPathNotFound},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf([&] { OpenChannel(1, row.name, row.mode, 128); }), row.error) << row.name;
    EXPECT_FALSE(ChannelIsOpen(1)) << row.name;
  }
  EXPECT_EQ(ErrorOf([] { HostPathOf("A:GAME.BAS"); }), kPermissionDenied);
}

TEST_F(ImageDrivesTest, RepeatedAndEmptyNamesAreServedUnderAliases) {
  testing::CassetteImageWriter tape;
  tape.File({"GAME", 1, true, "FIRST\r"});
  tape.File({"GAME", 1, true, "SECOND\r"});
  tape.File({"", 1, true, "NAMELESS\r"});
  drive_c_.Write("twice.cas", tape.Bytes());
  ChangeDirectory("\\TWICE.CAS");
  EXPECT_EQ(Listing("*.*"), (std::vector<Text>{"GAME", "GAME-1", "-1"}));
  // A mask matches an aliased member by its own name too.
  EXPECT_EQ(Listing("GAME"), (std::vector<Text>{"GAME", "GAME-1"}));
  EXPECT_EQ(ReadThrough("GAME"), "FIRST\r");
  EXPECT_EQ(ReadThrough("game-1"), "SECOND\r");
  EXPECT_EQ(ReadThrough("-1"), "NAMELESS\r");
  ChangeDirectory("\\");
  fs::remove(drive_c_.path() / "twice.cas");
}

TEST_F(ImageDrivesTest, DamagedAndChangedImages) {
  // A disk too short for its file system cannot be listed: 72, also as a drive.
  drive_c_.Write("games/SHORT.DSK", testing::GamesDisk().substr(0, 100000));
  EXPECT_EQ(ErrorOf([] { Listing("\\GAMES\\SHORT.DSK\\*.*"); }), kDiskMediaError);
  setenv("COCO_DRIVE_B", (drive_c_.path() / "games/SHORT.DSK").c_str(), 1);
  ResetDrivesForTesting();
  EXPECT_EQ(ErrorOf([] { Listing("B:*.*"); }), kDiskMediaError);
  unsetenv("COCO_DRIVE_B");
  fs::remove(drive_c_.path() / "games/SHORT.DSK");
  // A plain file named as an image, by its extension or as a drive, says
  // why it is none.
  drive_c_.Write("games/NOTES.CAS", "NOT A TAPE\r");
  setenv("COCO_DRIVE_B", (drive_c_.path() / "games/plain.txt").c_str(), 1);
  ResetDrivesForTesting();
  const auto detail_of = [](const Text& mask) {
    try {
      Listing(mask);
    } catch (const HostError& error) {
      return std::to_string(error.number()) + " " + error.detail();
    }
    return std::string("listed");
  };
  EXPECT_EQ(detail_of("B:*.*"),
            "72 image plain.txt: it is neither a Disk BASIC disk nor a cassette tape");
  EXPECT_EQ(detail_of("\\GAMES\\NOTES.CAS\\*.*"),
            "72 image NOTES.CAS: no cassette tape: no leader and sync byte in it");
  unsetenv("COCO_DRIVE_B");
  fs::remove(drive_c_.path() / "games/NOTES.CAS");
  // A drive whose image has gone is not ready.
  setenv("COCO_DRIVE_B", (drive_c_.path() / "gone.dsk").c_str(), 1);
  ResetDrivesForTesting();
  EXPECT_EQ(ErrorOf([] { Listing("B:*.*"); }), kDiskNotReady);
  unsetenv("COCO_DRIVE_B");

  // An image replaced while it is a directory is listed afresh.
  fs::create_directory(drive_c_.path() / "spare");
  const std::string spare = drive_c_.Write("spare/SPARE.CAS", testing::GamesTape()).string();
  ChangeDirectory("\\SPARE\\SPARE.CAS");
  EXPECT_EQ(Listing("*.*").size(), 5u);
  testing::CassetteImageWriter one;
  one.File({"ONLY", 1, true, "X\r"});
  drive_c_.Write("spare/SPARE.CAS", one.Bytes());
  EXPECT_EQ(Listing("*.*"), (std::vector<Text>{"ONLY"}));
  EXPECT_EQ(ReadThrough("ONLY"), "X\r");
  fs::remove_all(drive_c_.path() / "spare");
}

}  // namespace
}  // namespace coco
