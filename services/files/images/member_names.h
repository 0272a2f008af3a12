// The names under which an image's members are served.
//
// How this works: a member keeps its own CoCo name, inner blanks and
// punctuation included, since that is what the user types after DLOAD. Only
// a name that cannot stand for one file gets an alias, by the rule of host
// names (AliasOf in dos_names.h): an empty name (a cassette header of
// blanks), a name a DOS path cannot carry, and every name that repeats an
// earlier one of the same image (letter case aside, as names are matched).
// The first of a repeated name keeps it. Pure functions.
//
//   UsableMemberName(name)      false for "", "." and "..", and for a name
//                               holding NUL, "\", "/", ":", "*" or "?"
//   MarkNamesForAlias(members)  sets needs_alias where the rule above says
//   ServedNames(members)        one name per member, in order: its own, or
//                               for a marked one the first AliasOf(name, n)
//                               that no other member's name or alias holds
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/files/images/image_member.h"

namespace coco {

bool UsableMemberName(std::string_view name);
void MarkNamesForAlias(std::vector<ImageMember>& members);
std::vector<std::string> ServedNames(const std::vector<ImageMember>& members);

}  // namespace coco
