// Which listed names the CoCo can fetch by what DLOADDIR shows, and the
// aliases of those it cannot.
//
// How this works: the CoCo sends the name typed after DLOAD, up to 8 bytes
// with the trailing blanks gone, and the catalogue finds it as the part of
// a listed name before the first dot; DLOADDIR prints the whole name inside
// a BASIC string. A listed name fits when that part is 1 to 8 bytes without
// a trailing blank and is not the catalogue filler, at most one dot follows
// it with a non-blank extension, and every byte is one a CoCo keyboard
// types and a string holds: 0x20 to 0x7E, the double quote excepted. Any
// other name (a quote, a CR or other control byte, a byte above 127, "C.",
// "A.B.BAS") is catalogued under an alias by the rule of host names
// (AliasOf in services/files/dos_names.h), which keeps the listing valid
// BASIC and the file reachable. Pure functions.
//
//   FitsDloadName(listed)          true when the name can stand as it is
//   DloadAliasOf(listed, taken)    the first AliasOf(listed, n) whose part
//                                  before the dot `taken` does not hold
#pragma once

#include <functional>

#include "services/text.h"

namespace coco {

bool FitsDloadName(const Text& listed);
Text DloadAliasOf(const Text& listed, const std::function<bool(const Text&)>& taken);

}  // namespace coco
