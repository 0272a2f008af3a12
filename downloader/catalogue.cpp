// The file catalogue: scan, sort and lookup.
#include "downloader/catalogue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "downloader/dload_names.h"
#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"

namespace coco {
namespace {

constexpr char kEveryFile[] = "*.*";
constexpr int kOrdinaryFiles = 0;
constexpr char kBinaryExtension[] = "BIN";
constexpr char kBasicExtension[] = "BAS";
constexpr unsigned char kProgramMarker = 0xFF;
constexpr unsigned char kBasicType = 0;
constexpr unsigned char kMachineCodeType = 2;

// Stores one catalogue entry; entry 201 is error 9 from the table.
void StoreEntry(long location, long entry, const Text& name, const Text& extension) {
  Step(location, [&] {
    FileCatalogue& catalogue = Catalogue();
    catalogue.names.At(entry) = name;
    catalogue.extensions.At(entry) = extension;
  });
}

// Splits a short name at its first dot into the entry `entry`.
void StoreHostName(long entry, const Text& host_name) {
  const long dot = FindText(1, host_name, ".");
  if (dot > 0) {
    StoreEntry(location::kStoreCatalogueEntry, entry, LeftPart(host_name, dot - 1),
               RightPart(host_name, TextLength(host_name) - dot));
  } else {
    StoreEntry(location::kStoreCatalogueEntry, entry, host_name, kNoExtension);
  }
}

// The short name that the listing gives dloaddir.bas.
Text DloaddirHostName() {
  return Concatenate(Concatenate(kDloaddirName, "."), kDloaddirExtension);
}

bool NameIsTaken(const Text& name) {
  const FileCatalogue& catalogue = Catalogue();
  if (name == kDloaddirName || catalogue.aliased.count(name) != 0) return true;
  for (long entry = kCatalogueFirst; entry <= kCatalogueLast; ++entry) {
    if (catalogue.names.At(entry) == name) return true;
  }
  return false;
}

// Catalogues entry `entry` under an alias of `listed`, the name its file is
// opened by.
void StoreAlias(long entry, const Text& listed) {
  const Text alias = DloadAliasOf(listed, NameIsTaken);
  const std::size_t dot = alias.find('.');
  FileCatalogue& catalogue = Catalogue();
  catalogue.names.At(entry) = alias.substr(0, dot);
  catalogue.extensions.At(entry) = dot == Text::npos ? Text(kNoExtension) : alias.substr(dot + 1);
  catalogue.aliased[catalogue.names.At(entry)] = listed;
}

// The name the listing gives the file of a catalogued entry.
Text ListedNameOf(long entry) {
  const FileCatalogue& catalogue = Catalogue();
  const auto alias = catalogue.aliased.find(catalogue.names.At(entry));
  return alias != catalogue.aliased.end() ? alias->second : CatalogueHostName(entry);
}

// The entry of the program this run writes (DLOADDIR.BAS).
bool IsDloaddirEntry(long entry) {
  const FileCatalogue& catalogue = Catalogue();
  return catalogue.names.At(entry) == kDloaddirName &&
         catalogue.extensions.At(entry) == kDloaddirExtension &&
         catalogue.aliased.count(kDloaddirName) == 0;
}

// True for a file the CoCo can run: machine code, or a BASIC program (a
// member by its file type; a host file by its extension or its marker
// byte). A file that cannot be read is no such file.
bool CanRun(long entry) {
  const Text listed = ListedNameOf(entry);
  const Text extension = Catalogue().extensions.At(entry);
  try {
    OpenChannel(kCatalogueProbeChannel, listed, Mode::kBinary, 1);
    const std::optional<CocoFileFacts> member = CocoFileOfChannel(kCatalogueProbeChannel);
    const Text first = member ? Text{} : ReadBinaryBytes(kCatalogueProbeChannel, 1);
    CloseChannel(kCatalogueProbeChannel);
    if (member) return member->file_type == kMachineCodeType || member->file_type == kBasicType;
    return extension == kBinaryExtension || extension == kBasicExtension ||
           (!first.empty() && static_cast<unsigned char>(first[0]) == kProgramMarker);
  } catch (const HostError&) {
    if (ChannelIsOpen(kCatalogueProbeChannel)) CloseChannel(kCatalogueProbeChannel);
    return false;
  }
}

// Files that share their name before the dot (GAME.BAS and GAME.BIN): the
// CoCo's DLOAD "GAME" can reach one of them only. The name stays with the
// first in the catalogue that the CoCo can run (DLOADDIR always), else the
// first; every other is catalogued under an alias. True when any was.
bool AliasSharedNames() {
  FileCatalogue& catalogue = Catalogue();
  std::vector<std::pair<long, Text>> renamed;
  std::vector<bool> done(kCatalogueLast + 1, false);
  for (long first = kCatalogueFirst; first <= kCatalogueLast; ++first) {
    if (done[first] || !EntryHoldsHostFile(first)) continue;
    std::vector<long> sharing;
    for (long entry = first; entry <= kCatalogueLast; ++entry) {
      if (EntryHoldsHostFile(entry) && catalogue.names.At(entry) == catalogue.names.At(first)) {
        sharing.push_back(entry);
        done[entry] = true;
      }
    }
    if (sharing.size() < 2) continue;
    const auto program = std::find_if(sharing.begin(), sharing.end(),
                                      [](long entry) { return IsDloaddirEntry(entry); });
    const auto runnable =
        program != sharing.end() ? program : std::find_if(sharing.begin(), sharing.end(), CanRun);
    const long keeper = runnable != sharing.end() ? *runnable : sharing.front();
    for (long entry : sharing) {
      if (entry != keeper) renamed.emplace_back(entry, ListedNameOf(entry));
    }
  }
  for (const auto& [entry, listed] : renamed) StoreAlias(entry, listed);
  return !renamed.empty();
}

}  // namespace

long BuildFileCatalogue() {
  long n = 1;
  std::vector<std::pair<long, Text>> unfit;  // names the CoCo could not fetch
  Text host_name = Step(location::kFirstCatalogueMatch,
                        [] { return FirstDirectoryMatch(kEveryFile, kOrdinaryFiles); });
  while (!host_name.empty()) {
    if (host_name != DloaddirHostName()) {
      StoreHostName(n, host_name);
      if (!FitsDloadName(host_name)) unfit.emplace_back(n, host_name);
      ++n;
    }
    host_name = Step(location::kNextCatalogueMatch, [] { return NextDirectoryMatch(); });
  }
  // Once every name is in, so that no alias takes one of them.
  Step(location::kAliasUnfitNames, [&] {
    Catalogue().aliased.clear();
    for (const auto& [entry, listed] : unfit) StoreAlias(entry, listed);
  });
  // The program written next is served from the first start.
  FileCatalogue& catalogue = Catalogue();
  catalogue.dloaddir_beyond_table = n > kCatalogueLast;
  if (!catalogue.dloaddir_beyond_table) {
    StoreEntry(location::kStoreDloaddirEntry, n, kDloaddirName, kDloaddirExtension);
    ++n;
  }
  catalogue.file_count = n - 1;
  return n - 1;
}

void SortFileCatalogue() {
  FileCatalogue& catalogue = Catalogue();
  Step(location::kFillCatalogue, [&] {
    for (long entry = catalogue.file_count + 1; entry <= kCatalogueLast; ++entry) {
      catalogue.names.At(entry) = kCatalogueFiller;
    }
  });
  Step(location::kSortCatalogue, [&] { SortWithTags(catalogue.names, catalogue.extensions); });
  // Aliases given once the sort has put the files in their order, and
  // sorted among the other names.
  if (Step(location::kAliasSharedNames, [] { return AliasSharedNames(); })) {
    Step(location::kSortAliases, [&] { SortWithTags(catalogue.names, catalogue.extensions); });
  }
}

long FindCatalogueEntry(const Text& name) {
  const FileCatalogue& catalogue = Catalogue();
  for (long entry = kCatalogueFirst; entry <= kCatalogueLast; ++entry) {
    if (catalogue.names.At(entry) == name) return entry;
  }
  return kNoEntry;
}

bool EntryHoldsHostFile(long entry) {
  if (entry < kCatalogueFirst || entry > kCatalogueLast) return false;
  return !Catalogue().extensions.At(entry).empty();
}

Text CatalogueHostName(long entry) {
  const FileCatalogue& catalogue = Catalogue();
  const Text& extension = catalogue.extensions.At(entry);
  if (extension.empty() || extension == kNoExtension) return catalogue.names.At(entry);
  return Concatenate(Concatenate(catalogue.names.At(entry), "."), extension);
}

std::optional<ServedFileName> FindServedFile(const Text& name) {
  const long entry = FindCatalogueEntry(name);
  if (entry != kNoEntry) {
    if (!EntryHoldsHostFile(entry)) return std::nullopt;
    return ServedFileName{ListedNameOf(entry), Catalogue().extensions.At(entry)};
  }
  if (Catalogue().dloaddir_beyond_table && name == kDloaddirName) {
    return ServedFileName{DloaddirHostName(), kDloaddirExtension};
  }
  return std::nullopt;
}

}  // namespace coco
