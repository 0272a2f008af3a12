// Reading the served directory again while serving, so that a file saved
// after the start is served and listed without a restart.
//
// How this works: a request for DLOADDIR, or for a name the catalogue holds
// no file for, first catalogues the current directory afresh with the
// start-up's own steps (build, then sort). Their numbered errors come back
// here instead of going to the error handler, so a directory that can no
// longer be read (removed, no permission, drive gone) never ends the
// program: the catalogue stays as it was and that one request is answered
// as not found. A directory that now holds more files than the catalogue
// takes (error 9) keeps the catalogue as it was, which goes on serving what
// it holds. dloaddir.bas is written again only when the catalogue changed or
// the file is gone, through a channel of its own (channel 1 is the serial
// line by now). When that write fails (the directory became read-only, the
// disk is full) the new catalogue is served all the same, and DLOADDIR from
// the program kept in memory (state.h); the old dloaddir.bas is kept whole
// (channels.h), and row 24 and the log say once why it was not written
// ("DLOADDIR from memory; dloaddir.bas not written: Permission denied"),
// until a later write succeeds. A served directory that is an
// image gets its program made again in memory always (dloaddir_program.h):
// nothing is written into an image or beside it.
//
//   CatalogueReadAgainFor(name)  true for DLOADDIR and names without a file
//   ReadServedDirectoryAgain()   the catalogue and dloaddir.bas brought up
//                                to date; what came of it
//   RefreshCatalogueFor(name)    both of the above: false when the request
//                                must be answered as not found
#pragma once

#include "services/text.h"

namespace coco {

constexpr long kRefreshProgramChannel = 3;

enum class RefreshOutcome {
  kUnchanged,     // the same catalogue; dloaddir.bas left alone
  kChanged,       // a new catalogue and its program stored
  kTooManyFiles,  // more than the catalogue takes: the old one kept
  kNotRead,       // the directory could not be read: the old one kept
  kKeptInMemory,  // dloaddir.bas could not be written: the new program in
                  // memory
};

bool CatalogueReadAgainFor(const Text& name);
RefreshOutcome ReadServedDirectoryAgain();
bool RefreshCatalogueFor(const Text& name);

}  // namespace coco
