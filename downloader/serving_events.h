// What the downloader's steps report as they go, beside what they draw on
// the screen: the settings once the dialogue has them, the open line, each
// request, each name packet that served nothing, each finished transfer,
// each command of the companion program,
// every numbered error the unattended handler meets, a note shown at start,
// a dloaddir.bas that could not be written while serving, and the message
// that ends a run.
//
// How this works: the steps draw the screen themselves, exactly as they
// always have; at each of these points they also hand the facts to the sink
// installed here. The unattended mode installs its log (run_log.h); the
// terminal mode installs none, and the reports go nowhere.
//
//   ServingEvents          the sink: one function per event, each doing
//                          nothing unless the sink overrides it
//   ReportEventsTo(sink)   installs a sink (not owned); nullptr for none
//   Events()               the sink in force
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "downloader/block_transfer.h"
#include "downloader/file_request.h"
#include "downloader/state.h"
#include "services/text.h"

namespace coco {

struct RequestFacts {
  Text name;
  bool found = false;
  FileClass file_class{FileType::kBasic, FileFormat::kAscii, DataStart::kFirstByte};
  std::int64_t length = 0;  // as shown after "of "
  bool too_large = false;   // found, but more than the CoCo can number
  // Why nothing is served: "not-found", "damaged", "data" or "too-large".
  const char* refusal = "";
};

struct TransferFacts {
  Text name;
  TransferResult result;
  double seconds = 0;  // from the file reply to the end
};

// One command of the companion program: L (load), S (save) or D (list).
struct CompanionFacts {
  char command = 'L';  // L, S or D; 0 for one pendrake does not take (logged as a refused load)
  Text name;
  Text refusal;                              // why it was not done: the log's reason
  Text detail;                               // and the CoCo's message or the screen's line
  TransferEnd end = TransferEnd::kTimedOut;  // completed: the CoCo's end frame
  FileType type = FileType::kBasic;          // a load's program
  long bytes = 0;                            // loaded, or saved (as came when not saved)
  long blocks = 0;                           // data blocks answered
  long repeats = 0;                          // frames answered again
  long naks = 0;                             // frames and blocks with a wrong check
  double seconds = 0;
  Text written;  // a save: the file written
  Text kept;     // and the copy of the one it replaced
};

struct ErrorFacts {
  int number = 0;
  long location = 0;
  int line_mark = 0;
  std::vector<Text> message;          // the handler's lines, without its questions
  std::vector<Text> hints;            // where the host is in the way
  std::string detail;                 // the host's wording
  std::optional<double> retry_after;  // seconds, when the step is tried again
};

class ServingEvents {
 public:
  virtual ~ServingEvents() = default;
  virtual void Started(const StartupSettings& /*settings*/, long /*files*/) {}
  virtual void LineOpened() {}
  virtual void Requested(const RequestFacts& /*request*/) {}
  virtual void NameFailed(NameOutcome /*outcome*/) {}
  virtual void TransferEnded(const TransferFacts& /*transfer*/) {}
  virtual void ErrorRaised(const ErrorFacts& /*error*/) {}
  virtual void CompanionCommand(const CompanionFacts& /*command*/) {}
  // A note shown once at start (running as root).
  virtual void Noted(const Text& /*note*/) {}
  // dloaddir.bas could not be written while serving (the error and the
  // host's words): DLOADDIR goes out from memory.
  virtual void DloaddirNotWritten(int /*number*/, const std::string& /*detail*/) {}
  // The program ends with this message (a numbered error's, or "No files
  // found in current directory").
  virtual void Ending(const std::vector<Text>& /*message*/) {}
};

void ReportEventsTo(ServingEvents* sink);
ServingEvents& Events();

}  // namespace coco
