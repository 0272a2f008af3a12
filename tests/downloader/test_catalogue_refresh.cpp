// Files saved while serving: requests read the served directory again, over
// a real pty and a real served directory (C:\COCO) that the tests change
// behind the downloader's back.
#include "downloader/catalogue_refresh.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "downloader/dloaddir_program.h"
#include "downloader/file_request.h"
#include "downloader/serving_events.h"
#include "tests/downloader/serving_fixture.h"
#include "tests/support/image_writer.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

namespace fs = std::filesystem;
using testing::BytePattern;
using testing::Bytes;
using testing::CocoEnd;
using testing::LoadedData;

const std::string kNotFound = Bytes({0xC8, 0xFF, 0xFF, 0x00});

struct Served {
  std::string reply;
  std::string data;
  bool found = false;
};

// dloaddir.bas as the CoCo gets it: its last line ends in LF, so a CR
// follows.
std::string AsSent(const std::string& program) {
  return program + "\r";
}

// The program file's identity: a rewrite changes its time (set far back
// first) or, written through a new file, its inode.
struct FileIdentity {
  ino_t inode = 0;
  fs::file_time_type written;
  bool operator==(const FileIdentity&) const = default;
};

class CatalogueRefreshTest : public testing::ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    // No numbered error may reach the handler: each would stop serving.
    InstallErrorHandler([] {
      ADD_FAILURE() << "the error handler ran for error " << ErrorNumber() << " at "
                    << ErrorLocation();
      EndProgram(1);
    });
  }

  // The start-up: files in C:\COCO, catalogued, and dloaddir.bas written.
  void Start(const std::vector<std::string>& names) {
    fs::create_directory(served_);
    for (const std::string& name : names) Add(name);
    ChangeDirectory("\\COCO");
    const long count = BuildFileCatalogue();
    SortFileCatalogue();
    WriteDloaddirProgram(count, kRefreshProgramChannel);
  }
  void Add(const std::string& name, const std::string& bytes = "10 END\r") {
    dir_.Write("coco/" + name, bytes);
  }
  std::string Program() const { return dir_.Read("coco/dloaddir.bas"); }
  FileIdentity Identity() const {
    struct stat info {};
    EXPECT_EQ(::stat((served_ / "dloaddir.bas").c_str(), &info), 0);
    return {info.st_ino, fs::last_write_time(served_ / "dloaddir.bas")};
  }
  void AgeProgram() {
    fs::last_write_time(served_ / "dloaddir.bas",
                        fs::last_write_time(served_ / "dloaddir.bas") - std::chrono::hours(24));
  }

  Served Request(const std::string& name) {
    Served served;
    std::optional<TransferResult> result;
    WithCoco(
        [&](const CocoEnd& coco) {
          served.reply = coco.Receive(4);
          if (served.reply != kNotFound) served.data = LoadedData(coco);
        },
        [&] { result = ServeFile(name); });
    served.found = result.has_value();
    return served;
  }
  void ExpectNotFound(const std::string& name) {
    ClearScreen();
    const Served served = Request(name);
    EXPECT_FALSE(served.found) << name;
    EXPECT_EQ(served.reply, kNotFound) << name;
    EXPECT_EQ(Row(16), "         File " + name + " not found");
  }

  const fs::path served_ = dir_.path() / "coco";
};

TEST_F(CatalogueRefreshTest, AFileSavedAfterTheStartIsServedAndListed) {
  Start({"OLD.BAS"});
  EXPECT_EQ(Program().find("NEW.BIN"), std::string::npos);
  Add("NEW.BIN", BytePattern(300));
  const Served game = Request("NEW");
  EXPECT_TRUE(game.found);
  EXPECT_EQ(game.reply, Bytes({0xC8, 0x02, 0x00, 0x02}));
  EXPECT_EQ(game.data, BytePattern(300));
  // The listing the CoCo gets next names it, and so does the file.
  Add("LATER.BAS");
  const Served listing = Request("DLOADDIR");
  EXPECT_TRUE(listing.found);
  EXPECT_EQ(Program(),
            "1 CLS\r\n 11  ? \"DLOADDIR.BAS\",\r\n 12  ? \"LATER.BAS\",\r\n"
            " 13  ? \"NEW.BIN\",\r\n 14  ? \"OLD.BAS\",\r\n 15  ?\r\n");
  EXPECT_EQ(listing.data, AsSent(Program()));
  EXPECT_FALSE(ChannelIsOpen(kRefreshProgramChannel));
}

TEST_F(CatalogueRefreshTest, DloaddirIsWrittenAgainOnlyWhenTheDirectoryChanged) {
  Start({"OLD.BAS", "TWO.BAS"});
  AgeProgram();
  const FileIdentity started = Identity();
  const std::string program = Program();
  EXPECT_EQ(Request("DLOADDIR").data, AsSent(program));
  ExpectNotFound("NOPE");
  EXPECT_EQ(Identity(), started) << "nothing changed: not written again";

  fs::remove(served_ / "TWO.BAS");
  ExpectNotFound("NOPE");
  EXPECT_NE(Identity(), started);
  EXPECT_EQ(Program().find("TWO.BAS"), std::string::npos);
  EXPECT_NE(Program().find("OLD.BAS"), std::string::npos);

  // A program removed by hand comes back at the next request for it.
  fs::remove(served_ / "dloaddir.bas");
  const Served listing = Request("DLOADDIR");
  EXPECT_TRUE(listing.found);
  EXPECT_EQ(listing.data, AsSent(Program()));
  EXPECT_NE(listing.data.find("OLD.BAS"), std::string::npos);
}

TEST_F(CatalogueRefreshTest, ADirectoryThatCannotBeReadIsNotFoundAndServingGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::function<void()> mend;
  };
  const fs::path away = dir_.path().string() + ".away";
  std::vector<Case> cases{
      {"removed", [&] { fs::remove_all(served_); },
       [&] {
         fs::create_directory(served_);
         Add("OLD.BAS");
       }},
      {"a file in its place",
       [&] {
         fs::remove_all(served_);
         dir_.Write("coco", "not a directory");
       },
       [&] {
         fs::remove(served_);
         fs::create_directory(served_);
         Add("OLD.BAS");
       }},
      // The drive's root itself, as an unmounted disk.
      {"drive gone", [&] { fs::rename(dir_.path(), away); },
       [&] { fs::rename(away, dir_.path()); }},
  };
  if (geteuid() != 0) {  // root reads any directory
    cases.push_back({"no permission", [&] { fs::permissions(served_, fs::perms::none); },
                     [&] { fs::permissions(served_, fs::perms::owner_all); }});
  }
  Start({"OLD.BAS"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileCatalogue before = Catalogue();
    c.spoil();
    ExpectNotFound("NEW");
    ExpectNotFound("DLOADDIR");
    ExpectNotFound("OLD");  // catalogued, but its directory is gone too
    EXPECT_EQ(Catalogue().names.entries(), before.names.entries());
    EXPECT_EQ(Catalogue().file_count, before.file_count);
    c.mend();
    Add("NEW.BAS", "10 PRINT\r");
    const Served served = Request("NEW");
    EXPECT_TRUE(served.found);
    EXPECT_EQ(served.data, "10 PRINT\r");
    fs::remove(served_ / "NEW.BAS");
    ExpectNotFound("NEW");
  }
}

TEST_F(CatalogueRefreshTest, MoreFilesThanTheCatalogueTakesKeepTheOldOne) {
  Start({"OLD.BAS"});
  AgeProgram();
  const FileIdentity started = Identity();
  const std::string program = Program();
  for (int i = 0; i < 200; ++i) Add("F" + std::to_string(1000 + i) + ".BAS");
  ExpectNotFound("F1000");
  // What the old catalogue holds is still served, its listing unchanged.
  EXPECT_TRUE(Request("OLD").found);
  EXPECT_EQ(Request("DLOADDIR").data, AsSent(program));
  EXPECT_EQ(Identity(), started);
  // Back within bounds, the new files are served.
  for (int i = 1; i < 200; ++i) fs::remove(served_ / ("F" + std::to_string(1000 + i) + ".BAS"));
  EXPECT_TRUE(Request("F1000").found);
}

// dloaddir.bas can no longer be written: what the directory holds now is
// served all the same, DLOADDIR from memory, and row 24 says once why, until
// the program can be written again.
TEST_F(CatalogueRefreshTest, AProgramThatCannotBeWrittenIsServedFromMemoryAndSaidOnce) {
  struct Recorder : ServingEvents {
    void DloaddirNotWritten(int number, const std::string& detail) override {
      told.push_back(std::to_string(number) + " " + detail);
    }
    std::vector<std::string> told;
  } recorder;
  ReportEventsTo(&recorder);
  Start({"OLD.BAS"});
  // A directory where dloaddir.bas was cannot be opened for writing.
  fs::remove(served_ / "dloaddir.bas");
  fs::create_directory(served_ / "dloaddir.bas");
  Add("NEW.BAS", "10 PRINT\r");
  MoveCursor(16, 10);
  EXPECT_EQ(Request("NEW").data, "10 PRINT\r");
  EXPECT_EQ(Row(24),
            "DLOADDIR from memory; dloaddir.bas not written: it is a directory, not a file");
  const Served listing = Request("DLOADDIR");
  EXPECT_TRUE(listing.found);
  ASSERT_TRUE(DloaddirInMemory().has_value());
  EXPECT_EQ(*DloaddirInMemory(),
            "1 CLS\r\n 11  ? \"DLOADDIR.BAS\",\r\n 12  ? \"NEW.BAS\",\r\n 13  ? \"OLD.BAS\",\r\n"
            " 14  ?\r\n");
  EXPECT_EQ(listing.data, AsSent(*DloaddirInMemory()));
  EXPECT_FALSE(ChannelIsOpen(kRefreshProgramChannel));

  // Said once: a second change that cannot be written is not told again.
  ClearScreen();
  Add("LATER.BAS");
  EXPECT_TRUE(Request("LATER").found);
  EXPECT_EQ(Row(24), "");
  ASSERT_EQ(recorder.told.size(), 1u);
  EXPECT_EQ(recorder.told[0].substr(0, 3), "75 ");

  // Writable again: the file is written, and served from the file.
  fs::remove(served_ / "dloaddir.bas");
  const Served written = Request("DLOADDIR");
  EXPECT_FALSE(DloaddirInMemory().has_value());
  EXPECT_EQ(written.data, AsSent(Program()));
  EXPECT_NE(Program().find("LATER.BAS"), std::string::npos);
  ReportEventsTo(nullptr);
}

// The case of the issue: the directory is read-only to the server.
TEST_F(CatalogueRefreshTest, AReadOnlyDirectoryServesFilesSavedLater) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  Start({"OLD.BAS"});
  const std::string program = Program();
  Add("NEW.BIN", BytePattern(300));
  fs::permissions(served_, fs::perms::owner_read | fs::perms::owner_exec);
  const Served game = Request("NEW");
  const Served listing = Request("DLOADDIR");
  fs::permissions(served_, fs::perms::owner_all);
  EXPECT_EQ(game.data, BytePattern(300));
  EXPECT_NE(listing.data.find("\"NEW.BIN\""), std::string::npos) << listing.data;
  EXPECT_EQ(Program(), program);
  EXPECT_EQ(Row(24), "DLOADDIR from memory; dloaddir.bas not written: Permission denied");
}

// A served directory that is an image: the program lives in memory, made
// again when the image changes, and nothing is written into it or beside it.
TEST_F(CatalogueRefreshTest, AnImagesProgramIsKeptInMemoryAndMadeAgainThere) {
  fs::create_directory(served_);
  testing::CassetteImageWriter tape;
  tape.File({"FIRST", 1, true, "A\r"});
  Add("GAMES.CAS", tape.Bytes());
  ChangeDirectory("\\COCO\\GAMES.CAS");
  const long count = BuildFileCatalogue();
  SortFileCatalogue();
  StoreDloaddirProgram(count, kRefreshProgramChannel);
  const std::string first = "1 CLS\r\n 11  ? \"DLOADDIR.BAS\",\r\n 12  ? \"FIRST\",\r\n 13  ?\r\n";
  ASSERT_TRUE(DloaddirInMemory().has_value());
  EXPECT_EQ(*DloaddirInMemory(), first);
  EXPECT_EQ(Request("DLOADDIR").data, AsSent(first));
  EXPECT_EQ(ReadServedDirectoryAgain(), RefreshOutcome::kUnchanged);

  tape.File({"SECOND", 1, true, "B\r"});
  Add("GAMES.CAS", tape.Bytes());
  const Served listing = Request("DLOADDIR");
  EXPECT_NE(listing.data.find("\"SECOND\""), std::string::npos) << listing.data;
  EXPECT_EQ(listing.data, AsSent(*DloaddirInMemory()));
  EXPECT_EQ(Request("SECOND").data, "B\r");
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(served_)) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"GAMES.CAS"});
  EXPECT_EQ(dir_.Read("coco/GAMES.CAS"), tape.Bytes());
}

// A rewrite that stops part-way (a full disk; here a file size limit) leaves
// the old dloaddir.bas whole, and nothing of the new one behind.
TEST_F(CatalogueRefreshTest, ARewriteCutShortKeepsTheOldProgramWhole) {
  Start({"OLD.BAS"});
  const std::string program = Program();
  for (int i = 0; i < 20; ++i) Add("NEW" + std::to_string(i) + ".BAS");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = static_cast<rlim_t>(program.size());
  const sighandler_t old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Served listing = Request("DLOADDIR");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  // The listing goes out from memory, with the new names.
  EXPECT_TRUE(listing.found);
  EXPECT_NE(listing.data.find("\"NEW19.BAS\""), std::string::npos);
  EXPECT_FALSE(ChannelIsOpen(kRefreshProgramChannel));
  EXPECT_EQ(Program(), program);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(served_)) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries.size(), 22U) << "no new file left beside dloaddir.bas";
}

}  // namespace
}  // namespace coco
