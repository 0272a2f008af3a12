// The downloader's program-wide state.
#include "downloader/state.h"

namespace coco {
namespace {
StartupSettings g_settings;
FileCatalogue g_catalogue;
bool g_transfer_succeeded = false;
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

void ResetDownloaderStateForTesting() {
  g_settings = StartupSettings{};
  g_catalogue = FileCatalogue{};
  g_transfer_succeeded = false;
}

}  // namespace coco
