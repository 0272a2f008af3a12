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

// More than 200 files, counting the program about to be written, stop the
// start before dloaddir.bas is touched.
class TooManyFilesTest : public CatalogueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TooManyFilesTest, IsErrorNineBeforeDloaddirIsWritten) {
  const bool earlier_program = GetParam();
  if (earlier_program) dir_.Write("dloaddir.bas", "old");
  for (int i = 1; i <= 200; ++i) AddFile(NumberedName(i, "BAS"));
  try {
    BuildFileCatalogue();
    FAIL() << "more than 200 files were catalogued";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.number, 9);
    EXPECT_EQ(fatal.location,
              earlier_program ? location::kStoreCatalogueEntry : location::kStoreDloaddirEntry);
  }
  if (earlier_program) {
    EXPECT_EQ(dir_.Read("dloaddir.bas"), "old");
  }
  EXPECT_EQ(std::filesystem::exists(dir_.path() / "dloaddir.bas"), earlier_program);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAnEarlierProgram, TooManyFilesTest, ::testing::Bool());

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
