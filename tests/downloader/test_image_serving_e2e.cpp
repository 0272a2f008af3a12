// DLOADs straight out of disk and cassette images: the real pendrake in a
// real 80x25 terminal (tmux), serving a drive mapped to a disk image or a
// directory answer that names a tape image, and the CoCo played by
// cocosim on a pty. Every file type arrives as the CoCo is owed it, DLOADDIR
// comes from memory, damaged members and binary data are refused while
// serving goes on, and nothing is written into an image or beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basic/list_form.h"
#include "tests/downloader/startup_screen_table.h"
#include "tests/support/pendrake_test.h"
#include "tests/support/served_images.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wav_writer.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

using namespace std::chrono_literals;

using testing::kSucceeded;

struct Loaded {
  std::string name;
  int type;
  int format;
  std::string data;
};

std::string ListText() {
  const std::optional<std::string> text = ListTextOfProgram(testing::ImageProgramFile());
  return text.value_or("no LIST text");
}

// An ASCII transfer whose last block is short ends in a CR the data lacks.
std::string AsAsciiArrives(const std::string& text) {
  if (text.empty() || text.back() == '\r' || text.size() % 128 == 0) return text;
  return text + "\r";
}

std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ImageServingTest : public testing::PendrakeTest {
 protected:
  void SetUp() override {
    PendrakeTest::SetUp();
    drive_c_.Write("games/ARCADE.DSK", testing::GamesDisk());
    drive_c_.Write("games/tapes.cas", testing::GamesTape());
  }
  void TearDown() override {
    session_.reset();
    EXPECT_EQ(drive_c_.Read("games/ARCADE.DSK"), testing::GamesDisk());
    EXPECT_EQ(drive_c_.Read("games/tapes.cas"), testing::GamesTape());
    EXPECT_EQ(NamesIn(drive_c_.path() / "games"),
              (std::vector<std::string>{"ARCADE.DSK", "tapes.cas"}))
        << "nothing is written beside an image";
  }

  // pendrake in C:\GAMES, answering the drive and directory prompts; drive
  // A: is the disk image.
  void Start(const std::string& drive, const std::string& directory) {
    StartServing({.drive = drive, .directory = directory},
                 {{"COCO_DRIVE_A", (drive_c_.path() / "games/ARCADE.DSK").string()}}, "games");
  }

  void ExpectLoaded(const Loaded& expected) {
    SCOPED_TRACE(expected.name);
    const cocosim::Result result = Dload(expected.name);
    EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
    EXPECT_EQ(result.file_type, expected.type);
    EXPECT_EQ(result.file_format, expected.format);
    EXPECT_EQ(result.data, expected.data);
    EXPECT_TRUE(session_->WaitForText(kSucceeded));
    ASSERT_TRUE(BackToIdle());
  }

  // Not served: the not-found reply, and `line` at row 16 meanwhile.
  void ExpectRefused(const std::string& name, const std::string& line) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Dload(name).outcome, cocosim::Outcome::kNotFound);
    EXPECT_TRUE(session_->WaitForText(line, 2s)) << "no line " << line;
    ASSERT_TRUE(BackToIdle());
  }
};

TEST_F(ImageServingTest, ADriveMappedToADiskImageServesEachKindOfFile) {
  Start("a", "");
  EXPECT_EQ(Row(10), "Building directory of files in A:\\");
  EXPECT_EQ(Row(18), "    DLOAD \"DLOADDIR\" and RUN it for a list of the files in A:\\");
  const std::string machine_code =
      testing::LoadmForm(testing::MachineCode(3000), testing::kCodeLoad, testing::kCodeExec);
  ExpectLoaded({"GAME", 0x00, 0xFF, ListText()});
  ExpectLoaded({"SHOOT", 0x02, 0x00, machine_code});
  ExpectLoaded({"HELLO", 0x00, 0xFF, testing::kAsciiProgram});
  ExpectLoaded({"MSG BASE", 0x00, 0xFF, testing::kTextLines});
  ExpectRefused("BROKEN", "File BROKEN is damaged in the image");
  ExpectRefused("SCORES", "File SCORES holds data, not a program");
  ExpectRefused("OLD", "File OLD not found");
  // The catalogue's program, from memory: the image's members and itself.
  const std::string program =
      "1 CLS\r\n"
      " 11  ? \"BROKEN.BAS\",\r\n"
      " 12  ? \"DLOADDIR.BAS\",\r\n"
      " 13  ? \"GAME.BAS\",\r\n"
      " 14  ? \"HELLO.BAS\",\r\n"
      " 15  ? \"MSG BASE.DAT\",\r\n"
      " 16  ? \"SCORES.DAT\",\r\n"
      " 17  ? \"SHOOT.BIN\",\r\n"
      " 18  ?\r\n";
  ExpectLoaded({"DLOADDIR", 0x00, 0xFF, AsAsciiArrives(program)});
  // Serving went on after the refusals: the transfer screen of the last.
  ExpectLoaded({"SHOOT", 0x02, 0x00, machine_code});
}

// The screen's words in one text, one blank between them: the error report
// wraps from row to row.
std::string Words(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) {
    for (char c : row + ' ') {
      if (c != ' ' || (!text.empty() && text.back() != ' ')) text.push_back(c);
    }
  }
  return text;
}

// The CoCo's line vanishes while a refusal stands (the cable pulled at the
// ?NE): the error names the pause after the result (2040), where pendrake
// is, and the line mark no transfer has set yet; not the idle loop's read
// after the pause (2020), as if nothing had been refused.
TEST_F(ImageServingTest, ALineThatVanishesAfterADamagedMemberIsReportedFromThePause) {
  Start("", "\\games\\tapes.cas");
  EXPECT_EQ(Dload("BROKEN").outcome, cocosim::Outcome::kNotFound);
  pty_.CloseMaster();
  EXPECT_EQ(session_->WaitForExit(), 1);
  const std::string screen = Words(session_->Screen());
  EXPECT_NE(screen.find("File BROKEN is damaged in the image"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Error 57 encountered at line 0 address 2040"), std::string::npos)
      << screen;
}

TEST_F(ImageServingTest, ADirectoryAnswerNamingATapeImageServesEachKindOfFile) {
  Start("", "\\games\\tapes.cas");
  EXPECT_TRUE(session_->WaitForText("Building directory of files in C:\\GAMES\\TAPES.CAS"));
  // The answer, shortened to the rest of its row, leaves row 10 to the line.
  EXPECT_EQ(Row(9), std::string(testing::kDirectoryPrompt) + "\\GAME...S.CAS");
  EXPECT_EQ(Row(10), "Building directory of files in C:\\GAMES\\TAPES.CAS");
  ExpectLoaded({"GAME", 0x00, 0xFF, ListText()});
  ExpectLoaded(
      {"SHOOT", 0x02, 0x00,
       testing::LoadmForm(testing::MachineCode(600), testing::kCodeLoad, testing::kCodeExec)});
  ExpectRefused("BROKEN", "File BROKEN is damaged in the image");
  ExpectLoaded({"HELLO", 0x00, 0xFF, testing::kAsciiProgram});
  ExpectLoaded({"NOTES", 0x00, 0xFF, testing::kTextLines});
  const std::string program =
      "1 CLS\r\n"
      " 11  ? \"BROKEN\",\r\n"
      " 12  ? \"DLOADDIR.BAS\",\r\n"
      " 13  ? \"GAME\",\r\n"
      " 14  ? \"HELLO\",\r\n"
      " 15  ? \"NOTES\",\r\n"
      " 16  ? \"SHOOT\",\r\n"
      " 17  ?\r\n";
  ExpectLoaded({"DLOADDIR", 0x00, 0xFF, AsAsciiArrives(program)});
}

// An 80-track disk, its files above granule 67, one of them machine code
// whose directory entry says type 0, and a type 0 file that is neither form.
TEST_F(ImageServingTest, AnEightyTrackDiskServesMachineCodeFiledAsBasicAsMachineCode) {
  const std::string code =
      testing::LoadmForm(testing::MachineCode(1000), testing::kCodeLoad, testing::kCodeExec);
  testing::DiskImageWriter disk(80);
  disk.Add({"MINIBAN", "BIN", 0, false, code}, {157});
  disk.Add({"GAME", "BAS", 0, false, testing::ImageProgramFile()}, {120});
  disk.Add({"JUNK", "BIN", 0, false, std::string("\x00\x13\x37", 3)}, {90});
  drive_c_.Write("EIGHTY.DSK", disk.Bytes());
  Start("", "\\eighty.dsk");
  EXPECT_TRUE(session_->WaitForText("Building directory of files in C:\\EIGHTY.DSK"));
  ExpectLoaded({"MINIBAN", 0x02, 0x00, code});
  ExpectLoaded({"GAME", 0x00, 0xFF, ListText()});
  ExpectRefused("JUNK", "File JUNK holds data, not a program");
}

// The games tape as a sound card recorded it: 8 bits at 22,050 samples a
// second, hiss, 3 % fast and inverted.
TEST_F(ImageServingTest, ARecordingOfATapeServesItsFiles) {
  testing::RecordingForm form;
  form.rate = 22050;
  form.bits = 8;
  form.noise = 0.08;
  form.speed = 1.03;
  form.inverted = true;
  drive_c_.Write("RECORD.WAV", testing::RecordingOf(testing::GamesTape(), form));
  Start("", "\\record.wav");
  EXPECT_TRUE(session_->WaitForText("Building directory of files in C:\\RECORD.WAV"));
  ExpectLoaded({"GAME", 0x00, 0xFF, ListText()});
  ExpectLoaded(
      {"SHOOT", 0x02, 0x00,
       testing::LoadmForm(testing::MachineCode(600), testing::kCodeLoad, testing::kCodeExec)});
  ExpectLoaded({"NOTES", 0x00, 0xFF, testing::kTextLines});
  ExpectRefused("BROKEN", "File BROKEN is damaged in the image");
}

TEST_F(ImageServingTest, ADamagedImageEndsTheStartWithItsName) {
  drive_c_.Write("games/tapes.cas", testing::GamesTape());
  std::filesystem::resize_file(drive_c_.path() / "games/ARCADE.DSK", 300 * 256);
  session_ = Launch({}, {}, "games");
  session_->Press("Enter");
  ASSERT_TRUE(session_->WaitForText("current directory:"));
  session_->Type("arcade.dsk");
  session_->Press("Enter");
  EXPECT_TRUE(session_->WaitForText("The disk in drive C: is unreadable.")) << Row(10);
  // The hint runs on into the next row.
  const std::vector<std::string> rows = session_->Screen();
  std::vector<std::string> hint;
  for (std::size_t row = 0; row + 1 < rows.size(); ++row) {
    if (rows[row].starts_with("The image "))
      hint = {testing::Trimmed(rows[row]), testing::Trimmed(rows[row + 1])};
  }
  EXPECT_EQ(hint, (std::vector<std::string>{
                      "The image ARCADE.DSK cannot be read: no Disk BASIC disk: it is too short "
                      "for 35",
                      "tracks."}));
  // Put back whole for the check that nothing was written.
  drive_c_.Write("games/ARCADE.DSK", testing::GamesDisk());
}

}  // namespace
}  // namespace coco
