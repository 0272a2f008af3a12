// The downloader from its first statement until the request loop takes over:
// the title screen, the served drive and directory, the catalogue and
// dloaddir.bas, the serial port and speed, the open line and the
// instructions for the person at the CoCo keyboard.
//
// Every prompt stands at a fixed screen place; the port and speed questions
// are asked again in place (with a beep) until the answer is acceptable. An
// answer given before the start is shown as if typed, not asked.
// Each step that can fail runs through Step with its own location, so the
// error handler can have it performed again.
//
//   RunStartupDialogue()    all the steps below, in order
//   ShowTitleScreen()       rows 2, 4 and 6
//   AskServedDrive()        row 8; Q or q ends the program at once
//   AskServedDirectory()    row 9; makes the served directory current
//   CatalogueServedFiles()  "No files found..." ends the program; otherwise
//                           the progress line, catalogue and dloaddir.bas
//   AskSerialPort()         "1" for an empty answer; none of 1234 is refused
//   AskLineSpeed()          "3" 300 baud, "1" or empty 1200, "2" 2400, "4"
//                           4800 (coco_speeds.h); else refused
//   ShowConfirmation()      blanks the port row, "Using com port ..."
//   SetUpSerialLine()       opens SerialOpenText() as channel 1
//   ShowInstructions()      rows 16 and 18, with the POKE that 2400 and
//                           4800 need (dload_typing.h)
//   NoteRunningAsRoot()     as root only: row 22 (and the log) says
//                           that links out of the served directory are
//                           served, and that a service runs as User=; the
//                           cursor stays where it was
//   SerialOpenText(port, speed)  "COM1:1200,n,8,1,cd"; two stop bits at 2400
//                           and 4800 ("COM1:4800,n,8,2,cd", coco_speeds.h)
#pragma once

#include "downloader/error_handler.h"
#include "services/errors.h"
#include "services/text.h"

namespace coco {

constexpr long kSerialRecordLength = 8192;

// Installs the error handler, asks for the drive, directory, port and speed
// (those not given, see given_answers.h), builds the catalogue and
// dloaddir.bas, opens the serial line as channel 1 and shows the
// instructions. Ends the program on Q or an empty directory.
void RunStartupDialogue(ErrorHandler handler = HandleRuntimeError);

void ShowTitleScreen();
void AskServedDrive();
void AskServedDirectory();
void CatalogueServedFiles();
void AskSerialPort();
void AskLineSpeed();
// Over the port prompt row, where the port question stood.
void ShowConfirmation(int port_row, int port_column);
void SetUpSerialLine();
void ShowInstructions();
void NoteRunningAsRoot();

Text SerialOpenText(const Text& port_number, const Text& speed);

}  // namespace coco
