// The file catalogue: the served directory's ordinary files, listed once at
// start-up into a table of 201 entries (0 to 200) of catalogue name and
// catalogue extension, then sorted by name.
//
// How this works: the scan stores each listed short name in entries 1 on,
// split at its first "." (a name without one gets the extension "   ", three
// blanks), all but DLOADDIR.BAS, the program about to be written. A name
// the CoCo could not fetch by what DLOADDIR shows, or that would break the
// DLOADDIR program (dload_names.h), is stored under an alias instead, once
// every name is in. After the sort, files that share the name before the
// dot (GAME.BAS and GAME.BIN, which one DLOAD "GAME" cannot tell apart)
// leave it to one: DLOADDIR, else the first in the catalogue that the CoCo
// can run (machine code or BASIC, before text and data), else the first;
// the others get aliases and the catalogue is sorted again. An aliased
// entry opens the file by the name the listing gives it. That one
// is catalogued after the scan, whether an earlier run left it or not, as
// DLOADDIR with the extension BAS, so the user can DLOAD it at once, and so
// it is in its own listing. Only when 200 files of the user's own leave no
// entry for it is it served without one (and left out of its listing): the
// 200 files always fit, and a 201st of them is error 9, raised as it is
// stored. The sort fills every entry above the file count with the filler
// "zzzzzzzz" (empty extension) and gap-sorts all 201 entries by name, so
// entry 0 (empty name) comes first and real names that sort after the filler
// stand above the file count. Entry 0 and filler entries hold no host file;
// they are the only entries with an empty extension.
//
//   BuildFileCatalogue()      scans the current directory; the file count
//   SortFileCatalogue()       filler above the file count, then the sort,
//                             then aliases for shared names
//   FindCatalogueEntry(name)  the first entry 0..200 whose name equals name
//                             byte for byte (case-sensitive), or kNoEntry
//   EntryHoldsHostFile(e)     false for entry 0 and filler entries
//   CatalogueHostName(e)      "GAME.BAS"; "README" for an extension of blanks
//                             (an alias's own name for an aliased entry)
//   FindServedFile(name)      the host file the CoCo asks for by name: a
//                             catalogued one (by its listed name, also for
//                             an alias), or DLOADDIR beyond the table;
//                             nothing for entry 0, fillers, unknown names
//
// Failures are numbered errors of the directory listing (71, 72, 76) and 9
// for more than 200 files; each runs through its own step.
#pragma once

#include <optional>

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

struct ServedFileName {
  Text host_name;  // "GAME.BAS", "README"
  Text extension;  // the catalogue extension: "BAS", "   "
};
std::optional<ServedFileName> FindServedFile(const Text& name);

}  // namespace coco
