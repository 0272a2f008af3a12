// The unattended run's log, its error handler and its last line.
#include "downloader/run_log.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "downloader/error_handler.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/event_log.h"
#include "services/serial/port_list.h"
#include "services/wait.h"

namespace coco {
namespace {

#ifndef COCO_VERSION
// Stands in when the build defines no COCO_VERSION, so the start line still has a version field.
#define COCO_VERSION "unknown"
#endif

// Exit status for a run that an unretried error ends, and for one whose log could not be written
// at the end.
constexpr int kErrorEnd = 1;
constexpr char kProgramPrefix[] = "pendrake: ";
// How long the last lines may take to leave, once the line is closed: a
// reader that stopped reading never holds the end back longer.
constexpr std::chrono::milliseconds kLastLinesTime{500};

// One signal the end line can name. EndOfRun matches number against the pending signal, and
// normal_end decides whether 128 + number becomes status 0.
struct SignalName {
  int number;
  const char* name;
  bool normal_end;  // the way a service manager or a user stops the program
};
// SIGHUP is logged by name like the others but keeps its status: on POSIX, where it is signal 1,
// 129 stays 129. A signal missing from this table adds no signal field and leaves the status as it
// came.
constexpr SignalName kSignals[] = {
    {SIGTERM, "SIGTERM", true}, {SIGINT, "SIGINT", true}, {SIGHUP, "SIGHUP", false}};

// How a transfer ended, in the log's words.
const char* EndWord(TransferEnd end) {
  // There is no default case, so a compiler that checks enum switches can point out an enumerator
  // added later without a word here.
  switch (end) {
    case TransferEnd::kCompleted:
      return "completed";
    case TransferEnd::kTimedOut:
      return "timeout";
    case TransferEnd::kAborted:
      return "abort";
    case TransferEnd::kNewFileRequest:
      return "new-request";
  }
  // Reached only by a value outside the four enumerators; it keeps the function from running off
  // its end.
  return "timeout";
}

// The device behind a port number text: COMn's, or the path given.
std::string DeviceOf(const Text& port) {
  // The size test comes first, so an empty text is never indexed. Only a single digit from 1 to
  // kComPorts counts as a port number: "1" becomes ComDevicePath(1), while "0", "12" or a device
  // path comes back as it is.
  if (port.size() == 1 && port[0] >= '1' && port[0] - '0' <= kComPorts) {
    return ComDevicePath(port[0] - '0');
  }
  return port;
}

std::string Joined(const std::vector<Text>& lines) {
  std::string text;
  // The space goes in only once text holds something, so {"a", "b"} gives "a b" and an empty list
  // gives an empty string.
  for (const Text& line : lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

std::string SecondsText(double seconds) {
  char text[32];
  // One decimal place: 12.34 becomes "12.3". The size limit cuts an extremely large value short
  // instead of overrunning the buffer.
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace

void RunLog::Started(const StartupSettings& settings, long files) {
  // The start-up dialogue reports this before it opens the serial line, so the settings are in the
  // log even when the open then fails. The port is logged as answered, beside the device it stands
  // for.
  WriteLogLine("start", {{"version", COCO_VERSION},
                         {"port", settings.port_number},
                         {"device", DeviceOf(settings.port_number)},
                         {"speed", settings.speed},
                         {"directory", settings.served_directory},
                         {"files", std::to_string(files)}});
}

void RunLog::LineOpened() {
  WriteLogLine("ready", {});
}

void RunLog::Noted(const Text& note) {
  WriteLogLine("note", {{"text", note}});
}

void RunLog::Requested(const RequestFacts& request) {
  // A file that is too large also counts as found, so this test must come before the full line at
  // the end, which has no reason field.
  if (request.too_large) {
    WriteLogLine("request", {{"name", request.name},
                             {"found", "yes"},
                             {"reason", request.refusal},
                             {"bytes", std::to_string(request.length)}});
    return;
  }
  if (!request.found) {
    // Type, format and bytes are left out: without a file, file_class may hold just its defaults,
    // and the line would show them as facts.
    WriteLogLine("request", {{"name", request.name}, {"found", "no"}, {"reason", request.refusal}});
    return;
  }
  const FileClass& file = request.file_class;
  WriteLogLine("request", {{"name", request.name},
                           {"found", "yes"},
                           {"type", file.type == FileType::kMachineLanguage ? "ml" : "basic"},
                           {"format", file.format == FileFormat::kAscii ? "ascii" : "binary"},
                           {"bytes", std::to_string(request.length)}});
}

void RunLog::NameFailed(NameOutcome outcome) {
  // Whatever is neither a timeout nor an abort becomes "nak", so this must be called only for a
  // name packet that failed.
  const char* event = outcome == NameOutcome::kTimedOut  ? "timeout"
                      : outcome == NameOutcome::kAborted ? "abort"
                                                         : "nak";
  WriteLogLine(event, {{"during", "name"}});
}

void RunLog::TransferEnded(const TransferFacts& transfer) {
  const TransferResult& result = transfer.result;
  WriteLogLine("transfer", {{"name", transfer.name},
                            {"end", EndWord(result.end)},
                            {"blocks", std::to_string(result.end_block)},
                            {"bytes", std::to_string(result.bytes)},
                            {"seconds", SecondsText(transfer.seconds)},
                            {"repeats", std::to_string(result.repeats)},
                            {"naks", std::to_string(result.naks)}});
}

namespace {

void LogCompanionSave(const CompanionFacts& command) {
  std::vector<LogField> fields = {{"name", command.name}, {"via", "companion"}};
  // An empty written name is what marks a save as not done. The bytes are then those that came,
  // not those in a file.
  if (command.written.empty()) {
    fields.insert(fields.end(), {{"written", "no"},
                                 {"reason", command.refusal},
                                 {"bytes", std::to_string(command.bytes)},
                                 {"detail", command.detail}});
    WriteLogLine("save", fields);
    return;
  }
  fields.insert(fields.end(),
                {{"file", command.written}, {"bytes", std::to_string(command.bytes)}});
  // Present only when the save replaced a file and a copy of the old one was kept. It is added
  // here, before the seconds, to hold the field order.
  if (!command.kept.empty()) fields.push_back({"kept", command.kept});
  fields.push_back({"seconds", SecondsText(command.seconds)});
  WriteLogLine("save", fields);
}

}  // namespace

// A load logs its request and transfer as DLOAD's do, a save its file, a
// list its page; each with via=companion.
void RunLog::CompanionCommand(const CompanionFacts& command) {
  if (command.command == 'D') {
    WriteLogLine("list", {{"via", "companion"}, {"end", EndWord(command.end)}});
    return;
  }
  if (command.command == 'S') {
    LogCompanionSave(command);
    return;
  }
  // Any command other than D or S arrives here, so an unknown one (command 0) with a refusal is
  // logged as a refused load.
  if (!command.refusal.empty()) {
    WriteLogLine("request", {{"name", command.name},
                             {"via", "companion"},
                             {"found", "no"},
                             {"reason", command.refusal},
                             {"detail", command.detail}});
    return;
  }
  // An accepted load is reported once, after it has ended, so its request and transfer lines are
  // written together. For DLOAD they come from two separate calls.
  WriteLogLine("request", {{"name", command.name},
                           {"via", "companion"},
                           {"found", "yes"},
                           {"type", command.type == FileType::kMachineLanguage ? "ml" : "basic"},
                           {"format", "binary"},
                           {"bytes", std::to_string(command.bytes)}});
  WriteLogLine("transfer", {{"name", command.name},
                            {"via", "companion"},
                            {"end", EndWord(command.end)},
                            {"blocks", std::to_string(command.blocks)},
                            {"bytes", std::to_string(command.bytes)},
                            {"seconds", SecondsText(command.seconds)},
                            {"repeats", std::to_string(command.repeats)},
                            {"naks", std::to_string(command.naks)}});
}

void RunLog::ErrorRaised(const ErrorFacts& error) {
  std::vector<LogField> fields = {{"number", std::to_string(error.number)},
                                  {"message", Joined(error.message)}};
  // Hint, detail and retry appear only when they have something to say; the other fields are on
  // every error line.
  if (!error.hints.empty()) fields.push_back({"hint", Joined(error.hints)});
  if (!error.detail.empty()) fields.push_back({"detail", error.detail});
  fields.push_back({"location", std::to_string(error.location)});
  fields.push_back({"line", std::to_string(error.line_mark)});
  if (error.retry_after) fields.push_back({"retry", SecondsText(*error.retry_after)});
  WriteLogLine("error", fields);
}

void RunLog::DloaddirNotWritten(int number, const std::string& detail) {
  WriteLogLine("dloaddir", {{"written", "no"},
                            {"served", "memory"},
                            {"number", std::to_string(number)},
                            {"detail", detail}});
}

void RunLog::Ending(const std::vector<Text>& message) {
  // The log gets the whole message as one field, while standard error gets each line by itself
  // behind the program prefix. This only reports: the caller ends the program afterwards.
  WriteLogLine("stop", {{"reason", Joined(message)}});
  for (const Text& line : message) WriteErrorLine(kProgramPrefix + line);
}

void HandleErrorUnattended() {
  const int number = ErrorNumber();
  // The values are matched by position, so their order must follow the members of ErrorFacts.
  // retry_after starts empty, which means the program will end.
  ErrorFacts error{number,           ErrorLocation(), ErrorLineMark(), ErrorMessageLines(),
                   ErrorHintLines(), ErrorDetail(),   std::nullopt};
  // Nobody can press Return: a cable plugged in later or a disk put in is
  // found by trying again.
  if (ErrorMayBeRetried(number)) error.retry_after = kUnattendedRetrySeconds;
  // Logged before the wait, so the failure shows at once and not only after the retry delay.
  Events().ErrorRaised(error);
  if (error.retry_after) {
    Delay(*error.retry_after);
    ResumeFailedStep();
  }
  // The hints follow the message lines, so the stop line and standard error carry both.
  std::vector<Text> message = error.message;
  message.insert(message.end(), error.hints.begin(), error.hints.end());
  Events().Ending(message);
  EndProgram(kErrorEnd);
}

int EndOfRun(int status) {
  std::vector<LogField> fields;
  const int signal_number = PendingSignal();
  for (const SignalName& known : kSignals) {
    if (known.number != signal_number) continue;
    // A status of 128 plus the signal number means the signal itself ended the run: with SIGTERM
    // as 15, 143 becomes 0. If an error ended the run with 1 while the signal was pending, 1 is
    // not 143 and stays, though the signal is still named.
    if (known.normal_end && status == 128 + signal_number) status = 0;
    fields.push_back({"signal", known.name});
  }
  // Inserted at the front only now, because the loop may have changed the status; the line still
  // begins with it.
  fields.insert(fields.begin(), {"status", std::to_string(status)});
  try {
    WriteLogLine("end", fields);
  } catch (const HostError&) {
    // Nothing more can be said where the log went; the status says it.
    return kErrorEnd;
  }
  // Lines a stalled reader never takes are lost with the program; a log
  // that failed is an error end.
  if (FlushLog(kLastLinesTime) == Flushed::kFailed) return kErrorEnd;
  // Also reached when the time ran out with lines still held: only a failed log changes the status
  // here. By then the end line has been written, so it can show 0 where the program exits with 1.
  return status;
}

}  // namespace coco
