// The downloader's program-wide state: the start-up settings, the file
// catalogue and the transfer-succeeded flag. Filled by the start-up dialogue,
// read by the request loop and the transfers.
#pragma once

#include <map>
#include <optional>

#include "services/text.h"

namespace coco {

// Channel 1 holds dloaddir.bas while it is written, then the serial line;
// channel 2 the host file being served; channel 4 a file the catalogue
// looks into to tell whether the CoCo can run it.
constexpr long kSerialChannel = 1;
constexpr long kServedFileChannel = 2;
constexpr long kCatalogueProbeChannel = 4;

struct StartupSettings {
  Text served_drive;             // "C:"
  Text served_directory;         // "C:\COCO"
  Text port_number;              // the trimmed port answer, "1" when empty
  Text speed;                    // "300", "1200", "2400" or "4800"
  int estimated_throughput = 0;  // bytes a second, from coco_speeds.h: 27 at 300
};

constexpr long kCatalogueFirst = 0;
constexpr long kCatalogueLast = 200;

struct FileCatalogue {
  TextTable names{kCatalogueFirst, kCatalogueLast};
  TextTable extensions{kCatalogueFirst, kCatalogueLast};
  long file_count = 0;
  // 200 files of the user's own fill the table: dloaddir.bas is served
  // without an entry of its own.
  bool dloaddir_beyond_table = false;
  // An entry catalogued under an alias: its catalogue name, and the name
  // the listing gives its file, which opens it.
  std::map<Text, Text> aliased;
};

StartupSettings& Settings();
FileCatalogue& Catalogue();
// True when the last transfer ended with the end-of-file packet.
bool& TransferSucceeded();
// The DLOADDIR program when the served directory is a disk or cassette
// image: made as dloaddir.bas would be, but kept here and served from here,
// since nothing is ever written into an image or beside it. Also the program
// of a directory read again while serving whose dloaddir.bas could not be
// written (catalogue_refresh.h).
std::optional<Text>& DloaddirInMemory();
// True once the user has been told why dloaddir.bas could not be written,
// until it is written again.
bool& DloaddirFailureTold();

// For tests: everything back to its state at program start.
void ResetDownloaderStateForTesting();

}  // namespace coco
