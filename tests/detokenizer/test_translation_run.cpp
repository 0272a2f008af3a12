// The translation run with the headless console in a real temporary
// directory: the names it chooses, what it shows, and what it writes.
#include "detokenizer/translation_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/list_form.h"
#include "services/console/console.h"
#include "services/console/plain_output.h"
#include "services/console/screen.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "tests/basic/program_bytes.h"
#include "tests/support/image_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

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

// Inside an image the listing is named after the member, never the image.
TEST(FileNames, OfAMemberComeFromItsOwnName) {
  EXPECT_EQ(DerivedMemberOutputName("d0.dsk/TEST.BAS"), "d0.dsk/TEST.trn");
  EXPECT_EQ(DerivedMemberOutputName("..\\GAMES.DSK\\A.B.C"), "..\\GAMES.DSK\\A.trn");
  EXPECT_EQ(DerivedMemberOutputName("A:TEST.BAS"), "A:TEST.trn");
  EXPECT_EQ(DerivedMemberOutputName("arcade.cas/GAME."), "arcade.cas/GAME.trn");
  EXPECT_EQ(DerivedMemberOutputName("A:GAME"), "A:GAME.trn");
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
  // The directory's entries, hidden ones included, in byte order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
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

// The row check comes before each decode step: a program that ends, or
// stops at unknown bytes, with the cursor past row 22 gets a fresh screen
// first.
TEST_F(TranslationRun, FreshScreenBeforeTheEndOrTheReportPastRow22) {
  std::vector<coco::testing::TokenizedLine> lines;
  for (int number = 1; number <= 20; ++number) lines.push_back({number, "A"});
  struct Row {
    const char* what;
    std::vector<coco::testing::TokenizedLine> extra;
    int status;
    std::vector<std::string> rows;  // rows 1 to 4
  };
  const Row rows[] = {
      {"end of the program", {}, 0, {kStatus, "", "", ""}},
      {"unknown bytes",
       {{5, "B"}},
       1,
       {kStatus, "", "Found unknown bytes in 'PROG.bas' at location 122", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<coco::testing::TokenizedLine> program = lines;
    program.insert(program.end(), row.extra.begin(), row.extra.end());
    directory_.Write("PROG.bas", ProgramFile(program));
    UseHeadlessConsole();
    EXPECT_EQ(Run("PROG"), row.status);
    std::vector<std::string> shown;
    for (int r = 1; r <= 4; ++r) shown.push_back(this->Row(r));
    EXPECT_EQ(shown, row.rows);
  }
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

// Plain output to real files, read back when the run has ended.
class PlainFiles {
 public:
  explicit PlainFiles(const coco::testing::TempDir& directory)
      : lines_path_(directory.path() / "lines"), messages_path_(directory.path() / "messages") {}
  ~PlainFiles() {
    ::close(lines_fd_);
    ::close(messages_fd_);
    std::filesystem::remove(lines_path_);
    std::filesystem::remove(messages_path_);
  }
  TranslationSettings Settings(ListingForm form = ListingForm::kListing) {
    TranslationSettings settings;
    settings.form = form;
    settings.plain_lines = &lines_;
    settings.plain_messages = &messages_;
    return settings;
  }
  std::string Lines() const { return ReadAll(lines_path_); }
  std::string Messages() const { return ReadAll(messages_path_); }

 private:
  static int Create(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path lines_path_;
  std::filesystem::path messages_path_;
  int lines_fd_ = Create(lines_path_);
  int messages_fd_ = Create(messages_path_);
  PlainOutput lines_{lines_fd_, "standard output"};
  PlainOutput messages_{messages_fd_, "standard error"};
};

TEST_F(TranslationRun, PlainOutput) {
  directory_.Write("PROG.bas", ProgramFile({{10, "\x87 A"}, {20, "B"}, {5, "C"}}));
  {
    PlainFiles plain(directory_);
    EXPECT_EQ(Run("PROG", plain.Settings()), 1);
    EXPECT_EQ(plain.Lines(), " 10  PRINT  A\n 20 B\n");
    EXPECT_EQ(plain.Messages(), "Found unknown bytes in 'PROG.bas' at location 16\n");
    EXPECT_EQ(directory_.Read("PROG.trn"), " 10  PRINT  A\r\n 20 B\r\n");
    EXPECT_EQ(Row(1), "");
  }
  PlainFiles plain(directory_);
  EXPECT_EQ(Run("GONE", plain.Settings()), 1);
  EXPECT_EQ(plain.Messages(), "Can't find GONE.bas\n");
}

// A listing that cannot be written to standard output is an error, and the
// listing file is not replaced by one that the run did not complete; a
// reader that has gone is none, and the listing file is made whole.
TEST_F(TranslationRun, PlainOutputThatCannotBeWritten) {
  std::signal(SIGPIPE, SIG_IGN);  // as the programs have it
  directory_.Write("PROG.bas", ProgramFile({{10, "\x87 A"}, {20, "B"}}));
  int no_reader[2];
  ASSERT_EQ(::pipe(no_reader), 0);
  ::close(no_reader[0]);
  struct Row {
    const char* what;
    int fd;
    int status;
    int error;
    const char* listing;
  };
  const Row rows[] = {
      {"a full device", ::open("/dev/full", O_WRONLY | O_CLOEXEC), kHostError, kDiskFull,
       "the old listing"},
      {"a pipe without a reader", no_reader[1], 0, 0, " 10  PRINT  A\r\n 20 B\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_GE(row.fd, 0);
    directory_.Write("PROG.trn", "the old listing");
    PlainOutput lines(row.fd, "standard output");
    PlainOutput messages(row.fd, "standard error");
    TranslationSettings settings;
    settings.plain_lines = &lines;
    settings.plain_messages = &messages;
    error_number_ = 0;
    EXPECT_EQ(Run("PROG", settings), row.status);
    EXPECT_EQ(error_number_, row.error);
    // The way out of the program: what the run left open is not completed.
    AbandonAllChannels();
    EXPECT_EQ(directory_.Read("PROG.trn"), row.listing);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"PROG.bas", "PROG.trn"}));
    ::close(row.fd);
  }
}

// The listing would be the program file itself: refused, the program whole.
TEST_F(TranslationRun, NeverListsOverItsOwnProgram) {
  const std::string program = ProgramFile({{10, "\x87 A"}});
  struct Row {
    const char* tail;
    const char* program_name;
    const char* link;  // a link to the program by this name, if any
    bool hard;
    const char* message;
  };
  const Row rows[] = {
      {"PROG.TRN", "PROG.TRN", nullptr, false,
       "'PROG.trn' is the program file itself: name another listing file"},
      {"SAME.BAS SAME.BAS", "SAME.BAS", nullptr, false,
       "'SAME.BAS' is the program file itself: name another listing file"},
      {"CASE.BAS case.bas", "CASE.BAS", nullptr, false,
       "'case.bas' is the program file itself: name another listing file"},
      {"GAME.BAS LINK.TRN", "GAME.BAS", "LINK.TRN", false,
       "'LINK.TRN' is the program file itself: name another listing file"},
      {"GAME.BAS HARD.TRN", "GAME.BAS", "HARD.TRN", true,
       "'HARD.TRN' is the program file itself: name another listing file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    for (const std::string& entry : Entries()) std::filesystem::remove(directory_.path() / entry);
    const auto program_path = directory_.Write(row.program_name, program);
    if (row.link != nullptr && row.hard) {
      std::filesystem::create_hard_link(program_path, directory_.path() / row.link);
    } else if (row.link != nullptr) {
      std::filesystem::create_symlink(program_path, directory_.path() / row.link);
    }
    const std::vector<std::string> before = Entries();
    UseHeadlessConsole();
    EXPECT_EQ(Run(row.tail), 1);
    EXPECT_EQ(this->Row(2), row.message);
    EXPECT_EQ(directory_.Read(row.program_name), program);
    EXPECT_EQ(Entries(), before);
  }
}

// A listing whose run was killed before its close left a new file beside
// it; the next run removes it.
TEST_F(TranslationRun, AStaleNewListingFileIsRemoved) {
  directory_.Write("PROG.bas", ProgramFile({{10, "A"}}));
  const std::string stale = ".PROG.trn.new-" + std::to_string(testing::DeadPid()) + "-1";
  directory_.Write(stale, " 10 A");
  EXPECT_EQ(Run("PROG"), 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"PROG.bas", "PROG.trn"}));
}

// A listing name that is the image the program is read from, by any name or
// link, would put a listing in place of a whole disk; and a listing named
// after the program goes beside it in the image (70), never after the
// image's own name.
TEST_F(TranslationRun, NeverListsOverTheImageThatHoldsTheProgram) {
  coco::testing::DiskImageWriter disk;
  disk.Add({"TEST", "BAS", 0, false, ProgramFile({{10, "\x87 A"}})});
  const std::string image = disk.Bytes();
  const auto image_path = directory_.Write("d0.dsk", image);
  std::filesystem::create_symlink(image_path, directory_.path() / "LINK.DSK");
  directory_.Write("d0.trn", "someone's file");
  setenv("COCO_DRIVE_A", image_path.c_str(), 1);
  struct Row {
    std::string tail;
    std::string named;  // the listing name in the message; "" for error 70
  };
  const Row rows[] = {
      {"d0.dsk/TEST.BAS d0.dsk", "d0.dsk"},
      {"d0.dsk/TEST.BAS D0.DSK", "D0.DSK"},
      {"d0.dsk\\TEST.BAS LINK.DSK", "LINK.DSK"},
      {"A:TEST.BAS " + image_path.string(), image_path.string()},
      {"d0.dsk/TEST.BAS", ""},
      {"A:TEST.BAS", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    ResetDrivesForTesting();
    UseHeadlessConsole();
    error_number_ = 0;
    if (row.named.empty()) {
      EXPECT_EQ(Run(row.tail), kHostError);
      EXPECT_EQ(error_number_, kPermissionDenied);
    } else {
      EXPECT_EQ(Run(row.tail), 1);
      // A long path wraps the status and the message onto more rows.
      std::string screen;
      for (int r = 1; r <= 6; ++r) screen += Screen().RowText(r);
      EXPECT_NE(screen.find("'" + row.named +
                            "' is the image that holds the program: name another listing file"),
                std::string::npos)
          << screen;
    }
    CloseAllChannels();
    EXPECT_EQ(directory_.Read("d0.dsk"), image);
    EXPECT_EQ(directory_.Read("d0.trn"), "someone's file");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LINK.DSK", "d0.dsk", "d0.trn"}));
  }
  unsetenv("COCO_DRIVE_A");
}

// "PROG." is PROG without an extension, found and opened alike; nothing is
// created under the name with the dot.
TEST_F(TranslationRun, ATrailingDotNamesTheFileWithoutExtension) {
  EXPECT_EQ(Run("PROG."), 1);
  EXPECT_EQ(Row(5), "Can't find PROG.");
  EXPECT_TRUE(Entries().empty());

  directory_.Write("PROG", ProgramFile({{10, "A"}}));
  UseHeadlessConsole();
  EXPECT_EQ(Run("PROG."), 0);
  EXPECT_EQ(Row(1), "Translating 'PROG.' to ASCII.  Output will be in 'PROG.trn'");
  EXPECT_EQ(directory_.Read("PROG.trn"), " 10 A\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"PROG", "PROG.trn"}));
}

// The keyboard gives code page 437 bytes; the host names are UTF-8. A name
// typed at the prompt finds what the same name finds on the command line.
TEST_F(TranslationRun, ANameTypedAtThePromptFindsItsUtf8File) {
  directory_.Write("\xC3\xA9t\xC3\xA9.bas", ProgramFile({{10, "A"}}));
  PushKeys("\x82t\x82.bas\r");  // été.bas as typed
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(directory_.Read("\xC3\xA9t\xC3\xA9.trn"), " 10 A\r\n");
  std::filesystem::remove(directory_.path() / "\xC3\xA9t\xC3\xA9.trn");
  UseHeadlessConsole();
  EXPECT_EQ(Run("\xC3\xA9t\xC3\xA9.bas"), 0);
  EXPECT_EQ(directory_.Read("\xC3\xA9t\xC3\xA9.trn"), " 10 A\r\n");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"\xC3\xA9t\xC3\xA9.bas", "\xC3\xA9t\xC3\xA9.trn"}));
}

}  // namespace
}  // namespace coco
