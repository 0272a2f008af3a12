// Disk BASIC images: the listing, the bytes of every member, the layouts a
// header allows, and damaged entries and chains.
#include "services/files/images/disk_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/files/images/image.h"
#include "tests/support/image_writer.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::DiskFile;
using testing::DiskImageWriter;

// A tokenized program as it lies on disk: 0xFF, the body's length with the high byte first, then
// the body. Program(2400) begins FF 09 60 and is 2403 bytes long. The length has two bytes, so a
// body must stay below 65536.
std::string Program(std::size_t body_size) {
  const std::string body = testing::BytePattern(body_size);
  return std::string("\xFF", 1) + static_cast<char>(body.size() >> 8) +
         static_cast<char>(body.size() & 0xFF) + body;
}

// The handful of files of the listing, in directory order; entry 4 is
// deleted. The first spans granules 33 and 34, across track 17.
const std::vector<DiskFile>& Files() {
  // A sector holds 256 bytes and a granule nine sectors, 2304 bytes. GAME's 2403 bytes need two
  // granules, FULL ends exactly at the end of its third sector, and FRAG's 4908 bytes need three
  // granules.
  static const std::vector<DiskFile> files = {
      {"GAME", "BAS", 0, false, Program(2400)},
      {"FULL", "DAT", 1, false, testing::LetterPattern(3 * 256)},
      {"LOADER", "BIN", 2, false,
       std::string("\x00\x00\x05\x0E\x00", 5) + "CODE!" + std::string("\xFF\x00\x00\x0E\x00", 5)},
      {"HELLO", "BAS", 0, true, "10 PRINT \"HELLO\"\r20 GOTO 10\r"},
      {"OLD", "BAS", 0, true, "10 REM GONE\r"},
      {"MSG BASE", "DAT", 1, true, "LINE ONE\rLINE TWO\r"},
      {"L+", "BAS", 0, true, "10 ?\"L+\"\r"},
      {"GAME", "BAS", 0, true, "10 REM THE OTHER GAME\r"},
      {"EMPTY", "DAT", 1, false, ""},
      {"NOTES", "", 3, true, "SOME TEXT\r"},
      {"FRAG", "BIN", 2, false, testing::BytePattern(2 * 2304 + 300)},
  };
  return files;
}

// Positions in Files(); inserting or moving a file there means changing these too.
constexpr int kDeletedEntry = 4;
constexpr int kFragmentedEntry = 10;

// Returns the writer and not the bytes, so that a test can still damage entries or choose a header
// and the number of sides.
DiskImageWriter HandfulDisk() {
  DiskImageWriter disk;
  for (int i = 0; i < static_cast<int>(Files().size()); ++i) {
    if (i == kFragmentedEntry) {
      // One granule for each part of FRAG, neither adjacent nor ascending, so a reader that
      // ignores the chain gets the wrong bytes.
      disk.Add(Files()[i], {60, 2, 11});
    } else {
      disk.Add(Files()[i]);
    }
  }
  // Deleted only after every file has been added, which leaves a hole with live entries on both
  // sides. Reading must go on past it.
  disk.Delete(kDeletedEntry);
  return disk;
}

Image DiskOf(const std::string& bytes) {
  return Image::FromBytes(std::make_shared<MemoryBytes>(bytes), "GAMES.DSK");
}

// The files that the listing shows, in order: all but the deleted one.
std::vector<DiskFile> ListedFiles() {
  // Works on a copy, as Files() is shared. Entry i of the result matches member i of the image;
  // behind the hole that is one less than the directory entry, so MSG BASE is entry 5 but member
  // 4.
  std::vector<DiskFile> files = Files();
  files.erase(files.begin() + kDeletedEntry);
  return files;
}

TEST(DiskImageTest, ListsEveryEntryUnderItsOwnNameTypeAndSize) {
  const Image image = DiskOf(HandfulDisk().Bytes());
  struct Row {
    const char* name;
    const char* served;
    int type;
    bool ascii;
    std::uint32_t size;
    bool needs_alias;
  };
  // The alias number goes before the extension, GAME-1.BAS, and a blank extension leaves no dot,
  // as in NOTES. Sizes are exact byte counts, not whole sectors: LOADER is 5 + 5 + 5 = 15.
  const Row rows[] = {
      {"GAME.BAS", "GAME.BAS", 0, false, 2403, false},
      {"FULL.DAT", "FULL.DAT", 1, false, 768, false},  // last sector full
      {"LOADER.BIN", "LOADER.BIN", 2, false, 15, false},
      {"HELLO.BAS", "HELLO.BAS", 0, true, 28, false},
      {"MSG BASE.DAT", "MSG BASE.DAT", 1, true, 18, false},
      {"L+.BAS", "L+.BAS", 0, true, 9, false},
      {"GAME.BAS", "GAME-1.BAS", 0, true, 22, true},
      {"EMPTY.DAT", "EMPTY.DAT", 1, false, 0, false},
      {"NOTES", "NOTES", 3, true, 10, false},
      {"FRAG.BIN", "FRAG.BIN", 2, false, 2 * 2304 + 300, false},
  };
  ASSERT_EQ(image.kind(), ImageKind::kDisk);
  ASSERT_EQ(image.members().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ImageMember& member = image.members()[i];
    SCOPED_TRACE(rows[i].served);
    EXPECT_EQ(member.name, rows[i].name);
    EXPECT_EQ(image.names()[i], rows[i].served);
    EXPECT_EQ(member.file_type, rows[i].type);
    EXPECT_EQ(member.ascii, rows[i].ascii);
    EXPECT_EQ(member.size, rows[i].size);
    EXPECT_EQ(member.needs_alias, rows[i].needs_alias);
    EXPECT_TRUE(member.readable()) << member.problem;
  }
}

TEST(DiskImageTest, ReadsEveryMemberWholeAndInPiecesAcrossSectorsAndGranules) {
  const Image image = DiskOf(HandfulDisk().Bytes());
  const std::vector<DiskFile> files = ListedFiles();
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(image.names()[i]);
    EXPECT_EQ(image.ReadMember(i), files[i].bytes);
    const auto reader = image.OpenMember(i);
    std::string pieces;
    // Pieces of 100 bytes straddle both kinds of border: in GAME the third piece crosses the
    // sector end at 256 and the 24th, bytes 2300 to 2399, the granule end at 2304.
    for (std::string piece = reader->Read(100); !piece.empty(); piece = reader->Read(100))
      pieces += piece;
    EXPECT_EQ(pieces, files[i].bytes);
    // Reading on after the end keeps giving an empty string.
    EXPECT_EQ(reader->Read(1), "");
  }
}

// Built byte by byte here, apart from the writer: granule 33 is track 16,
// sectors 10-18; granule 34 is track 18, sectors 1-9.
TEST(DiskImageTest, GranulesLieWhereTheLayoutPutsThem) {
  // 35 tracks of 18 sectors. The filler 0xFF marks every granule as free and every directory entry
  // as unused, so only what is written below counts.
  std::string image(35 * 18 * 256, '\xFF');
  const std::size_t track17 = 17 * 18 * 256;
  // On track 17 the granule table is in the second sector and the directory starts in the third.
  const std::size_t table = track17 + 1 * 256;
  const std::size_t directory = track17 + 2 * 256;
  // A table byte is either the next granule of the chain or, for the last one, 0xC0 plus the
  // number of sectors used.
  image[table + 33] = 34;
  image[table + 34] = '\xC1';  // one sector used
  // Name and extension padded to 8 and 3 characters, type 2, ASCII flag 0, first granule 0x21 =
  // 33, and 3 bytes in the last sector, high byte first. Zero bytes fill the entry up to 32.
  const std::string entry =
      std::string("SPLIT   BIN\x02\x00\x21\x00\x03", 16) + std::string(16, '\0');
  image.replace(directory, entry.size(), entry);
  // A track is 4608 bytes, so this is the tenth sector of track 16, the start of its second
  // granule. The chain then jumps over track 17, which holds the directory and no granules.
  image.replace(16 * 4608 + 9 * 256, 2304, std::string(2304, 'A'));
  image.replace(18 * 4608, 3, "BCD");
  const Image disk = DiskOf(image);
  ASSERT_EQ(disk.names(), std::vector<std::string>{"SPLIT.BIN"});
  EXPECT_EQ(disk.ReadMember(0), std::string(2304, 'A') + "BCD");
}

TEST(DiskImageTest, HeadersThatGiveTheDiskBasicLayoutAreSkipped) {
  struct Row {
    const char* what;
    std::string header;
    int sides;
  };
  // The first header byte gives the sectors per track, the second the sides. The sides passed to
  // the writer must agree with it, since they decide how far apart the tracks of side 0 lie.
  const Row rows[] = {
      {"one byte: 18 sectors a track", std::string("\x12", 1), 1},
      {"two sides, read side 0", std::string("\x12\x02", 2), 2},
      {"five bytes, two sides", std::string("\x12\x02\x01\x01\x00", 5), 2},
      {"five bytes, one side", std::string("\x12\x01\x01\x01\x00", 5), 1},
  };
  const std::vector<DiskFile> files = ListedFiles();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Image image = DiskOf(HandfulDisk().Bytes(row.header, row.sides));
    ASSERT_EQ(image.members().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(image.ReadMember(i), files[i].bytes);
  }
}

TEST(DiskImageTest, ImagesWithoutAReadableFileSystemAreError72) {
  struct Row {
    const char* what;
    std::string image;
    const char* detail;
  };
  // With two sides each track takes 2 * 4608 bytes. The cut after 68 * 4608 bytes and the two
  // header bytes leaves tracks 0 to 33 whole and drops track 34 on both sides.
  const Row rows[] = {
      {"34 tracks", DiskImageWriter(34).Bytes(), "too short for 35 tracks"},
      {"two sides, side 0 of track 34 missing",
       DiskImageWriter(35).Bytes(std::string("\x12\x02", 2), 2).substr(0, 2 + 68 * 4608),
       "too short"},
      {"ten sectors a track", DiskImageWriter().Bytes(std::string("\x0A", 1)), "10 sectors"},
      {"three sides", DiskImageWriter().Bytes(std::string("\x12\x03", 2)), "3 sides"},
      {"128-byte sectors", DiskImageWriter().Bytes(std::string("\x12\x01\x00", 3)), "size"},
      {"attribute bytes", DiskImageWriter().Bytes(std::string("\x12\x01\x01\x01\x01", 5)),
       "attribute"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Caught by hand, because the detail text is checked as well as the error number.
    try {
      ListDisk(MemoryBytes(row.image));
      // The next line is reached only if nothing was thrown; it records a failure and lets the
      // other rows run.
      ADD_FAILURE() << "listed";
    } catch (const HostError& error) {
      EXPECT_EQ(error.number(), kDiskMediaError);
      EXPECT_NE(error.detail().find(row.detail), std::string::npos) << error.detail();
    }
  }
}

TEST(DiskImageTest, AnEmptyDirectoryListsNothing) {
  EXPECT_TRUE(DiskOf(DiskImageWriter().Bytes()).members().empty());
}

// The granules follow from the image's size: a file in the last granule, one
// that runs from the disk's last granule but one down to granule 0, and a
// chain that points one past the last granule.
TEST(DiskImageTest, DisksOf35_40And80TracksOnOneOrTwoSidesUseAllTheirGranules) {
  struct Row {
    int tracks;
    int sides;
    int granules;
    std::size_t image_size;
  };
  // Each track but the directory track gives two granules: (35 - 1) * 2 = 68 and (80 - 1) * 2 =
  // 158. A second side doubles the image size but adds no granules, because only side 0 is read.
  const Row rows[] = {
      {35, 1, 68, 161280}, {35, 2, 68, 322560},  {40, 1, 78, 184320},
      {40, 2, 78, 368640}, {80, 1, 158, 368640}, {80, 2, 158, 737280},
  };
  const std::string last = testing::LetterPattern(2000);
  const std::string across = testing::BytePattern(2304 + 700);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.tracks) + " tracks, " + std::to_string(row.sides) + " sides");
    DiskImageWriter disk(row.tracks);
    ASSERT_EQ(disk.granules(), row.granules);
    disk.Add({"LAST", "DAT", 1, false, last}, {row.granules - 1});
    // On 35 tracks the chain is 66, then 0: a full granule of 2304 bytes and 700 more.
    disk.Add({"ACROSS", "BIN", 2, false, across}, {row.granules - 2, 0});
    const int outside = disk.Add({"OUTSIDE", "DAT", 1, true, "X\r"}, {1});
    // The file is written to granule 1 first and then byte 13 of its entry, the first granule, is
    // changed. Granules count from 0, so the number of granules itself is the first invalid one.
    disk.SetEntryByte(outside, 13, static_cast<unsigned char>(row.granules));
    const std::string header = row.sides == 2 ? std::string("\x12\x02", 2) : "";
    const std::string bytes = disk.Bytes(header, row.sides);
    ASSERT_EQ(bytes.size(), row.image_size + header.size());
    const Image image = DiskOf(bytes);
    ASSERT_EQ(image.members().size(), 3u);
    EXPECT_EQ(image.ReadMember(0), last);
    EXPECT_EQ(image.ReadMember(1), across);
    EXPECT_NE(image.members()[2].problem.find("leaves the disk at granule " +
                                              std::to_string(row.granules)),
              std::string::npos)
        << image.members()[2].problem;
  }
}

// GAME.BAS (entry 0) is on granules 33 and 34 and ends with 99 bytes in its
// third sector.
TEST(DiskImageTest, ADamagedEntryIsError72ForThatMemberOnly) {
  struct Row {
    const char* what;
    std::function<void(DiskImageWriter&)> damage;
    const char* problem;
  };
  // The limits behind the numbers: granules run from 0 to 67, so 68 (0x44) is outside; 0x80 is
  // neither a granule nor a last-granule mark; 0xCA claims ten sectors where a granule has nine;
  // 0xC0 claims none although the entry still counts bytes in a last sector. Entry byte 11 is the
  // file type and byte 12 the ASCII flag, 0x00 or 0xFF.
  const Row rows[] = {
      {"chain loops", [](auto& d) { d.SetGranuleByte(34, 33); }, "loops back to granule 33"},
      {"granule names itself", [](auto& d) { d.SetGranuleByte(33, 33); }, "loops"},
      {"next granule outside", [](auto& d) { d.SetGranuleByte(33, 0x44); }, "leaves the disk"},
      {"next byte meaningless", [](auto& d) { d.SetGranuleByte(33, 0x80); }, "leaves the disk"},
      {"first granule outside", [](auto& d) { d.SetEntryByte(0, 13, 68); }, "leaves the disk"},
      {"chain meets a free granule", [](auto& d) { d.SetGranuleByte(34, 0xFF); }, "free granule"},
      {"last granule of 10 sectors", [](auto& d) { d.SetGranuleByte(34, 0xCA); }, "10 sectors"},
      {"257 bytes in the last sector",
       [](auto& d) {
         // Bytes 14 and 15 form one number, high byte first: 1 * 256 + 1 = 257, one more than a
         // sector holds.
         d.SetEntryByte(0, 14, 1);
         d.SetEntryByte(0, 15, 1);
       },
       "257 bytes"},
      {"bytes in a sector the granule does not use", [](auto& d) { d.SetGranuleByte(34, 0xC0); },
       "does not use"},
      {"file type 4", [](auto& d) { d.SetEntryByte(0, 11, 4); }, "file type 4"},
      {"ASCII flag 0x01", [](auto& d) { d.SetEntryByte(0, 12, 1); }, "ASCII flag 0x01"},
  };
  const std::vector<DiskFile> files = ListedFiles();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh disk for each row, so that damage does not add up.
    DiskImageWriter disk = HandfulDisk();
    row.damage(disk);
    const Image image = DiskOf(disk.Bytes());
    ASSERT_EQ(image.members().size(), files.size());
    const ImageMember& game = image.members()[0];
    EXPECT_EQ(game.name, "GAME.BAS");
    EXPECT_EQ(game.error, kDiskMediaError);
    EXPECT_NE(game.problem.find(row.problem), std::string::npos) << game.problem;
    // Opening fails by itself, before any byte is read.
    EXPECT_EQ(testing::ErrorOf([&] { image.OpenMember(0); }), kDiskMediaError);
    EXPECT_EQ(testing::ErrorOf([&] { image.ReadMember(0); }), kDiskMediaError);
    // Every other member must still give its full bytes, so a bad chain may not spoil the listing
    // of its neighbours.
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(image.ReadMember(i), files[i].bytes);
  }
}

TEST(DiskImageTest, ZeroBytesInTheLastSectorCountAsZero) {
  DiskImageWriter disk;
  // 600 bytes use three sectors, the last with 88 bytes. With that count set to 0 only the two
  // full sectors remain, 2 * 256 = 512 bytes, the first 512 of what was written.
  const int entry = disk.Add({"ODD", "DAT", 1, false, testing::LetterPattern(600)});
  disk.SetEntryByte(entry, 14, 0);
  disk.SetEntryByte(entry, 15, 0);
  const Image image = DiskOf(disk.Bytes());
  EXPECT_EQ(image.members()[0].size, 512u);
  EXPECT_EQ(image.ReadMember(0), testing::LetterPattern(512));
}

TEST(DiskImageTest, MemberIndexOutOfRangeIsError5) {
  const Image image = DiskOf(HandfulDisk().Bytes());
  // The member count is the smallest index out of range, so this catches a bounds check that is
  // off by one.
  EXPECT_EQ(testing::ErrorOf([&] { image.OpenMember(image.members().size()); }), kIllegalArgument);
  EXPECT_EQ(testing::ErrorOf([&] { image.HostFileOf(image.members().size()); }), kIllegalArgument);
}

}  // namespace
}  // namespace coco
