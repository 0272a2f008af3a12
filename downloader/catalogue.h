// The file catalogue: the served directory's ordinary files, listed once at
// start-up into a table of 201 entries (0 to 200) of catalogue name and
// catalogue extension, then sorted by name.
//
// How this works: the scan stores each listed short name in entries 1 on,
// split at its first "." (a name without one gets the extension "   ", three
// blanks). When the scan found no dloaddir.bas, the program written next is
// catalogued too, as DLOADDIR with the extension BAS, so the user can DLOAD it
// at once; it counts toward the 200 files. Storing a 201st entry is error 9.
// The sort fills every entry above the file count with the filler
// "zzzzzzzz" (empty extension) and gap-sorts all 201 entries by name, so
// entry 0 (empty name) comes first and real names that sort after the filler
// stand above the file count. Entry 0 and filler entries hold no host file;
// they are the only entries with an empty extension.
//
//   BuildFileCatalogue()      scans the current directory; the file count
//   SortFileCatalogue()       filler above the file count, then the sort
//   FindCatalogueEntry(name)  the first entry 0..200 whose name equals name
//                             byte for byte (case-sensitive), or kNoEntry
//   EntryHoldsHostFile(e)     false for entry 0 and filler entries
//   CatalogueHostName(e)      "GAME.BAS"; "README" for an extension of blanks
//
// Failures are numbered errors of the directory listing (71, 72, 76) and 9
// for more than 200 files; each runs through its own step.
#pragma once

#include "services/text.h"

namespace coco {

constexpr long kNoEntry = -1;
constexpr char kCatalogueFiller[] = "zzzzzzzz";
constexpr char kNoExtension[] = "   ";
constexpr char kDloaddirName[] = "DLOADDIR";
constexpr char kDloaddirExtension[] = "BAS";

long BuildFileCatalogue();
void SortFileCatalogue();

long FindCatalogueEntry(const Text& name);
bool EntryHoldsHostFile(long entry);
Text CatalogueHostName(long entry);

}  // namespace coco
