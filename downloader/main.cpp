// pendrake: the PC side of the CoCo's DLOAD command.
#include "companion/bootstrap_program.h"
#include "downloader/given_answers.h"
#include "downloader/request_loop.h"
#include "downloader/run_log.h"
#include "downloader/startup_dialogue.h"
#include "services/command_line.h"
#include "services/program.h"
#include "services/serial/serial_line.h"

namespace {

// No screen and no questions: the answers come from the arguments and the
// defaults, the events go to standard output.
int RunUnattended(int argc, char** argv) {
  coco::RunLog log;
  coco::ReportEventsTo(&log);
  coco::ProgramOptions options;
  options.use_terminal = false;
  options.read_keys = false;
  const int status = coco::RunProgram(
      argc, argv,
      [] {
        coco::EnableSerialLines();
        coco::RunStartupDialogue(coco::HandleErrorUnattended);
        coco::RequestLoop();
      },
      options);
  return coco::EndOfRun(status);  // after the line was closed
}

}  // namespace

int main(int argc, char** argv) {
  // --help, --version, --list-ports, --bootstrap and bad arguments: answered
  // before any screen is touched.
  if (auto status = coco::HandleInformationOptions(coco::ProgramName::kPendrake, argc, argv,
                                                   coco::BootstrapProgram)) {
    return *status;
  }
  const coco::PendrakeArguments arguments = coco::PendrakeArgumentsOf(argc, argv);
  coco::GiveAnswers(arguments, arguments.log);  // what is given is not asked
  if (arguments.log) return RunUnattended(argc, argv);
  return coco::RunProgram(argc, argv, [] {
    coco::EnableSerialLines();   // COM1: to COM4: open as serial lines
    coco::RunStartupDialogue();  // settings, catalogue, dloaddir.bas, the line
    coco::RequestLoop();         // serve until Alt-E
  });
}
