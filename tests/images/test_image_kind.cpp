// The kind of an image: contents first, the extension where they are not
// clear, and plain files.
#include "services/files/images/image_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/image_writer.h"
#include "tests/support/wav_writer.h"

namespace coco {
namespace {

// Makes small good and damaged images in memory and asks KindOfImage what each is under various
// host names. Each builder feeds several rows of one table, so the same bytes appear under
// matching, misleading and neutral names and the weight of the extension shows. No host file is
// touched: the bytes go in through MemoryBytes, and the name is just a string.
std::string GoodDisk() {
  testing::DiskImageWriter disk;
  disk.Add({"GAME", "BAS", 0, true, "10 REM\r"});
  return disk.Bytes();
}

// A disk whose granule table holds a byte that means nothing.
std::string DamagedDisk() {
  testing::DiskImageWriter disk;
  disk.Add({"GAME", "BAS", 0, true, "10 REM\r"});
  // 0x90 is neither a link to one of the 68 granules (0 to 67), nor a last-granule mark (0xC0 to
  // 0xC9), nor 0xFF for a free granule.
  disk.SetGranuleByte(40, 0x90);
  return disk.Bytes();
}

std::string GoodTape() {
  testing::CassetteImageWriter tape;
  tape.File({"GAME", 0, true, "10 REM\r"});
  return tape.Bytes();
}

// A tape whose first name block fails its checksum.
std::string DamagedTape() {
  std::string tape = GoodTape();
  // After 128 leader bytes come the sync byte, block type and length (3 bytes) and 15 bytes of
  // name data, so the checksum is at 146. Flipping one bit there leaves the name itself intact.
  tape[128 + 3 + 15] ^= 1;
  return tape;
}

TEST(ImageKindTest, ContentsDecideAndTheExtensionOnlyWhereTheyAreNotClear) {
  struct Row {
    const char* what;
    std::string bytes;
    const char* name;
    ImageKind kind;
  };
  // 35 tracks of 18 sectors of 256 bytes, 161280 in all: the right size, but nothing in it that
  // speaks for a disk.
  const std::string zeros(35 * 18 * 256, '\0');
  // Clear contents win over a wrong extension; damaged or meaningless contents take the kind their
  // extension names, and kNone without one. The last row passes its length, 6, because the literal
  // holds 0x00 bytes that would otherwise end it early.
  const Row rows[] = {
      {"a disk", GoodDisk(), "games.dsk", ImageKind::kDisk},
      {"a disk of any name", GoodDisk(), "GAMES", ImageKind::kDisk},
      {"a disk named as a tape", GoodDisk(), "games.cas", ImageKind::kDisk},
      {"a tape", GoodTape(), "games.cas", ImageKind::kCassette},
      {"a tape of any name", GoodTape(), "games.bin", ImageKind::kCassette},
      {"a tape named as a disk", GoodTape(), "games.dsk", ImageKind::kCassette},
      {"a damaged disk named .dsk", DamagedDisk(), "games.dsk", ImageKind::kDisk},
      {"a damaged disk named .DsK", DamagedDisk(), "GAMES.DsK", ImageKind::kDisk},
      {"a damaged disk of another name", DamagedDisk(), "games.img", ImageKind::kNone},
      {"a damaged tape named .cas", DamagedTape(), "games.CAS", ImageKind::kCassette},
      {"a damaged tape of another name", DamagedTape(), "games", ImageKind::kNone},
      {"zeros of a disk's size", zeros, "zeros", ImageKind::kNone},
      {"zeros of a disk's size named .dsk", zeros, "zeros.dsk", ImageKind::kDisk},
      {"a text named .dsk: a disk cut short", "10 PRINT\r", "notes.dsk", ImageKind::kDisk},
      {"a text named .cas: a tape with nothing on it", "10 PRINT\r", "notes.cas",
       ImageKind::kCassette},
      {"an empty file named .cas", "", "empty.cas", ImageKind::kCassette},
      {"a text named .wav: a recording of nothing", "10 PRINT\r", "notes.WAV",
       ImageKind::kCassette},
      {"a recording of any name", testing::RecordingOf(GoodTape()), "tape", ImageKind::kCassette},
      {"a recording named as a disk", testing::RecordingOf(GoodTape()), "tape.dsk",
       ImageKind::kCassette},
      {"a program", std::string("\xFF\x00\x05\x3C\x00\x0F", 6), "prog.bas", ImageKind::kNone},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(KindOfImage(MemoryBytes(row.bytes), row.name), row.kind) << row.what;
  }
}

TEST(ImageKindTest, ExtensionsInAnyLetterCase) {
  EXPECT_EQ(KindOfExtension("a.dsk"), ImageKind::kDisk);
  EXPECT_EQ(KindOfExtension("A.Cas"), ImageKind::kCassette);
  // Without a dot there is no extension, even if the whole name reads dsk. In a.dsk.bak the last
  // extension counts, and that is bak.
  EXPECT_EQ(KindOfExtension("dsk"), ImageKind::kNone);
  EXPECT_EQ(KindOfExtension("a.dsk.bak"), ImageKind::kNone);
}

}  // namespace
}  // namespace coco
