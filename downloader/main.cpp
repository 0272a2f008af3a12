// pendrake: the PC side of the CoCo's DLOAD command.
#include "downloader/request_loop.h"
#include "downloader/startup_dialogue.h"
#include "services/command_line.h"
#include "services/program.h"
#include "services/serial_line.h"

int main(int argc, char** argv) {
  // --help, --version, --list-ports: answered before any screen is touched.
  if (auto status = coco::HandleInformationOptions(coco::ProgramName::kPendrake, argc, argv)) {
    return *status;
  }
  return coco::RunProgram(argc, argv, [] {
    coco::EnableSerialLines();   // COM1: to COM4: open as serial lines
    coco::RunStartupDialogue();  // settings, catalogue, dloaddir.bas, the line
    coco::RequestLoop();         // serve until Alt-E
  });
}
