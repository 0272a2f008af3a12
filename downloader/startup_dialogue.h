// The downloader from its first statement until the request loop takes over.
#pragma once

namespace coco {

// Installs the error handler, asks for the drive, directory, port and speed,
// builds the catalogue and dloaddir.bas, opens the serial line as channel 1
// and shows the instructions. Ends the program on Q or an empty directory.
void RunStartupDialogue();

}  // namespace coco
