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
// Where the host is in the way, one line follows the message: a serial
// device that may not be opened (the user needs access to it), a port that
// another program holds (55), for 24 the COCO_MODEM_LINES=ignore setting
// for cables without handshake lines, and for a dloaddir.bas that cannot be
// written what the host says is wrong ("Cannot write dloaddir.bas in
// C:\COCO: it is a named pipe, not a file."). The program ends here with status 1.
//
//   HandleRuntimeError()   the handler for InstallErrorHandler
#pragma once

namespace coco {

void HandleRuntimeError();

}  // namespace coco
