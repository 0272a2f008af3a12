// The served directory read again on request.
#include "downloader/catalogue_refresh.h"

#include "downloader/catalogue.h"
#include "downloader/dloaddir_program.h"
#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"

namespace coco {
namespace {

constexpr int kOrdinaryFiles = 0;

bool SameCatalogue(const FileCatalogue& a, const FileCatalogue& b) {
  return a.file_count == b.file_count && a.names.entries() == b.names.entries() &&
         a.extensions.entries() == b.extensions.entries() && a.aliased == b.aliased;
}

// dloaddir.bas is in the directory, or the program in memory for an image.
bool ProgramIsStored() {
  if (DloaddirInMemory()) return true;
  return !Step(location::kLookForDloaddirProgram, [] {
            return FirstDirectoryMatch(kDloaddirFileName, kOrdinaryFiles);
          }).empty();
}

struct FreshCatalogue {
  long file_count = 0;
  bool program_listed = false;  // dloaddir.bas is in the directory, or in memory
};

// Builds and sorts into the program-wide catalogue, which starts empty as at
// start-up; a numbered error is thrown on to the caller.
FreshCatalogue CatalogueAfresh() {
  const StepErrorsToCaller errors_to_caller;
  Catalogue() = FileCatalogue{};
  FreshCatalogue fresh;
  fresh.file_count = BuildFileCatalogue();
  SortFileCatalogue();
  fresh.program_listed = ProgramIsStored();
  return fresh;
}

// False when dloaddir.bas could not be written; its channel is free again.
bool WriteProgramAgain(long file_count) {
  const StepErrorsToCaller errors_to_caller;
  try {
    StoreDloaddirProgram(file_count, kRefreshProgramChannel);
    return true;
  } catch (const HostError&) {
    // Closing can fail too after a failed write; the write's failure is
    // the one that counts, and the channel is free either way.
    try {
      Step(location::kCloseUnwrittenProgram, [] {
        if (ChannelIsOpen(kRefreshProgramChannel)) CloseChannel(kRefreshProgramChannel);
      });
    } catch (const HostError&) {
    }
    return false;
  }
}

}  // namespace

bool CatalogueReadAgainFor(const Text& name) {
  if (name == kDloaddirName) return true;
  const long entry = FindCatalogueEntry(name);
  return entry == kNoEntry || !EntryHoldsHostFile(entry);
}

RefreshOutcome ReadServedDirectoryAgain() {
  const FileCatalogue before = Catalogue();
  FreshCatalogue fresh;
  try {
    fresh = CatalogueAfresh();
  } catch (const HostError& error) {
    Catalogue() = before;
    return error.number() == kSubscriptOutOfRange ? RefreshOutcome::kTooManyFiles
                                                  : RefreshOutcome::kNotRead;
  }
  if (fresh.program_listed && SameCatalogue(before, Catalogue())) {
    return RefreshOutcome::kUnchanged;
  }
  if (!WriteProgramAgain(fresh.file_count)) {
    Catalogue() = before;
    return RefreshOutcome::kNotWritten;
  }
  return RefreshOutcome::kChanged;
}

bool RefreshCatalogueFor(const Text& name) {
  if (!CatalogueReadAgainFor(name)) return true;
  const RefreshOutcome outcome = ReadServedDirectoryAgain();
  return outcome != RefreshOutcome::kNotRead && outcome != RefreshOutcome::kNotWritten;
}

}  // namespace coco
