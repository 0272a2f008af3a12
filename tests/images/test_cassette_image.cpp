// Cassette images: the listing of several files, their bytes whatever
// stands between blocks and files, and damaged blocks.
#include "services/files/images/cassette_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/files/images/image.h"
#include "tests/basic/program_bytes.h"
#include "tests/support/image_writer.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::CassetteImageWriter;
using testing::TapeFile;

// Goes through Image, which serves the names and reads the members; the tests that need only the
// raw listing call ListCassette directly.
Image TapeOf(const std::string& bytes) {
  return Image::FromBytes(std::make_shared<MemoryBytes>(bytes), "GAMES.CAS");
}

// Built on the first call and shared by reference, in tape order. The tests pair entry i with
// member i and name entries 0 to 3 by number, so a new file belongs at the end and needs its own
// row in the listing test.
const std::vector<TapeFile>& Files() {
  // A data block holds at most 255 bytes, and the sizes play on that: the 605 bytes of the first
  // GAME fill 255 + 255 + 95, the 300 of LOADER 255 + 45, and EXACT ends right where its second
  // block does. The second GAME and the empty name both force an alias.
  static const std::vector<TapeFile> files = {
      // Three data blocks of a tokenized program.
      {"GAME", 0, false,
       testing::ProgramBody({{10, testing::LetterPattern(250)},
                             {20, testing::LetterPattern(250)},
                             {30, testing::LetterPattern(90)}})},
      {"LOADER", 2, false, testing::LetterPattern(300), 0x0E00, 0x0E10},
      {"HELLO", 0, true, "10 PRINT \"HELLO\"\r"},
      {"MSG BASE", 1, true, "LINE ONE\rLINE TWO\r"},
      {"L+", 0, true, "10 ?\"L+\"\r"},
      {"GAME", 0, true, "10 REM THE OTHER GAME\r"},
      {"", 2, false, "\x39", 0x3F00, 0x3F00},
      {"EMPTY", 1, true, ""},
      {"EXACT", 1, true, testing::LetterPattern(510)},  // two full blocks
  };
  return files;
}

// What can stand between blocks and files: one leader byte, none, a long
// leader; noise and a sync byte that follows no leader between files.
std::string HandfulTape() {
  CassetteImageWriter tape;
  const std::vector<TapeFile>& files = Files();
  tape.File(files[0]);
  tape.File(files[1], 0);
  tape.File(files[2]);
  // The explicit length keeps the zero bytes; without it the string would end at the first one and
  // be empty. The last three bytes read as a sync byte, type 0x00 and length 15, just like the
  // start of a name block. The reader has to reject that and still find MSG BASE behind it.
  tape.Raw(std::string("\x00\x13\x37\x3C\x00\x0F", 6));
  tape.File(files[3], 20);
  for (std::size_t i = 4; i < files.size(); ++i) tape.File(files[i]);
  // Zero bytes after the last end-of-file block must add neither a member nor an error.
  tape.Raw(std::string(40, '\0'));
  return tape.Bytes();
}

TEST(CassetteImageTest, ListsEveryFileUnderItsOwnNameTypeAndSize) {
  const Image image = TapeOf(HandfulTape());
  struct Row {
    const char* name;
    const char* served;
    int type;
    bool ascii;
    std::uint32_t size;
    std::uint16_t load, exec;
    bool needs_alias;
  };
  // The name is the one on the tape, the served name the unique one: the second GAME becomes
  // GAME-1 and the empty name becomes -1. Sizes count file bytes only, without block headers and
  // checksums.
  const Row rows[] = {
      {"GAME", "GAME", 0, false, 605, 0, 0, false},
      {"LOADER", "LOADER", 2, false, 300, 0x0E00, 0x0E10, false},
      {"HELLO", "HELLO", 0, true, 17, 0, 0, false},
      {"MSG BASE", "MSG BASE", 1, true, 18, 0, 0, false},
      {"L+", "L+", 0, true, 9, 0, 0, false},
      {"GAME", "GAME-1", 0, true, 22, 0, 0, true},
      {"", "-1", 2, false, 1, 0x3F00, 0x3F00, true},
      {"EMPTY", "EMPTY", 1, true, 0, 0, 0, false},
      {"EXACT", "EXACT", 1, true, 510, 0, 0, false},
  };
  ASSERT_EQ(image.kind(), ImageKind::kCassette);
  // An assertion that stops the test, since the loop below indexes the members by row.
  ASSERT_EQ(image.members().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ImageMember& member = image.members()[i];
    SCOPED_TRACE(rows[i].served);
    EXPECT_EQ(member.name, rows[i].name);
    EXPECT_EQ(image.names()[i], rows[i].served);
    EXPECT_EQ(member.file_type, rows[i].type);
    EXPECT_EQ(member.ascii, rows[i].ascii);
    EXPECT_EQ(member.size, rows[i].size);
    EXPECT_EQ(member.load_address, rows[i].load);
    EXPECT_EQ(member.exec_address, rows[i].exec);
    EXPECT_EQ(member.needs_alias, rows[i].needs_alias);
    EXPECT_TRUE(member.readable()) << member.problem;
  }
}

TEST(CassetteImageTest, ReadsEveryFileWholeAndInPiecesAcrossBlocks) {
  const Image image = TapeOf(HandfulTape());
  for (std::size_t i = 0; i < Files().size(); ++i) {
    SCOPED_TRACE(image.names()[i]);
    EXPECT_EQ(image.ReadMember(i), Files()[i].bytes);
    const auto reader = image.OpenMember(i);
    std::string pieces;
    // An empty piece marks the end of the file, so EMPTY ends the loop at once. Reads of 100 bytes
    // do not line up with blocks of 255: the third piece takes bytes 200 to 299 and must join two
    // blocks.
    for (std::string piece = reader->Read(100); !piece.empty(); piece = reader->Read(100))
      pieces += piece;
    EXPECT_EQ(pieces, Files()[i].bytes);
  }
}

TEST(CassetteImageTest, HostFilesOfTapeMembersCarryWhatTheTapeLeftOut) {
  const Image image = TapeOf(HandfulTape());
  const std::string program = image.HostFileOf(0).bytes;
  // A tokenized program gains a three-byte head: 0xFF and the length, high byte first, 0x025D =
  // 605.
  EXPECT_EQ(program.substr(0, 3), std::string("\xFF\x02\x5D", 3));  // 605 bytes
  EXPECT_EQ(program.substr(3), Files()[0].bytes);
  const std::string code = image.HostFileOf(1).bytes;
  // Machine code gains a head of 0x00, the length 0x012C and the load address, then after the code
  // a tail of 0xFF, a zero length and the start address. The code thus lies at 5 to 304 and the
  // tail begins at 305.
  EXPECT_EQ(code.substr(0, 5), std::string("\x00\x01\x2C\x0E\x00", 5));  // 300 bytes at 0E00
  EXPECT_EQ(code.substr(5, 300), Files()[1].bytes);
  EXPECT_EQ(code.substr(305), std::string("\xFF\x00\x00\x0E\x10", 5));
  // An ASCII program gets no head or tail.
  EXPECT_EQ(image.HostFileOf(2).bytes, Files()[2].bytes);
}

TEST(CassetteImageTest, ATapeOf1000FilesIsListedAndOneOfMoreIsError72) {
  CassetteImageWriter tape;
  for (int i = 0; i < 1000; ++i) tape.File({"F" + std::to_string(i), 1, true, "X"});
  EXPECT_EQ(ListCassette(MemoryBytes(tape.Bytes())).members.size(), 1000u);
  tape.File({"ONE MORE", 1, true, "X"});
  EXPECT_EQ(testing::ErrorOf([&] { ListCassette(MemoryBytes(tape.Bytes())); }), kDiskMediaError);
  // One byte over the size limit. The filler holds no sync byte, so there is no block to complain
  // about and only the size can cause the error.
  const std::string huge(kLargestCassetteImage + 1, '\x55');
  EXPECT_EQ(testing::ErrorOf([&] { ListCassette(MemoryBytes(huge)); }), kDiskMediaError);
}

TEST(CassetteImageTest, ATapeThatStartsAtItsSyncByteIsRead) {
  CassetteImageWriter tape;
  // NameBlock and Block write no leader of their own, so the very first byte of this tape is the
  // sync byte.
  tape.NameBlock({"NOLEAD", 1, true, ""});
  tape.Block(0x01, "DATA");
  tape.Block(0xFF, "");
  const Image image = TapeOf(tape.Bytes());
  ASSERT_EQ(image.names(), std::vector<std::string>{"NOLEAD"});
  EXPECT_EQ(image.ReadMember(0), "DATA");
}

// Files A, B and C; B is damaged, A and C stay readable.
TEST(CassetteImageTest, ADamagedFileIsError72AndTheOthersStayReadable) {
  const TapeFile a{"A", 1, true, testing::LetterPattern(300)};
  // 400 bytes make four blocks: 0 is the name block, 1 holds 255 data bytes, 2 holds the other
  // 145, and 3 is the end-of-file block. The damage below picks its offsets by these numbers.
  const TapeFile b{"B", 0, false, testing::BytePattern(400)};
  const TapeFile c{"C", 2, false, "CODE", 0x1000, 0x1000};
  // The first half of B, up to its first data block. Rows put their damage between this and b_end,
  // or leave b_end out so that B never ends properly.
  const auto b_start = [&](CassetteImageWriter& tape) {
    tape.Leader(128);
    tape.NameBlock(b);
    tape.Leader(128);
    tape.Block(0x01, b.bytes.substr(0, 255));
  };
  const auto b_end = [&](CassetteImageWriter& tape) {
    tape.Leader(1);
    tape.Block(0x01, b.bytes.substr(255));
    tape.Leader(1);
    tape.Block(0xFF, "");
  };
  struct Row {
    const char* what;
    std::function<void(CassetteImageWriter&)> write_b;
    // Changes the tape's bytes; `blocks` are the offsets of B's blocks.
    std::function<void(std::string&, const std::vector<std::size_t>& blocks)> damage;
    bool c_follows;
    const char* problem;
  };
  const auto whole_b = [&](CassetteImageWriter& tape) { tape.File(b); };
  const auto keep = [](std::string&, const std::vector<std::size_t>&) {};
  // An offset points at a block's sync byte; type and length follow, so data starts at +3. The
  // checksum of a full data block is therefore at +3 + 255, that of a name block at +3 + 15. The
  // rows that cut the tape write no C, because it would be cut off too.
  const Row rows[] = {
      {"bad checksum in a data block", whole_b,
       [](std::string& t, const auto& blocks) { t[blocks[1] + 3 + 255] ^= 1; }, true,
       "fails its checksum"},
      {"a data byte changed", whole_b,
       [](std::string& t, const auto& blocks) { t[blocks[2] + 10] ^= 0x40; }, true,
       "fails its checksum"},
      {"bad checksum in the name block", whole_b,
       [](std::string& t, const auto& blocks) { t[blocks[0] + 3 + 15] ^= 1; }, true,
       "name block fails its checksum"},
      {"a short name block",
       [&](CassetteImageWriter& tape) {
         tape.Leader(128);
         // Eight name characters and a type byte: enough to list the file as B, but short of the
         // 15 bytes a name block needs.
         tape.Block(0x00, "B       \x01");
         b_end(tape);
       },
       keep, true, "name block holds 9 bytes"},
      {"a sync byte in a gap that opens no good block",
       [&](CassetteImageWriter& tape) {
         b_start(tape);
         // Reads as a data block of two bytes. It takes the leader byte 0x55 and the real sync
         // byte 0x3C as data, and the next type byte 0x01 as checksum, while the sum is 0x01 +
         // 0x02 + 0x55 + 0x3C = 0x94. Between files such a byte is noise; inside a file it is
         // damage.
         tape.Raw(std::string("\x00\x3C\x01\x02", 4));
         b_end(tape);
       },
       keep, true, "fails its checksum"},
      {"a block of unknown type",
       [&](CassetteImageWriter& tape) {
         b_start(tape);
         tape.Block(0x07, "?");
         b_end(tape);
       },
       keep, true, "unknown type 0x07"},
      {"an end-of-file block with data",
       [&](CassetteImageWriter& tape) {
         b_start(tape);
         // This block stands in for the end of B, so b_end is not called.
         tape.Block(0xFF, "!");
       },
       keep, true, "end-of-file block holds data"},
      {"a new file before the end-of-file block", b_start, keep, true, "a new file starts"},
      {"cut inside a data block", whole_b,
       [](std::string& t, const auto& blocks) { t.resize(blocks[2] + 40); }, false,
       "ends inside the block"},
      {"cut before the end-of-file block", whole_b,
       [](std::string& t, const auto& blocks) { t.resize(blocks[3]); }, false,
       "ends before its end-of-file block"},
      {"cut inside the name block", whole_b,
       [](std::string& t, const auto& blocks) { t.resize(blocks[0] + 9); }, false,
       "ends inside its name block"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CassetteImageWriter tape;
    tape.File(a);
    // Counted before B is written, so that the slice below starts at B's name block whatever
    // number of blocks A took.
    const std::size_t first_of_b = tape.Blocks().size();
    row.write_b(tape);
    // Taken before C is added, so the list ends with B's last block. C is only appended, which
    // leaves these offsets valid.
    const std::vector<std::size_t> b_blocks(tape.Blocks().begin() + first_of_b,
                                            tape.Blocks().end());
    if (row.c_follows) tape.File(c);
    std::string bytes = tape.Bytes();
    row.damage(bytes, b_blocks);
    const Image image = TapeOf(bytes);
    // The damaged file keeps its place in the listing with its name and problem; it is not
    // dropped.
    ASSERT_EQ(image.members().size(), row.c_follows ? 3u : 2u);
    EXPECT_EQ(image.ReadMember(0), a.bytes);
    const ImageMember& damaged = image.members()[1];
    EXPECT_EQ(damaged.name, "B");
    EXPECT_EQ(damaged.error, kDiskMediaError);
    EXPECT_NE(damaged.problem.find(row.problem), std::string::npos) << damaged.problem;
    EXPECT_EQ(testing::ErrorOf([&] { image.ReadMember(1); }), kDiskMediaError);
    if (row.c_follows) {
      EXPECT_EQ(image.ReadMember(2), c.bytes);
    }
  }
}

// As a common tape tool writes them: 0x00 bytes between the name block and
// the first data block, and between data blocks; the CoCo skips them.
TEST(CassetteImageTest, GapsBetweenBlocksAreSkippedUpToTheNextSyncByte) {
  const TapeFile file{"GAPPY", 0, false, testing::BytePattern(600)};
  CassetteImageWriter tape;
  tape.Leader(128);
  tape.NameBlock(file);
  tape.Raw(std::string(40, '\0'));
  tape.Leader(128);
  // 600 bytes give blocks of 255, 255 and 90. The three zero bytes stand directly before each sync
  // byte, so a block must be found without a leader right in front of it.
  for (std::size_t at = 0; at < file.bytes.size(); at += 255) {
    tape.Raw(std::string(3, '\0'));
    tape.Block(0x01, file.bytes.substr(at, 255));
  }
  // Bytes other than zero may fill a gap too, as long as none is a sync byte.
  tape.Raw(std::string("\x00\x13\x37", 3));
  tape.Block(0xFF, "");
  tape.File({"NEXT", 1, true, "X\r"});
  const Image image = TapeOf(tape.Bytes());
  ASSERT_EQ(image.names(), (std::vector<std::string>{"GAPPY", "NEXT"}));
  EXPECT_TRUE(image.members()[0].readable()) << image.members()[0].problem;
  EXPECT_EQ(image.ReadMember(0), file.bytes);
  EXPECT_EQ(image.ReadMember(1), "X\r");
}

TEST(CassetteImageTest, ATapeWithoutAnyNameBlockListsNothing) {
  CassetteImageWriter tape;
  tape.Leader(128);
  // Data and end-of-file blocks with no name block before them belong to no file; they are passed
  // over without an error.
  tape.Block(0x01, "ORPHAN DATA");
  tape.Block(0xFF, "");
  EXPECT_TRUE(ListCassette(MemoryBytes(tape.Bytes())).members.empty());
}

}  // namespace
}  // namespace coco
