// DOS names on a Linux file system: parsing, short names, aliases, masks.
#include "services/files/dos_names.h"

#include <set>
#include <string_view>

#include "services/cp437.h"
#include "services/errors.h"

namespace coco {
namespace {

// Parses, compares and shortens names as plain strings, with no state between calls. Masks,
// aliases and comparisons split a name at its last dot and treat the two parts apart, while the
// test for a fitting short name splits at the first dot. ShortNames needs a directory's whole list
// at once, because each alias depends on the names already taken. FindName makes no short names
// itself: it searches the ones its caller stored in the entries.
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
constexpr unsigned char kFirstNonAscii = 0x80;

// Plain range tests, because isalpha and its kin depend on the locale and are undefined for
// negative char values, which bytes above 127 have where char is signed.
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
// The dot itself belongs to neither part, so "PROG" and "PROG." split alike, and "A.B.C" gives
// "A.B" and "C". Both parts are views into the text and are valid only as long as it is.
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
    // The limit counts characters kept, not characters read: "A B-C" with a limit of 3 still gives
    // "ABC".
    if (kept.size() == limit) break;
    if (IsLetterOrDigit(c)) kept += FoldByte(c);
  }
  return kept;
}

// Well-formed UTF-8: lead bytes with their continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int more = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      value = lead & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + more, so it must lie inside the text before the loop
    // below reads it.
    if (i + more >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // Smallest value allowed for each number of continuation bytes. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong; F4 90 80 80 decodes to 0x110000 and is refused as too
    // large.
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (value < kLeast[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

// Compares position by position without backtracking, since "*" ends the comparison at once. Mask
// characters after a "*" in the same part are therefore ignored: "A*B" matches "ACC".
bool MatchesPart(std::string_view mask, std::string_view part) {
  std::size_t i = 0;
  for (; i < mask.size(); ++i) {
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
  // A one-digit number leaves room for all 6 base characters. With number 10 the suffix takes 3,
  // so DONKEY is cut to 5 and gives DONKE-10.
  if (base.size() + suffix.size() > kNamePartLength) base.resize(kNamePartLength - suffix.size());
  std::string alias = base + suffix;
  const std::string extension = LettersAndDigits(parts.extension, kExtensionLength);
  // An extension without letters or digits is dropped together with its dot, so an alias does not
  // end in ".".
  if (!extension.empty()) alias += kDot + extension;
  return alias;
}

// Splits "c:\GAMES\\PROG.BAS" into drive C, the root flag, and GAMES and PROG.BAS. Without the
// leading separator, as in "C:PROG.BAS", the path is relative to that drive. "." and ".." stay as
// ordinary components for the caller to resolve.
DosPath ParseDosPath(std::string_view name) {
  DosPath path;
  if (name.size() >= 2 && name[1] == kDriveMark) {
    if (!IsAsciiLetter(name[0])) Fail(kBadFileName, "bad drive in " + std::string(name));
    path.drive = FoldByte(name[0]);
    name.remove_prefix(2);
  }
  // Runs after a drive has been removed, so a colon here is a second or misplaced one, as in
  // "AB:X" or ":". A NUL would cut the name short wherever it is passed on as a C string.
  if (name.find(kDriveMark) != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    Fail(kBadFileName, "bad character in " + std::string(name));
  }
  path.from_root = !name.empty() && kSeparators.find(name.front()) != std::string_view::npos;
  while (!name.empty()) {
    const std::size_t end = name.find_first_of(kSeparators);
    const std::string_view component = name.substr(0, end);
    if (!component.empty()) path.components.emplace_back(component);
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  return path;
}

// Splitting at the first dot makes a second dot fall into the extension, where it is not an
// allowed character, so "A.B.C" does not fit. "PROG." and ".BAS" fail too, for an empty part.
bool FitsShortName(std::string_view host_name) {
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
    // When two names differ only in case, the first in the list keeps the name. The second stays
    // empty here and is given an alias by the next loop.
    if (taken.insert(upper).second) short_names[i] = std::move(upper);
  }
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    // An empty string marks a name still without a short name. With README.TXT taken, readme.txt
    // becomes README-1.TXT, or README-2.TXT if a real file already holds README-1.TXT.
    if (!short_names[i].empty()) continue;
    int number = 1;
    while (taken.count(AliasOf(host_names[i], number)) != 0) ++number;
    short_names[i] = AliasOf(host_names[i], number);
    taken.insert(short_names[i]);
  }
  return short_names;
}

// A mask without a dot has an empty extension, so "*" alone matches only names without one, and
// "*.BAS" needs BAS after the last dot.
bool MatchesMask(std::string_view mask, std::string_view name) {
  const NameParts mask_parts = SplitAtLastDot(mask);
  const NameParts name_parts = SplitAtLastDot(name);
  return MatchesPart(mask_parts.name, name_parts.name) &&
         MatchesPart(mask_parts.extension, name_parts.extension);
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool SameDosName(std::string_view a, std::string_view b) {
  const NameParts a_parts = SplitAtLastDot(a);
  const NameParts b_parts = SplitAtLastDot(b);
  return SameIgnoringCase(a_parts.name, b_parts.name) &&
         SameIgnoringCase(a_parts.extension, b_parts.extension);
}

std::string HostSpelling(std::string_view name) {
  // The choice is made for the whole name: one malformed sequence sends every byte above 127
  // through code page 437. Bytes that happen to form valid UTF-8 are kept as they are.
  if (IsValidUtf8(name)) return std::string(name);
  std::string spelled;
  for (char c : name) {
    const auto code = static_cast<unsigned char>(c);
    spelled += code < kFirstNonAscii ? std::string(1, c) : Utf8Of(Cp437Glyph(code));
  }
  return spelled;
}

std::size_t FindName(const std::vector<NameEntry>& entries, std::string_view name) {
  const std::string spelled = HostSpelling(name);
  std::vector<std::string_view> spellings = {name};
  if (spelled != name) spellings.push_back(spelled);
  // Each rule runs over all entries before the next begins, so an exact host name late in the list
  // wins over a short name early in it. Likewise, every rule is tried on the given bytes before
  // the host spelling.
  for (std::string_view spelling : spellings) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].host_name == spelling) return i;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Unlisted entries have an empty short name, which would otherwise equal a name such as ".",
      // since both its parts are empty. Their host names can still be matched by the other two
      // loops.
      if (!entries[i].short_name.empty() && SameDosName(entries[i].short_name, spelling)) return i;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (SameDosName(entries[i].host_name, spelling)) return i;
    }
  }
  return kNoName;
}

}  // namespace coco
