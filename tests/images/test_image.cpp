// Images as host files: opening, finding members, and an image cut after it
// was listed.
#include "services/files/images/image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/image_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::ErrorOf;

// Builds a three-member disk in memory, writes it to a temporary directory and opens it through
// Image, comparing names, contents and error numbers with what went in. Members are addressed by
// their place in the directory: 0 and 2 share the name GAME.BAS, and 1 is BIG.BIN, placed by hand
// in granules 60 to 62. The cutting tests open the image first and shorten the host file
// afterwards, so the listing describes bytes that are gone by the time a member is read.
std::string Disk() {
  testing::DiskImageWriter disk;
  disk.Add({"GAME", "BAS", 0, true, "10 REM\r"});
  disk.Add({"BIG", "BIN", 2, false, testing::BytePattern(5000)}, {60, 61, 62});
  disk.Add({"GAME", "BAS", 0, true, "10 REM AGAIN\r"});
  return disk.Bytes();
}

TEST(ImageTest, OpensAnImageFileAndFindsMembersByTheirServedNames) {
  testing::TempDir dir;
  const std::string path = dir.Write("Games.Dsk", Disk()).string();
  EXPECT_EQ(KindOfImageFile(path), ImageKind::kDisk);
  const Image image = Image::Open(path);
  EXPECT_EQ(image.Find("GAME.BAS"), 0u);
  // Lookup ignores letter case. The second GAME.BAS is found under its alias GAME-1.BAS, and a
  // name without its extension matches nothing.
  EXPECT_EQ(image.Find("big.bin"), 1u);
  EXPECT_EQ(image.Find("GAME-1.BAS"), 2u);
  EXPECT_EQ(image.Find("GAME"), kNoMember);
  // 5000 bytes fill two granules of 2304 and 392 bytes of a third, so this read has to follow the
  // whole chain.
  EXPECT_EQ(image.ReadMember(1), testing::BytePattern(5000));
}

TEST(ImageTest, FilesThatAreNoImagesAndFilesThatCannotBeOpened) {
  testing::TempDir dir;
  const std::string plain = dir.Write("notes.txt", "NOT AN IMAGE\r\n").string();
  const std::string missing = (dir.path() / "missing.dsk").string();
  std::filesystem::create_directory(dir.path() / "folder.dsk");
  const std::string folder = (dir.path() / "folder.dsk").string();
  EXPECT_EQ(KindOfImageFile(plain), ImageKind::kNone);
  EXPECT_EQ(ErrorOf([&] { Image::Open(plain); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { Image::Open(missing); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { Image::Open(folder); }), kPathAccessError);
  // Named as images, they are read as images, and say why they are none.
  struct Row {
    const char* name;
    std::string bytes;
    const char* detail;
  };
  // The disk is cut at 100000 of its 161280 bytes, which is not even a whole number of 256-byte
  // sectors.
  const Row rows[] = {
      {"short.dsk", Disk().substr(0, 100000), "no Disk BASIC disk"},
      {"notes.cas", "NOT A TAPE\r\n", "no leader and sync byte"},
      {"empty.cas", "", "no leader and sync byte"},
      {"notes.wav", "NOT A RECORDING\r\n", "no RIFF WAVE recording"},
  };
  for (const Row& row : rows) {
    const std::string path = dir.Write(row.name, row.bytes).string();
    try {
      Image::Open(path);
      // Reached when Open throws nothing, which would otherwise let the row pass unnoticed.
      ADD_FAILURE() << row.name << " listed";
    } catch (const HostError& error) {
      EXPECT_EQ(error.number(), kDiskMediaError) << row.name;
      EXPECT_NE(error.detail().find(row.detail), std::string::npos) << error.detail();
    }
  }
}

TEST(ImageTest, AnImageCutAfterItsListingNeverGivesAMemberAsIfWhole) {
  testing::TempDir dir;
  const std::string path = dir.Write("games.dsk", Disk()).string();
  const Image image = Image::Open(path);
  // BIG.BIN's granules 60 and 61 lie on track 31, 62 on track 32, which the
  // cut takes away.
  std::filesystem::resize_file(path, 32 * 18 * 256);
  // A whole read needs all three granules, so it fails instead of returning the 4608 bytes still
  // there.
  EXPECT_EQ(ErrorOf([&] { image.ReadMember(1); }), kDiskMediaError);
  const auto reader = image.OpenMember(1);
  // Read piece by piece, the member still gives its first two granules, 2 * 2304 = 4608 bytes. The
  // very next byte lies in granule 62 and raises the error.
  EXPECT_EQ(reader->Read(2 * 2304), testing::BytePattern(5000).substr(0, 2 * 2304));
  EXPECT_EQ(ErrorOf([&] { reader->Read(1); }), kDiskMediaError);
  EXPECT_EQ(image.ReadMember(0), "10 REM\r");
}

TEST(ImageTest, ATapeCutAfterItsListingNeverGivesAMemberAsIfWhole) {
  testing::TempDir dir;
  testing::CassetteImageWriter tape;
  tape.File({"LONG", 1, true, testing::LetterPattern(1000)});
  const std::string path = dir.Write("games.cas", tape.Bytes()).string();
  const Image image = Image::Open(path);
  // Entry 0 of Blocks() is the name block, so entry 3 is where the third data block starts. A
  // block holds at most 255 bytes, so the 1000 bytes need four, and the cut takes the last two or
  // more.
  std::filesystem::resize_file(path, tape.Blocks()[3]);
  EXPECT_EQ(ErrorOf([&] { image.ReadMember(0); }), kDiskMediaError);
}

}  // namespace
}  // namespace coco
