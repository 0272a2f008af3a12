// The file catalogue: what the scan stores, how the sort orders it, and what
// the lookup finds, over real directories.
#include "downloader/catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "downloader/dloaddir_program.h"
#include "downloader/locations.h"
#include "downloader/state.h"
#include "tests/downloader/served_directory.h"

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

TEST_F(CatalogueTest, EqualNamesKeepBothExtensions) {
  AddFile("GAME.BAS");
  AddFile("GAME.BIN");
  EXPECT_EQ(BuildAndSort(), 3);
  EXPECT_EQ(EntryAt(2).name, "GAME");
  EXPECT_EQ(EntryAt(3).name, "GAME");
  EXPECT_EQ((std::set<std::string>{EntryAt(2).extension, EntryAt(3).extension}),
            (std::set<std::string>{"BAS", "BIN"}));
  EXPECT_EQ(FindCatalogueEntry("GAME"), 2);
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
