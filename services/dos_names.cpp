// DOS names on a Linux file system: parsing, short names, aliases, masks.
#include "services/dos_names.h"

#include <set>
#include <string_view>

#include "services/errors.h"

namespace coco {
namespace {

// Maps names written the DOS way onto the file names of a Linux directory. ParseDosPath splits a
// path into drive, root flag and components; ShortNames gives a list of host names distinct short
// names, with AliasOf for those that do not fit or are already taken; FindName and MatchesMask
// compare a given name or mask with names. Case folding goes through FoldByte and touches ASCII
// letters alone. Nothing is kept between calls, so an alias depends on the list passed in and on
// its order.
constexpr char kDriveMark = ':';
constexpr char kDot = '.';
constexpr char kAliasMark = '-';
constexpr char kAnyCharacter = '?';
constexpr char kRestOfPart = '*';
constexpr std::string_view kSeparators = "\\/";
constexpr std::string_view kShortNamePunctuation = "!#$%&'()-@^_{}~";
constexpr std::size_t kNamePartLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kAliasBaseLength = 6;

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetterOrDigit(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c);
}
bool IsShortNameCharacter(char c) {
  return IsLetterOrDigit(c) || kShortNamePunctuation.find(c) != std::string_view::npos;
}
char FoldByte(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(a[i]) != FoldByte(b[i])) return false;
  }
  return true;
}

// The part before the last dot and the part after it ("" without a dot).
struct NameParts {
  std::string_view name;
  std::string_view extension;
};
// "A.TAR.GZ" gives "A.TAR" and "GZ". Both parts are views into the argument, whose characters must
// outlive them.
NameParts SplitAtLastDot(std::string_view text) {
  const std::size_t dot = text.rfind(kDot);
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

bool AllShortNameCharacters(std::string_view part) {
  for (char c : part) {
    if (!IsShortNameCharacter(c)) return false;
  }
  return true;
}

// Up to `limit` letters and digits of `part`, upper-cased.
std::string LettersAndDigits(std::string_view part, std::size_t limit) {
  std::string kept;
  for (char c : part) {
    if (kept.size() == limit) break;
    if (IsLetterOrDigit(c)) kept += FoldByte(c);
  }
  return kept;
}

bool MatchesPart(std::string_view mask, std::string_view part) {
  std::size_t i = 0;
  for (; i < mask.size(); ++i) {
    // Whatever follows the "*" in the mask is ignored, so "A*B" matches "AXC".
    if (mask[i] == kRestOfPart) return true;
    if (i >= part.size()) {
      if (mask[i] == kAnyCharacter) continue;  // "?" also matches the end of a part
      return false;
    }
    if (mask[i] != kAnyCharacter && FoldByte(mask[i]) != FoldByte(part[i])) return false;
  }
  return part.size() <= mask.size();
}

}  // namespace

// BASE-n.EXT, the base shortened so that the name part stays 8 long.
std::string AliasOf(std::string_view name, int number) {
  const NameParts parts = SplitAtLastDot(name);
  const std::string suffix = std::string(1, kAliasMark) + std::to_string(number);
  std::string base = LettersAndDigits(parts.name, kAliasBaseLength);
  // "LONGFI" with "-10" would be 9 long, so the base is cut to 5, giving "LONGF-10".
  if (base.size() + suffix.size() > kNamePartLength) base.resize(kNamePartLength - suffix.size());
  std::string alias = base + suffix;
  const std::string extension = LettersAndDigits(parts.extension, kExtensionLength);
  if (!extension.empty()) alias += kDot + extension;
  return alias;
}

DosPath ParseDosPath(std::string_view name) {
  DosPath path;
  if (name.size() >= 2 && name[1] == kDriveMark) {
    if (!IsAsciiLetter(name[0])) Fail(kBadFileName, "bad drive in " + std::string(name));
    path.drive = FoldByte(name[0]);
    name.remove_prefix(2);
  }
  if (name.find(kDriveMark) != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    Fail(kBadFileName, "bad character in " + std::string(name));
  }
  path.from_root = !name.empty() && kSeparators.find(name.front()) != std::string_view::npos;
  while (!name.empty()) {
    const std::size_t end = name.find_first_of(kSeparators);
    const std::string_view component = name.substr(0, end);
    // Doubled and trailing separators give empty components, which are dropped, while "." and ".."
    // are kept as components like any other.
    if (!component.empty()) path.components.emplace_back(component);
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  return path;
}

bool FitsShortName(std::string_view host_name) {
  // The first dot counts here, not the last: in "A.B.C" the extension becomes "B.C", whose dot is
  // then refused. "A." and ".A" fail on an empty part. Lower case passes, as ShortNames folds it.
  const std::size_t dot = host_name.find(kDot);
  const std::string_view name = host_name.substr(0, dot);
  if (name.empty() || name.size() > kNamePartLength || !AllShortNameCharacters(name)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = host_name.substr(dot + 1);
  return !extension.empty() && extension.size() <= kExtensionLength &&
         AllShortNameCharacters(extension);
}

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldByte(c);
  return folded;
}

std::vector<std::string> ShortNames(const std::vector<std::string>& host_names) {
  std::vector<std::string> short_names(host_names.size());
  std::set<std::string> taken;
  // Names that fit keep themselves first, so no alias can take one of them.
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!FitsShortName(host_names[i])) continue;
    std::string upper = FoldCase(host_names[i]);
    // With "Readme" and "README" the first takes README; the second stays empty here and gets
    // README-1 in the next loop.
    if (taken.insert(upper).second) short_names[i] = std::move(upper);
  }
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!short_names[i].empty()) continue;
    // Two long names with the same start become, for example, LONGFI-1.TXT and LONGFI-2.TXT, in
    // list order.
    int number = 1;
    while (taken.count(AliasOf(host_names[i], number)) != 0) ++number;
    short_names[i] = AliasOf(host_names[i], number);
    taken.insert(short_names[i]);
  }
  return short_names;
}

bool MatchesMask(std::string_view mask, std::string_view name) {
  // A mask without a dot has an empty extension, so "*" matches "README" but not "README.TXT";
  // "*.*" matches both.
  const NameParts mask_parts = SplitAtLastDot(mask);
  const NameParts name_parts = SplitAtLastDot(name);
  return MatchesPart(mask_parts.name, name_parts.name) &&
         MatchesPart(mask_parts.extension, name_parts.extension);
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// Searches in three passes from strict to loose, so that "Game" and "GAME" in one directory can
// each be reached by exact spelling. Within a pass the first entry wins; kNoName means that no
// pass matched.
std::size_t FindName(const std::vector<NameEntry>& entries, std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].host_name == name) return i;
  }
  const std::string upper = FoldCase(name);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].short_name.empty() && entries[i].short_name == upper) return i;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (SameIgnoringCase(entries[i].host_name, name)) return i;
  }
  return kNoName;
}

}  // namespace coco
