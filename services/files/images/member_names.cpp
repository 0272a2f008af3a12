// Member names: which need an alias, and the aliases.
#include "services/files/images/member_names.h"

#include <set>

#include "services/files/dos_names.h"

namespace coco {
namespace {

// Bytes that a DOS path gives a meaning of its own (or cannot hold).
constexpr std::string_view kPathBytes("\0\\/:*?", 6);

}  // namespace

bool UsableMemberName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(kPathBytes) == std::string_view::npos;
}

void MarkNamesForAlias(std::vector<ImageMember>& members) {
  std::set<std::string> seen;
  for (ImageMember& member : members) {
    const bool repeated = !seen.insert(FoldCase(member.name)).second;
    member.needs_alias = repeated || !UsableMemberName(member.name);
  }
}

std::vector<std::string> ServedNames(const std::vector<ImageMember>& members) {
  std::vector<std::string> names(members.size());
  std::set<std::string> taken;
  // Own names first, so that no alias takes one of them.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].needs_alias) continue;
    names[i] = members[i].name;
    taken.insert(FoldCase(names[i]));
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!members[i].needs_alias) continue;
    int number = 1;
    while (taken.count(AliasOf(members[i].name, number)) != 0) ++number;
    names[i] = AliasOf(members[i].name, number);
    taken.insert(names[i]);
  }
  return names;
}

}  // namespace coco
