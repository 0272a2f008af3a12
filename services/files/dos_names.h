// DOS names on a Linux file system: parsing, 8.3 short names, aliases and
// wildcard masks. Pure functions; directories.cpp applies them to real
// directories.
//
// How this works: a DOS name is an optional drive ("A:" to "Z:"), then
// components separated by "\" or "/". Each component is looked up in its
// host directory on its own: the exact host name first, then a listed short
// name, then the host name without regard to letter case (the first in byte
// order). A host name that fits 8.3 is listed as itself in upper case; every
// other one (too long, blanks, several dots, bytes above 127, or a clash
// with an earlier name once upper-cased) gets an alias a CoCo keyboard can
// type: up to 6 letters and digits, "-", a number, and up to 3 letters and
// digits of the extension (DONKEY-1.BAS). Letter case folds in ASCII only,
// so host names in UTF-8 are never changed byte by byte. As in DOS, a name
// ending in one "." is the name without an extension ("PROG." is PROG).
// Host names are UTF-8; a name that is not valid UTF-8 is in code page 437,
// the bytes that the keyboard types, and also stands for its UTF-8
// spelling ("\x82t\x82.bas" typed as été.bas finds the host's été.bas).
//
//   ParseDosPath(name)       drive, root flag and components; 64 for a bad
//                            drive part, an empty component list is fine
//   FitsShortName(name)      1-8 characters, optionally "." and 1-3 more,
//                            from letters, digits and ! # $ % & ' ( ) - @ ^ _ { } ~
//   FoldCase(name)           a-z to A-Z, every other byte unchanged
//   ShortNames(host_names)   one short name per host name (given in byte
//                            order), unique among them
//   AliasOf(name, n)         the n-th alias of a name (DONKEY-1.BAS), for
//                            other name lists that need the same rule
//   MatchesMask(mask, name)  DOS wildcards: "?" one character (or none at the
//                            end of a part), "*" the rest of the name part or
//                            of the extension; "*.*" matches names without
//                            an extension too
//   HasWildcard(name)        contains "*" or "?"
//   SameDosName(a, b)        equal without regard to letter case, the
//                            parts before and after the last dot compared
//                            (so "PROG." and "prog" are the same name)
//   HostSpelling(name)       the name as the host spells it: unchanged when
//                            valid UTF-8, else each byte above 127 turned
//                            from code page 437 into UTF-8
//   FindName(entries, name)  the entry a component names, or kNoName: by
//                            the exact host name, the short name, then
//                            SameDosName; each for the name as given, then
//                            for its host spelling
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace coco {

constexpr std::size_t kMaxDosNameLength = 255;

struct DosPath {
  char drive = 0;                       // 'A' to 'Z'; 0 for the current drive
  bool from_root = false;               // began with a separator after the drive
  std::vector<std::string> components;  // empty ones (doubled separators) dropped
};

DosPath ParseDosPath(std::string_view name);
bool FitsShortName(std::string_view host_name);
std::string FoldCase(std::string_view name);
std::vector<std::string> ShortNames(const std::vector<std::string>& host_names);
// Up to 6 letters and digits of the part before the last dot, "-" and
// `number` (the base shortened to keep 8 characters), and up to 3 letters
// and digits of the part after it, upper-cased.
std::string AliasOf(std::string_view name, int number);
bool MatchesMask(std::string_view mask, std::string_view name);
bool HasWildcard(std::string_view name);
bool SameDosName(std::string_view a, std::string_view b);
std::string HostSpelling(std::string_view name);

// A host directory entry and the short name it is listed under (empty when
// it is not listed, as a hidden name).
struct NameEntry {
  std::string host_name;
  std::string short_name;
};

constexpr std::size_t kNoName = static_cast<std::size_t>(-1);
std::size_t FindName(const std::vector<NameEntry>& entries, std::string_view name);

}  // namespace coco
