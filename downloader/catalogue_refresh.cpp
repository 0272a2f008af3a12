// The served directory read again on request.
#include "downloader/catalogue_refresh.h"

#include <optional>

#include "downloader/catalogue.h"
#include "downloader/dloaddir_program.h"
#include "downloader/error_handler.h"
#include "downloader/locations.h"
#include "downloader/screen_places.h"
#include "downloader/serving_events.h"
#include "downloader/state.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"

namespace coco {
namespace {

constexpr int kOrdinaryFiles = 0;

// Row 24 is no transfer row: what it says stays for the rest of the run.
constexpr ScreenPlace kNoticePlace{24, 1};
constexpr long kNoticeLength = 79;  // short of column 80, which would scroll
// The news first: a long reason is what the row cuts short.
constexpr char kNotWritten[] = "DLOADDIR from memory; dloaddir.bas not written: ";
constexpr char kErrorWord[] = "error ";

bool SameCatalogue(const FileCatalogue& a, const FileCatalogue& b) {
  return a.file_count == b.file_count && a.names.entries() == b.names.entries() &&
         a.extensions.entries() == b.extensions.entries() && a.aliased == b.aliased;
}

// dloaddir.bas is in the directory, or the program in memory for an image.
// One in memory because dloaddir.bas could not be written is not: the write
// is tried again.
bool ProgramIsStored() {
  if (DloaddirInMemory()) return !DloaddirFailureTold();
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

// Why dloaddir.bas could not be written, when it could not; its channel is
// free again either way.
std::optional<HostError> WriteProgramAgain(long file_count) {
  const StepErrorsToCaller errors_to_caller;
  try {
    StoreDloaddirProgram(file_count, kRefreshProgramChannel);
    return std::nullopt;
  } catch (const HostError& error) {
    // Closing can fail too after a failed write; the write's failure is
    // the one that counts, and the channel is free either way.
    try {
      Step(location::kCloseUnwrittenProgram, [] {
        if (ChannelIsOpen(kRefreshProgramChannel)) CloseChannel(kRefreshProgramChannel);
      });
    } catch (const HostError&) {
    }
    return error;
  }
}

// Once, until dloaddir.bas is written again: on row 24 (the cursor stays
// where it was) and to the log.
void TellProgramNotWritten(const HostError& failure) {
  if (DloaddirFailureTold()) return;
  DloaddirFailureTold() = true;
  Text reason = HostReason(failure.detail());
  if (reason.empty()) reason = Concatenate(kErrorWord, std::to_string(failure.number()));
  const Text notice = Concatenate(kNotWritten, reason);
  const ScreenPlace cursor = CursorPlace();
  MoveTo(kNoticePlace);
  PrintText(LeftPart(notice, kNoticeLength));
  MoveTo(cursor);
  Events().DloaddirNotWritten(failure.number(), failure.detail());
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
  if (const std::optional<HostError> failure = WriteProgramAgain(fresh.file_count)) {
    // The directory as it is now is served all the same, and its listing
    // from memory, as an image's is.
    DloaddirInMemory() = DloaddirProgramText(fresh.file_count);
    TellProgramNotWritten(*failure);
    return RefreshOutcome::kKeptInMemory;
  }
  DloaddirFailureTold() = false;
  return RefreshOutcome::kChanged;
}

bool RefreshCatalogueFor(const Text& name) {
  if (!CatalogueReadAgainFor(name)) return true;
  const RefreshOutcome outcome = ReadServedDirectoryAgain();
  return outcome != RefreshOutcome::kNotRead;
}

}  // namespace coco
