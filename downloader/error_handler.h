// The downloader's one error handler: a message chosen by the error number,
// printed at the cursor, then a retry of the failed step or the end.
//
//   24  "Timeout error opening com port N." and a question; Return retries,
//       Q ends with "Program terminated"
//   68  "Your computer does not have a com port N." ... "Program terminated"
//   71  "Disk X: is not ready." and a question; any answer retries
//   72  "The disk in drive X: is unreadable." ...; the program ends
//   any other: "Error  n  encountered at line  m  address  a " and the end
//
// Where the host is in the way, a hint follows the message: a serial device
// that may not be opened (the user needs access to it), a port that is
// pendrake's own terminal (75; two lines: which COCO_COMn to set, or for a
// device given with --port, that --port needs another), a port
// that another program holds (55), a COCO_LINE_RATE or COCO_MODEM_LINES
// that means nothing (64: the setting and what it may be), for 24 the
// COCO_MODEM_LINES=ignore setting for cables without handshake lines, for a
// dloaddir.bas that cannot be written what the host says is wrong
// ("Cannot write dloaddir.bas in C:\COCO: it is a named pipe, not a file."),
// and for 72 from a disk or cassette image that cannot be listed, "The
// image NAME cannot be read: " and why. The program ends here with status 1.
//
//   HandleRuntimeError()   the handler for InstallErrorHandler
//   ErrorMessageLines()    the message for the error being handled, as
//                          lines, without the questions (for a log)
//   ErrorHintLines()       the hint lines that follow it
//   ErrorMayBeRetried(n)   24 and 71: the user may have the step run again
#pragma once

#include <vector>

#include "services/text.h"

namespace coco {

void HandleRuntimeError();

std::vector<Text> ErrorMessageLines();
std::vector<Text> ErrorHintLines();
bool ErrorMayBeRetried(int number);
// What the host says is wrong: the end of a detail such as "cannot open
// /srv/coco/dloaddir.bas: it is a named pipe, not a file"; "" when none.
Text HostReason(const Text& detail);

}  // namespace coco
