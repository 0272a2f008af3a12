// The names members are served under: their own, or an alias where one is
// needed.
#include "services/files/images/member_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coco {
namespace {

// Turns plain names into members in directory order and has MarkNamesForAlias flag those that
// cannot be served as they stand. The tests then compare the result of ServedNames, or the flags
// themselves. Order matters, since the first holder of a repeated name keeps it.
std::vector<ImageMember> MembersNamed(const std::vector<std::string>& names) {
  std::vector<ImageMember> members;
  for (const std::string& name : names) {
    members.emplace_back();
    members.back().name = name;
  }
  MarkNamesForAlias(members);
  return members;
}

TEST(MemberNamesTest, OwnNamesStayAsTheyStandAndOnlyTroubleGetsAnAlias) {
  struct Row {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> served;
  };
  // The number goes before the extension and skips names already in use: with GAME-1.BAS a
  // member's own name, the second GAME.BAS becomes GAME-2.BAS. Characters a path cannot carry are
  // dropped and a number is added even if the rest is unique, so A/B gives AB-1 and a name of two
  // dots gives -1.
  const Row rows[] = {
      {"inner blanks and punctuation kept",
       {"MSG BASE.DAT", "L+.BAS", "lower.bas"},
       {"MSG BASE.DAT", "L+.BAS", "lower.bas"}},
      {"the second of a repeated name",
       {"GAME.BAS", "GAME.BAS", "GAME.BAS"},
       {"GAME.BAS", "GAME-1.BAS", "GAME-2.BAS"}},
      {"repeated aside from letter case", {"Game", "GAME"}, {"Game", "GAME-1"}},
      {"an alias never takes an own name",
       {"GAME-1.BAS", "GAME.BAS", "GAME.BAS"},
       {"GAME-1.BAS", "GAME.BAS", "GAME-2.BAS"}},
      {"empty names", {"", ""}, {"-1", "-2"}},
      {"names a DOS path cannot carry",
       {"A/B", "C:D", "WHAT?", "..", std::string("N\0L", 3)},
       {"AB-1", "CD-1", "WHAT-1", "-1", "NL-1"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ServedNames(MembersNamed(row.names)), row.served) << row.what;
  }
}

TEST(MemberNamesTest, MarksTheNamesThatNeedAnAlias) {
  const std::vector<ImageMember> members = MembersNamed({"GAME", "", "GAME", "A*"});
  std::vector<bool> marked;
  for (const ImageMember& member : members) marked.push_back(member.needs_alias);
  // The first GAME keeps its name and is not marked. The empty name, the second GAME and the name
  // with an asterisk are.
  EXPECT_EQ(marked, (std::vector<bool>{false, true, true, true}));
}

}  // namespace
}  // namespace coco
