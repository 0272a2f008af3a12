// Which listed names stand in DLOADDIR as they are, and the aliases of the
// others: the edges of each rule.
#include "downloader/dload_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace coco {
namespace {

TEST(DloadNames, WhatFitsAndWhatGetsAnAlias) {
  struct Row {
    std::string listed;
    bool fits;
  };
  // Eight z's are the filler the catalogue sort shows for names above it, so they are refused with
  // or without an extension, while seven pass. The explicit length 3 keeps the NUL inside the
  // string.
  const Row rows[] = {
      {"GAME.BAS", true},     {"ABCDEFGH.BIN", true},
      {"MSG BASE.DAT", true}, {" LEAD", true},
      {"low", true},          {"A~B#$%.(')", true},
      {"ABCDEFGHI", false},   {"", false},
      {".BAS", false},        {"C.", false},
      {"C. ", false},         {"A.B.BAS", false},
      {"AB .X", false},       {"A\"B.TXT", false},
      {"X\rY", false},        {"Q\x7F", false},
      {"\x80Z", false},       {std::string("N\0L", 3), false},
      {"zzzzzzzz", false},    {"zzzzzzzz.BAS", false},
      {"zzzzzzz", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FitsDloadName(row.listed), row.fits) << '"' << row.listed << '"';
  }
}

TEST(DloadNames, AnAliasSkipsEveryTakenName) {
  // Stems without extension: AB-1 and AB-2 being taken pushes the .TXT alias on to AB-3.
  const std::set<std::string> taken = {"AB-1", "AB-2"};
  const auto is_taken = [&](const std::string& name) { return taken.count(name) != 0; };
  EXPECT_EQ(DloadAliasOf("A\"B.TXT", is_taken), "AB-3.TXT");
  EXPECT_EQ(DloadAliasOf("C.", is_taken), "C-1");
  // The stem is cut to six characters so that "-1" still fits in eight.
  EXPECT_EQ(DloadAliasOf("MINIBAN.CFG", is_taken), "MINIBA-1.CFG");
  // Both characters are control codes, so only the alias's validity is checked, not its spelling.
  const std::string alias = DloadAliasOf("\r\x01", is_taken);
  EXPECT_TRUE(FitsDloadName(alias)) << alias;
}

}  // namespace
}  // namespace coco
