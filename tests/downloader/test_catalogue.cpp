// The file catalogue: what the scan stores, how the sort orders it, and what
// the lookup finds, over real directories.
#include "downloader/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "downloader/dloaddir_program.h"
#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "tests/downloader/served_directory.h"
#include "tests/support/dloaddir_check.h"
#include "tests/support/image_writer.h"

namespace coco {
namespace {

using testing::ServedDirectoryTest;

struct Entry {
  std::string name;
  std::string extension;
  bool operator==(const Entry&) const = default;
};

Entry EntryAt(long e) {
  return {Catalogue().names.At(e), Catalogue().extensions.At(e)};
}

std::vector<Entry> Entries(long first, long last) {
  std::vector<Entry> entries;
  for (long e = first; e <= last; ++e) entries.push_back(EntryAt(e));
  return entries;
}

std::string NumberedName(int i, const std::string& extension) {
  char name[16];
  std::snprintf(name, sizeof name, "F%03d.%s", i, extension.c_str());
  return name;
}

class CatalogueTest : public ServedDirectoryTest {
 protected:
  long BuildAndSort() {
    const long count = BuildFileCatalogue();
    SortFileCatalogue();
    return count;
  }
};

TEST_F(CatalogueTest, SplitsAtTheDotAndAddsTheProgramItWillWrite) {
  AddFile("BETA.BIN");
  AddFile("README");
  AddFile("ALPHA.BAS");
  EXPECT_EQ(BuildAndSort(), 4);
  EXPECT_EQ(Catalogue().file_count, 4);
  EXPECT_EQ(Entries(0, 5), (std::vector<Entry>{{"", ""},
                                               {"ALPHA", "BAS"},
                                               {"BETA", "BIN"},
                                               {"DLOADDIR", "BAS"},
                                               {"README", "   "},
                                               {"zzzzzzzz", ""}}));
  EXPECT_EQ(EntryAt(200), (Entry{"zzzzzzzz", ""}));
}

TEST_F(CatalogueTest, AnEarlierDloaddirIsListedOnce) {
  AddFile("dloaddir.bas");
  AddFile("README");
  EXPECT_EQ(BuildAndSort(), 2);
  EXPECT_EQ(Entries(1, 3),
            (std::vector<Entry>{{"DLOADDIR", "BAS"}, {"README", "   "}, {"zzzzzzzz", ""}}));
}

TEST_F(CatalogueTest, DirectoriesAndHiddenFilesAreNotCatalogued) {
  AddFile("GAME.BAS");
  AddFile(".hidden");
  AddFile("SUB/INNER.BAS");
  EXPECT_EQ(BuildAndSort(), 2);
  EXPECT_EQ(Entries(1, 2), (std::vector<Entry>{{"DLOADDIR", "BAS"}, {"GAME", "BAS"}}));
}

// One DLOAD "GAME" cannot tell GAME.BAS from GAME.BIN: the name goes to the
// file the CoCo can run (DLOADDIR always), the first in the catalogue among
// those; every other file of the name is listed and served under an alias.
TEST_F(CatalogueTest, SharedNamesGoToTheFileTheCocoCanRunOthersGetAliases) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // host name, bytes
    std::string plain;                                       // the name shared
    std::vector<std::string> plain_files;        // the file the plain name serves (one of)
    std::map<std::string, std::string> aliases;  // alias -> the file it serves
                                                 // ("?": any other of them)
  };
  const std::string text = "SIZE=3\r";
  const std::string tokenized = std::string("\xFF\x00\x05", 3) + "ABCDE";
  const std::vector<Row> rows = {
      {"machine code before data",
       {{"MINIBAN.CFG", text}, {"MINIBAN.BIN", "\x00\x00\x01\x30\x00A"}},
       "MINIBAN",
       {"MINIBAN.BIN"},
       {{"MINIBA-1", "MINIBAN.CFG"}}},
      {"a tokenized program by its marker, before two texts",
       {{"NOTES.TXT", text}, {"NOTES.TOK", tokenized}, {"NOTES.DAT", text}},
       "NOTES",
       {"NOTES.TOK"},
       {{"NOTES-1", "?"}, {"NOTES-2", "?"}}},
      {"two programs: the first in the catalogue keeps it, an alias skips a taken name",
       {{"GAME.BAS", "10 PRINT\r"}, {"GAME.BIN", "\x00"}, {"GAME-1.TXT", text}},
       "GAME",
       {"GAME.BAS", "GAME.BIN"},
       {{"GAME-2", "?"}}},
      {"DLOADDIR stays the program this run writes",
       {{"DLOADDIR.TXT", text}},
       "DLOADDIR",
       {"DLOADDIR.BAS"},
       {{"DLOADD-1", "DLOADDIR.TXT"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    ResetDownloaderStateForTesting();
    for (const auto& [name, bytes] : row.files) dir_.Write(name, bytes);
    BuildAndSort();
    const std::optional<ServedFileName> plain = FindServedFile(row.plain);
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(std::find(row.plain_files.begin(), row.plain_files.end(), plain->host_name),
              row.plain_files.end())
        << plain->host_name;
    std::set<std::string> served = {plain->host_name};
    for (const auto& [alias, file] : row.aliases) {
      const std::optional<ServedFileName> aliased = FindServedFile(alias);
      ASSERT_TRUE(aliased.has_value()) << alias;
      if (file != "?") {
        EXPECT_EQ(aliased->host_name, file);
      }
      served.insert(aliased->host_name);
    }
    EXPECT_EQ(served.size(), row.aliases.size() + 1) << "every file has a name of its own";
    // Once each in the catalogue, which stays sorted.
    long count = 0;
    for (long e = 1; e <= Catalogue().file_count; ++e) {
      count += EntryAt(e).name == row.plain ? 1 : 0;
      EXPECT_LT(EntryAt(e - 1).name, EntryAt(e).name);
    }
    EXPECT_EQ(count, 1);
  }
}

// Names that cannot stand in a BASIC string or be typed after DLOAD, in a
// directory and in a tape image: DLOADDIR stays BASIC the CoCo reads back,
// and every name it shows fetches its own file.
TEST_F(CatalogueTest, HostileNamesLeaveDloaddirValidAndEveryListedNameFetchesItsFile) {
  const std::vector<std::string> hostile = {
      "A\"B.TXT", "X\rY", "C.", "A.B.BAS", "\x80Z", "AB .X", "zzzzzzzz", "Q\x7F", "GOOD", "low",
  };
  std::map<std::string, std::string> bytes_of;  // own name -> bytes
  coco::testing::CassetteImageWriter tape;
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    const std::string bytes = "10 REM " + std::to_string(i) + "\r";
    bytes_of[hostile[i]] = bytes;
    tape.File({hostile[i], 0, true, bytes});
    dir_.Write("host/" + hostile[i], bytes);
  }
  dir_.Write("tape.cas", tape.Bytes());
  for (const std::string directory : {"\\HOST", "\\TAPE.CAS"}) {
    SCOPED_TRACE(directory);
    ResetDownloaderStateForTesting();
    ChangeDirectory(directory);
    const long count = BuildAndSort();
    ASSERT_EQ(count, static_cast<long>(hostile.size()) + 1);
    const coco::testing::DloaddirCheck check =
        coco::testing::CheckDloaddir(DloaddirProgramText(count));
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    ASSERT_EQ(check.names.size(), hostile.size() + 1);
    std::set<std::string> fetched;
    for (const std::string& listed : check.names) {
      SCOPED_TRACE(listed);
      if (listed == "DLOADDIR.BAS") continue;
      const std::optional<ServedFileName> file = FindServedFile(coco::testing::NamePart(listed));
      ASSERT_TRUE(file.has_value());
      OpenChannel(2, file->host_name, Mode::kBinary, 128);
      fetched.insert(ReadBinaryBytes(2, 128));
      CloseChannel(2);
    }
    std::set<std::string> every_file;
    for (const auto& [name, bytes] : bytes_of) every_file.insert(bytes);
    EXPECT_EQ(fetched, every_file) << "each name fetches a file of its own";
    ChangeDirectory("\\");
  }
}

TEST_F(CatalogueTest, ANameAboveTheFillerStandsAboveTheFileCount) {
  AddFile("GAME.BAS");
  AddFile("~TOP.BAS");
  ASSERT_EQ(BuildAndSort(), 3);
  // Entries 1 to 3 end with a filler; the tilde name went to the top.
  EXPECT_EQ(Entries(1, 3),
            (std::vector<Entry>{{"DLOADDIR", "BAS"}, {"GAME", "BAS"}, {"zzzzzzzz", ""}}));
  EXPECT_EQ(EntryAt(200), (Entry{"~TOP", "BAS"}));
  EXPECT_EQ(FindCatalogueEntry("~TOP"), 200);
  EXPECT_TRUE(EntryHoldsHostFile(200));
  EXPECT_FALSE(EntryHoldsHostFile(3));
}

TEST_F(CatalogueTest, TwoHundredFilesLeaveNoFiller) {
  AddFile("DLOADDIR.BAS");
  for (int i = 1; i < 200; ++i) AddFile(NumberedName(i, "BAS"));
  EXPECT_EQ(BuildAndSort(), 200);
  for (long e = 1; e <= 200; ++e) EXPECT_NE(EntryAt(e).name, "zzzzzzzz") << "entry " << e;
}

// 200 files of the user's own fill the table, with or without a dloaddir.bas
// from an earlier start: all are served, DLOADDIR with them, beyond the
// table, on every start. A 201st is error 9 before dloaddir.bas is touched.
class TableFullTest : public CatalogueTest, public ::testing::WithParamInterface<bool> {
 protected:
  void AddUserFiles(int count) {
    if (GetParam()) dir_.Write("dloaddir.bas", "old");
    for (int i = 1; i <= count; ++i) AddFile(NumberedName(i, "BAS"));
  }
};

TEST_P(TableFullTest, TwoHundredFilesOfTheUsersOwnAreServedWithDloaddir) {
  AddUserFiles(200);
  EXPECT_EQ(BuildAndSort(), 200);
  for (long e = 1; e <= 200; ++e) EXPECT_EQ(EntryAt(e).name, NumberedName(e, "").substr(0, 4));
  const std::optional<ServedFileName> program = FindServedFile("DLOADDIR");
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->host_name, "DLOADDIR.BAS");
  EXPECT_EQ(program->extension, "BAS");
  EXPECT_EQ(FindServedFile("F200")->host_name, "F200.BAS");
  // Its listing holds the 200 files: lines 11 to 210 and the last line 211.
  WriteDloaddirProgram(200);
  const std::string listing = dir_.Read("dloaddir.bas");
  EXPECT_EQ(listing.find("DLOADDIR"), std::string::npos);
  EXPECT_NE(listing.find(" 210  ? \"F200.BAS\",\r\n 211  ?\r\n"), std::string::npos);
}

TEST_P(TableFullTest, AFileMoreIsErrorNineBeforeDloaddirIsWritten) {
  AddUserFiles(201);
  try {
    BuildFileCatalogue();
    FAIL() << "more than 200 files were catalogued";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.number, 9);
    EXPECT_EQ(fatal.location, location::kStoreCatalogueEntry);
  }
  if (GetParam()) {
    EXPECT_EQ(dir_.Read("dloaddir.bas"), "old");
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "dloaddir.bas"));
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAnEarlierProgram, TableFullTest, ::testing::Bool());

TEST_F(CatalogueTest, WithRoomLeftDloaddirHasItsEntry) {
  AddFile("GAME.BAS");
  BuildAndSort();
  EXPECT_FALSE(Catalogue().dloaddir_beyond_table);
  EXPECT_EQ(FindServedFile("DLOADDIR")->host_name, "DLOADDIR.BAS");
  EXPECT_EQ(FindCatalogueEntry("DLOADDIR"), 1);
  // Entry 0, fillers and unknown names hold no file.
  for (const std::string name : {"", "zzzzzzzz", "NOPE", "dloaddir"}) {
    EXPECT_FALSE(FindServedFile(name).has_value()) << name;
  }
}

TEST_F(CatalogueTest, LookupIsExactAndHostNamesRebuildTheFile) {
  AddFile("GAME.BAS");
  AddFile("README");
  BuildAndSort();
  const long game = FindCatalogueEntry("GAME");
  ASSERT_NE(game, kNoEntry);
  EXPECT_EQ(CatalogueHostName(game), "GAME.BAS");
  EXPECT_EQ(CatalogueHostName(FindCatalogueEntry("README")), "README");
  EXPECT_EQ(FindCatalogueEntry("game"), kNoEntry);
  EXPECT_EQ(FindCatalogueEntry("GAM"), kNoEntry);
  // Entry 0 and the filler match their names but hold no file.
  EXPECT_EQ(FindCatalogueEntry(""), 0);
  EXPECT_FALSE(EntryHoldsHostFile(0));
  EXPECT_FALSE(EntryHoldsHostFile(FindCatalogueEntry("zzzzzzzz")));
  EXPECT_TRUE(EntryHoldsHostFile(game));
}

}  // namespace
}  // namespace coco
