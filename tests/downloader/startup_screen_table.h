// The start-up prompts and the screen after a typical start (served
// directory C:\COCO; answers c, empty, empty, empty), row by row without
// trailing blanks, with the note to root when the tests run as root: shared by the headless
// dialogue test and the test of pendrake in a terminal, which must both show it cell for cell.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace coco::testing {

constexpr char kDrivePrompt[] =
    "Drive with CoCo files (A/B/C/D) or RETURN for current drive (Q to quit): ";
constexpr char kDirectoryPrompt[] =
    "Path to CoCo files (\\dir\\subdir) or RETURN for current directory: ";

// Row 22 of a start as root, until the first transfer clears it.
constexpr int kRootNoteRow = 22;
constexpr char kRootNote[] =
    "As root, links out of the served directory are served; use the systemd User=.";

inline std::vector<std::string> TypicalStartScreen() {
  std::vector<std::string> rows(25);
  rows[1] = std::string(31, ' ') + "Pendrake";
  rows[3] = std::string(19, ' ') + "Press Alt-E to abort a transfer in progress";
  rows[5] = std::string(19, ' ') + "or to exit when transfer(s) complete";
  rows[7] = std::string(kDrivePrompt) + "C:";
  rows[8] = std::string(kDirectoryPrompt) + "\\COCO";
  rows[9] = "Building directory of files in C:\\COCO";
  rows[11] = "Using com port 1 at 1200 baud";
  rows[15] = std::string(9, ' ') + "Type 'DLOAD \"filename\"' at CoCo keyboard";
  rows[17] =
      std::string(4, ' ') + "DLOAD \"DLOADDIR\" and RUN it for a list of the files in C:\\COCO";
  // Root is told once that links are followed out of the directory.
  if (::geteuid() == 0) rows[kRootNoteRow - 1] = kRootNote;
  return rows;
}

}  // namespace coco::testing
