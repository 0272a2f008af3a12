// The translation run with the headless console in a real temporary
// directory: the names it chooses, what it shows, and what it writes.
#include "detokenizer/translation_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "basic/list_form.h"
#include "services/channels.h"
#include "services/console.h"
#include "services/directories.h"
#include "services/errors.h"
#include "services/screen.h"
#include "tests/basic/program_bytes.h"
#include "tests/support/temp_dir.h"

namespace coco {
namespace {

using coco::testing::ProgramBody;
using coco::testing::ProgramFile;
using namespace std::string_literals;

TEST(FileNames, FromTheCommandTail) {
  struct Row {
    const char* tail;
    const char* input;
    const char* output;
  } rows[] = {
      {"PROG", "PROG.bas", "PROG.trn"},
      {"PROG.BAS", "PROG.BAS", "PROG.trn"},
      {"A.B.C", "A.B.C", "A.trn"},
      {"PROG OUT.TXT", "PROG.bas", "OUT.TXT"},
      {"PROG  OUT.TXT", "PROG.bas", " OUT.TXT"},
      {"PROG out", "PROG.bas", "out"},
      {"PROG ", "PROG.bas", ""},
      {"..\\PROG", "..\\PROG", ".trn"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    const FileNames names = NamesFromCommandTail(row.tail);
    EXPECT_EQ(names.input, row.input);
    EXPECT_EQ(names.output, row.output);
  }
}

constexpr int kHostError = -1;

class TranslationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_.path());
    ResetDrivesForTesting();
    ResetErrorStateForTesting();
    UseHeadlessConsole();
  }
  void TearDown() override {
    CloseAllChannels();
    std::filesystem::current_path(previous_directory_);
    ResetDrivesForTesting();
  }

  // The run's exit status, or kHostError (the number in error_number_).
  int Run(const std::string& tail, const TranslationSettings& settings = {}) {
    SetCommandTail(tail);
    try {
      RunTranslation(settings);
    } catch (const ProgramEnd& end) {
      return end.status;
    } catch (const FatalError& error) {
      error_number_ = error.number;
    }
    return kHostError;
  }

  std::string Row(int row) const { return TrimRight(Screen().RowText(row)); }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(directory_.path() / name);
  }

  coco::testing::TempDir directory_;
  std::filesystem::path previous_directory_;
  int error_number_ = 0;
};

constexpr char kStatus[] = "Translating 'PROG.bas' to ASCII.  Output will be in 'PROG.trn'";

TEST_F(TranslationRun, ListsEveryLineOnTheScreenAndInTheFile) {
  directory_.Write("PROG.bas", ProgramFile({{10, "\x87 A"}, {20, "\x8A"}}));
  directory_.Write("PROG.trn", "an older listing that is longer than the new one");
  EXPECT_EQ(Run("PROG"), 0);
  EXPECT_EQ(Row(1), kStatus);
  EXPECT_EQ(Row(2), "Approximate source file size is 14 bytes.");
  EXPECT_EQ(Row(3), " 10  PRINT  A");
  EXPECT_EQ(Row(4), " 20  END");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(directory_.Read("PROG.trn"), " 10  PRINT  A\r\n 20  END \r\n");
}

TEST_F(TranslationRun, TitleAndPromptThenTheReply) {
  directory_.Write("GAME.bas", ProgramFile({{10, "A"}}));
  PushKeys("GAME\r");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(directory_.Read("GAME.trn"), " 10 A\r\n");
}

TEST_F(TranslationRun, TitleScreenAndPrompt) {
  // An empty reply ends the run there, so the title and prompt stay.
  PushKeys("\r");
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Row(1), std::string(19, ' ') + "Quillmarsh");
  // The two credit lines start at column 30.
  for (int row : {2, 3}) {
    EXPECT_EQ(Row(row).substr(0, 29), std::string(29, ' '));
    EXPECT_GT(Row(row).size(), 30u);
  }
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(Row(5), "File to translate: ?");
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
}

TEST_F(TranslationRun, MissingInputTouchesNothing) {
  EXPECT_EQ(Run("PROG"), 1);
  EXPECT_EQ(Row(5), "Can't find PROG.bas");
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
}

TEST_F(TranslationRun, WrongMarkerLeavesTheListingAlone) {
  for (const std::string& bytes : {""s, "\xFE\x00\x05"s, "\x00"s}) {
    directory_.Write("PROG.bas", bytes);
    directory_.Write("PROG.trn", "kept");
    UseHeadlessConsole();
    EXPECT_EQ(Run("PROG"), 1);
    EXPECT_EQ(Row(5), "'PROG.bas' is not a binary Color Computer BASIC file");
    EXPECT_EQ(directory_.Read("PROG.trn"), "kept");
  }
}

TEST_F(TranslationRun, FallingLineNumberReport) {
  directory_.Write("PROG.bas", ProgramFile({{10, "A"}, {20, "B"}, {15, "C"}}));
  EXPECT_EQ(Run("PROG"), 1);
  EXPECT_EQ(Row(4), " 20 B");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), "Found unknown bytes in 'PROG.bas' at location 14");
  EXPECT_EQ(Row(7), "");
  EXPECT_EQ(CursorRow(), 8);
  EXPECT_EQ(directory_.Read("PROG.trn"), " 10 A\r\n 20 B\r\n");
}

TEST_F(TranslationRun, HeaderSizeLine) {
  struct Row {
    std::string file;
    const char* size_line;
  } rows[] = {
      {ProgramFile(ProgramBody({{10, "A"}}), 0x1234),
       "Approximate source file size is 4660 bytes."},
      {ProgramFile(ProgramBody({{10, "A"}}), 0x8000),
       "Approximate source file size is 32768 bytes."},
      {"\xFF", "Approximate source file size is-257 bytes."},
  };
  for (const auto& row : rows) {
    directory_.Write("PROG.bas", row.file);
    UseHeadlessConsole();
    Run("PROG");
    EXPECT_EQ(this->Row(2), row.size_line);
  }
  EXPECT_EQ(directory_.Read("PROG.trn"), "");
}

TEST_F(TranslationRun, InputEndingInsideALine) {
  const std::string body = ProgramBody({{10, "AB"}, {20, "CDEF"}});
  directory_.Write("PROG.bas", ProgramFile(body.substr(0, body.size() - 3), body.size()));
  EXPECT_EQ(Run("PROG"), 0);
  EXPECT_EQ(directory_.Read("PROG.trn"), " 10 AB\r\n 20 CD\r\n");
}

TEST_F(TranslationRun, FreshScreenWhenTheCursorPassesRow22) {
  std::vector<coco::testing::TokenizedLine> lines;
  std::string listing;
  for (int number = 1; number <= 30; ++number) {
    lines.push_back({number, "A"});
    listing += " " + std::to_string(number) + " A\r\n";
  }
  directory_.Write("PROG.bas", ProgramFile(lines));
  EXPECT_EQ(Run("PROG"), 0);
  // Status and size on rows 1 and 2, lines 1 to 20 on rows 3 to 22; line 21
  // finds the cursor on row 23 and starts a fresh screen.
  EXPECT_EQ(Row(1), kStatus);
  EXPECT_EQ(Row(2), " 21 A");
  EXPECT_EQ(Row(11), " 30 A");
  EXPECT_EQ(Row(12), "");
  EXPECT_EQ(directory_.Read("PROG.trn"), listing);
}

TEST_F(TranslationRun, OutputNameFromTheTail) {
  directory_.Write("PROG.bas", ProgramFile({{10, "A"}}));
  EXPECT_EQ(Run("PROG  OUT.TXT"), 0);
  EXPECT_EQ(Row(1), "Translating 'PROG.bas' to ASCII.  Output will be in ' OUT.TXT'");
  EXPECT_TRUE(Exists(" OUT.TXT"));
  EXPECT_FALSE(Exists("PROG.trn"));
}

TEST_F(TranslationRun, EmptyOutputNameIsAHostError) {
  directory_.Write("PROG.bas", ProgramFile({{10, "A"}}));
  EXPECT_EQ(Run("PROG "), kHostError);
  EXPECT_EQ(error_number_, kBadFileName);
  EXPECT_EQ(Row(1), "Translating 'PROG.bas' to ASCII.  Output will be in ''");
}

TEST_F(TranslationRun, CocoListForm) {
  const std::string file = ProgramFile({{10, "\x87 A"}, {20, "\x85 X \xA7 Y :\x84 Z"}});
  directory_.Write("PROG.bas", file);
  TranslationSettings settings;
  settings.form = ListingForm::kCocoList;
  EXPECT_EQ(Run("PROG", settings), 0);
  EXPECT_EQ(Row(3), "10 PRINT A");
  EXPECT_EQ(directory_.Read("PROG.trn"), ListTextOfProgram(file));
  EXPECT_EQ(directory_.Read("PROG.trn"), "10 PRINT A\r20 IF X THEN Y ELSE Z\r");
}

// The listing holds what pendrake sends: a line that the CoCo could not
// type back makes it the file from its second byte; the screen shows lines.
TEST_F(TranslationRun, CocoFormOfAProgramThatCannotBeTypedBackIsBinary) {
  const std::string file = ProgramFile({{10, "\x87\"A\n5 \x8A\""}, {20, "B"}}) + "tail";
  directory_.Write("PROG.bas", file);
  TranslationSettings settings;
  settings.form = ListingForm::kCocoList;
  EXPECT_EQ(Run("PROG", settings), 0);
  EXPECT_EQ(directory_.Read("PROG.trn"), file.substr(1));
  EXPECT_EQ(Row(3).substr(0, 10), "10 PRINT\"A");
  EXPECT_EQ(Row(4), "20 B");
}

TEST_F(TranslationRun, PlainOutput) {
  std::ostringstream lines;
  std::ostringstream messages;
  TranslationSettings settings;
  settings.plain_lines = &lines;
  settings.plain_messages = &messages;
  directory_.Write("PROG.bas", ProgramFile({{10, "\x87 A"}, {20, "B"}, {5, "C"}}));
  EXPECT_EQ(Run("PROG", settings), 1);
  EXPECT_EQ(lines.str(), " 10  PRINT  A\n 20 B\n");
  EXPECT_EQ(messages.str(), "Found unknown bytes in 'PROG.bas' at location 16\n");
  EXPECT_EQ(directory_.Read("PROG.trn"), " 10  PRINT  A\r\n 20 B\r\n");
  EXPECT_EQ(Row(1), "");

  messages.str("");
  EXPECT_EQ(Run("GONE", settings), 1);
  EXPECT_EQ(messages.str(), "Can't find GONE.bas\n");
}

}  // namespace
}  // namespace coco
