// DOS names: 8.3 fit, aliases, masks, path parsing and the lookup order.
#include "services/files/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/errors.h"

namespace coco {
namespace {

TEST(DosNamesTest, WhichHostNamesFitEightDotThree) {
  struct Row {
    const char* name;
    bool fits;
  };
  const Row rows[] = {
      {"GAME.BAS", true},
      {"game.bas", true},
      {"README", true},
      {"A", true},
      {"12345678.123", true},
      {"!#$%&'()", true},
      {"-@^_{}~.X", true},
      {"123456789", false},
      {"GAME.BASX", false},
      {"GAME.", false},
      {".BAS", false},
      {"A.B.C", false},
      {"MY GAME.BAS", false},
      {"GAME+.BAS", false},
      {"caf\xC3\xA9.bas", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(FitsShortName(row.name), row.fits) << row.name;
}

TEST(DosNamesTest, ShortNamesKeepFittingNamesAndAliasTheRest) {
  // In byte order, as a listing gives them.
  const std::vector<std::string> hosts = {
      "GAME.BAS",          // fits
      "Game.bas",          // clashes with GAME.BAS once upper-cased
      "dloaddir.bas",      // fits
      "donkey kong.bas",   // blank
      "donkeykong.bas",    // too long
      "game-1.bas",        // fits, so no alias may take GAME-1.BAS
      "my.long.name.txt",  // several dots: letters of the part before the last
      "readme",            // fits, no extension
      "x\xC3\xA9.b+a+s",   // bytes above 127, punctuation in the extension
  };
  const std::vector<std::string> expected = {
      "GAME.BAS",   "GAME-2.BAS",   "DLOADDIR.BAS", "DONKEY-1.BAS", "DONKEY-2.BAS",
      "GAME-1.BAS", "MYLONG-1.TXT", "README",       "X-1.BAS",
  };
  EXPECT_EQ(ShortNames(hosts), expected);
}

TEST(DosNamesTest, AliasNumbersAboveNineShortenTheBase) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 10; ++i) hosts.push_back("adventure game " + std::to_string(i) + ".bas");
  const std::vector<std::string> names = ShortNames(hosts);
  EXPECT_EQ(names[0], "ADVENT-1.BAS");
  EXPECT_EQ(names[8], "ADVENT-9.BAS");
  EXPECT_EQ(names[9], "ADVEN-10.BAS");
}

TEST(DosNamesTest, Masks) {
  struct Row {
    const char* mask;
    const char* name;
    bool matches;
  };
  const Row rows[] = {
      {"*.*", "GAME.BAS", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "GAME.BAS", false},
      {"GAME", "GAME.BAS", false},
      {"GAME.*", "GAME", true},
      {"game.bas", "GAME.BAS", true},
      {"G?ME.BAS", "GAME.BAS", true},
      {"GAM?.BAS", "GAM.BAS", true},
      {"GA?.BAS", "GAME.BAS", false},
      {"*.B*", "X.BIN", true},
      {"D*.BAS", "DONKEY-1.BAS", true},
      {"D*X.BAS", "DONKEY-1.BAS", true},  // what follows "*" in a part is ignored
      {"*.BAS", "my.long.name.bas", true},
      {"*.BAS", "GAME.BAK", false},
      {"my-long-program.bas", "my-long-program.bas", true},
      {"GAME.BAS", "GAME.BASIC", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MatchesMask(row.mask, row.name), row.matches) << row.mask << " / " << row.name;
  }
}

TEST(DosNamesTest, PathsSplitOnBothSeparators) {
  struct Row {
    const char* name;
    char drive;
    bool from_root;
    std::vector<std::string> components;
  };
  const Row rows[] = {
      {"C:\\COCO\\GAME.BAS", 'C', true, {"COCO", "GAME.BAS"}},
      {"games/x.bas", 0, false, {"games", "x.bas"}},
      {"a:", 'A', false, {}},
      {"a:x", 'A', false, {"x"}},
      {"\\", 0, true, {}},
      {"/coco\\\\sub//", 0, true, {"coco", "sub"}},
      {"..\\PROG", 0, false, {"..", "PROG"}},
  };
  for (const Row& row : rows) {
    const DosPath path = ParseDosPath(row.name);
    EXPECT_EQ(path.drive, row.drive) << row.name;
    EXPECT_EQ(path.from_root, row.from_root) << row.name;
    EXPECT_EQ(path.components, row.components) << row.name;
  }
  const std::string bad_names[] = {"1:X", "AB:C", "C:X:Y", std::string("C:\\A\0B", 6)};
  for (const std::string& bad : bad_names) {
    try {
      ParseDosPath(bad);
      ADD_FAILURE() << bad;
    } catch (const HostError& error) {
      EXPECT_EQ(error.number(), kBadFileName) << bad;
    }
  }
}

TEST(DosNamesTest, LookupPrefersExactCaseThenShortNameThenAnyCase) {
  const std::vector<NameEntry> entries = {
      {"GAME.BAS", "GAME.BAS"},
      {"Game.bas", "GAME-1.BAS"},
      {"donkey kong.bas", "DONKEY-1.BAS"},
      {".hidden", ""},
      {"readme", "README"},
      {"\xC3\xA9t\xC3\xA9.bas", "T-1.BAS"},  // été.bas in UTF-8
      {"caf\xE9.bas", "CAF-1.BAS"},          // café.bas in Latin-1, not UTF-8
  };
  struct Row {
    const char* name;
    std::size_t found;
  };
  const Row rows[] = {
      {"Game.bas", 1},
      {"GAME.BAS", 0},
      {"game.bas", 0},
      {"game-1.bas", 1},
      {"Donkey-1.BAS", 2},
      {"DONKEY KONG.BAS", 2},
      {".HIDDEN", 3},
      {"GAME", kNoName},
      {"", kNoName},
      // A last dot with nothing after it: the name without an extension.
      {"README.", 4},
      {"readme.", 4},
      {"GAME.", kNoName},
      {"README..", kNoName},
      // Code page 437 as typed, and the host's own bytes.
      {"\x82t\x82.bas", 5},
      {"\x82T\x82.BAS", 5},
      {"\xC3\xA9t\xC3\xA9.bas", 5},
      {"caf\xE9.bas", 6},
      {"CAF\xE9.BAS", 6},
  };
  for (const Row& row : rows) EXPECT_EQ(FindName(entries, row.name), row.found) << row.name;
}

TEST(DosNamesTest, HostSpellingTurnsCodePage437IntoUtf8) {
  struct Row {
    std::string name;
    std::string spelled;
  };
  const Row rows[] = {
      {"GAME.BAS", "GAME.BAS"},
      {"\x82t\x82.bas", "\xC3\xA9t\xC3\xA9.bas"},          // été
      {"\x9A\x62\x65r.txt", "\xC3\x9C\x62\x65r.txt"},      // Über
      {"\xE1", "\xC3\x9F"},                                // ß
      {"\xC3\xA9t\xC3\xA9.bas", "\xC3\xA9t\xC3\xA9.bas"},  // already UTF-8
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                    // the euro sign
      {"\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},                // an overlong "/" is no UTF-8
      {"\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},        // nor is a surrogate
      {"\xC3", "\xE2\x94\x9C"},                            // nor a lead byte alone
  };
  for (const Row& row : rows) EXPECT_EQ(HostSpelling(row.name), row.spelled) << row.name;
}

}  // namespace
}  // namespace coco
