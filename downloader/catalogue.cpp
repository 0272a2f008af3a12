// The file catalogue: scan, sort and lookup.
#include "downloader/catalogue.h"

#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/errors.h"
#include "services/files/directories.h"

namespace coco {
namespace {

constexpr char kEveryFile[] = "*.*";
constexpr int kOrdinaryFiles = 0;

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

}  // namespace

long BuildFileCatalogue() {
  long n = 1;
  Text host_name = Step(location::kFirstCatalogueMatch,
                        [] { return FirstDirectoryMatch(kEveryFile, kOrdinaryFiles); });
  while (!host_name.empty()) {
    if (host_name != DloaddirHostName()) {
      StoreHostName(n, host_name);
      ++n;
    }
    host_name = Step(location::kNextCatalogueMatch, [] { return NextDirectoryMatch(); });
  }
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
    return ServedFileName{CatalogueHostName(entry), Catalogue().extensions.At(entry)};
  }
  if (Catalogue().dloaddir_beyond_table && name == kDloaddirName) {
    return ServedFileName{DloaddirHostName(), kDloaddirExtension};
  }
  return std::nullopt;
}

}  // namespace coco
