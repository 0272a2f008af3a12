// The downloader's program-wide state.
#include "downloader/state.h"

namespace coco {
namespace {
// Keeps one instance of each object and hands it out by reference, so callers change the shared
// state in place.
StartupSettings g_settings;
FileCatalogue g_catalogue;
bool g_transfer_succeeded = false;
std::optional<Text> g_dloaddir_in_memory;
bool g_dloaddir_failure_told = false;
}  // namespace

StartupSettings& Settings() {
  return g_settings;
}
FileCatalogue& Catalogue() {
  return g_catalogue;
}
bool& TransferSucceeded() {
  return g_transfer_succeeded;
}
std::optional<Text>& DloaddirInMemory() {
  return g_dloaddir_in_memory;
}
bool& DloaddirFailureTold() {
  return g_dloaddir_failure_told;
}

void ResetDownloaderStateForTesting() {
  g_settings = StartupSettings{};
  // Assigned in place, so references taken earlier stay valid and now see a file_count of 0.
  g_catalogue = FileCatalogue{};
  g_transfer_succeeded = false;
  // Leaves no program held, which is distinct from holding an empty text.
  g_dloaddir_in_memory.reset();
  g_dloaddir_failure_told = false;
}

}  // namespace coco
