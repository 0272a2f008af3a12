// The record of an unattended run: one line per serving event on standard
// output (see event_log.h for the form of a line), and the message that
// ends a run on standard error.
//
// The events and their fields:
//   start     version port device speed directory files   the settings
//   ready                                  the serial line is open
//   request   name found=yes type=basic|ml format=ascii|binary bytes
//   request   name found=no reason=not-found|damaged|data
//   request   name found=yes reason=too-large bytes  (the data it would need)
//   transfer  name end=completed|timeout|abort|new-request blocks bytes
//             seconds repeats naks         (blocks and bytes of data sent)
//   timeout   during=name                  no name packet in time
//   abort     during=name                  the abort byte in the name
//   nak       during=name                  a damaged name packet
//   error     number message [hint] [detail] location line [retry]
//             retry=5: the failed step runs again in 5 seconds
//   dloaddir  written=no served=memory number detail
//                                          not written while serving: the
//                                          listing goes out from memory
//   stop      reason                       the run ends for this reason
//   dropped   lines                        lines a stalled reader missed
//   end       status [signal]              the last line: everything closed
//
//   RunLog                   the sink of the serving events
//   HandleErrorUnattended()  the unattended error handler: the error line;
//                            24 and 71 have their step run again after 5 s,
//                            any other error ends the program (status 1)
//                            with its message on standard error
//   EndOfRun(status)         writes the end line, and gives the log half a
//                            second at most to take what it holds; the
//                            exit status, 0 for an end by SIGTERM or SIGINT
#pragma once

#include <vector>

#include "downloader/serving_events.h"

namespace coco {

constexpr double kUnattendedRetrySeconds = 5;

class RunLog : public ServingEvents {
 public:
  void Started(const StartupSettings& settings, long files) override;
  void LineOpened() override;
  void Requested(const RequestFacts& request) override;
  void NameFailed(NameOutcome outcome) override;
  void TransferEnded(const TransferFacts& transfer) override;
  void ErrorRaised(const ErrorFacts& error) override;
  void CompanionCommand(const CompanionFacts& command) override;
  void Noted(const Text& note) override;
  void DloaddirNotWritten(int number, const std::string& detail) override;
  void Ending(const std::vector<Text>& message) override;
};

[[noreturn]] void HandleErrorUnattended();
int EndOfRun(int status);

}  // namespace coco
