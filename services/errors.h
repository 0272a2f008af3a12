// Numbered error conditions and the one error handler of a program.
//
// How this works: no host operation returns an error code. A host operation
// that fails calls Fail(number), which throws HostError. The programs run
// each numbered step of their logic through Step(location, ...): a HostError
// inside the step sets the error state (number, line mark, location) and goes
// to the installed handler. The handler either ends the program (EndProgram)
// or calls ResumeFailedStep, after which Step runs the same step again from
// its start. Without a handler, or when a second error arises while the
// handler runs, the program ends with the error report:
//   a line end, "Error", the number, " at pgm-ctr:" and the location.
//
//   Fail(n, detail)        throw HostError n; detail is host wording for
//                          messages outside the numbered ones (never shown
//                          in place of the programs' own texts)
//   ErrorFromErrno(e, ...) the error number for an errno value
//   Step(location, f)      run one step; retried when the handler resumes
//   StepErrorsToCaller     while one lives, a failing step throws its
//                          HostError on to the caller instead
//   InstallErrorHandler(h) at most one per program
//   ResumeFailedStep()     only inside the handler (else error 20)
//   ErrorNumber(), ErrorLineMark(), ErrorLocation()  the error state
//   SetLineMark(m), LineMark()                       the program's line mark
//   EndProgram(status)     leave the program: every channel is closed and
//                          the terminal restored on the way out (RunProgram)
//
// Error 19: the handler returned without resuming or ending the program.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace coco {

// The error numbers that the host services raise.
enum Error : int {
  kIllegalArgument = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kOutOfTextSpace = 14,
  kTextTooLong = 15,
  kHandlerDidNotResume = 19,
  kResumeWithoutError = 20,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kInternalError = 51,
  kChannelNotOpen = 52,
  kFileNotFound = 53,
  kBadChannelMode = 54,
  kAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kNegativePosition = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kReceiveOverflow = 69,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathAccessError = 75,
  kPathNotFound = 76,
};

// A failed host operation.
class HostError : public std::exception {
 public:
  HostError(int number, std::string detail) : number_(number), detail_(std::move(detail)) {}
  int number() const { return number_; }
  // Host wording (device path, strerror) for hints; may be empty.
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return detail_.c_str(); }

 private:
  int number_;
  std::string detail_;
};

[[noreturn]] void Fail(int number, std::string detail = {});

// errno to error number. `missing_is_directory` selects 76 over 53 for
// ENOENT, when a directory of the path (not the file itself) is missing.
int ErrorFromErrno(int errno_value, bool missing_is_directory = false);

// Thrown by EndProgram; caught by RunProgram, which closes everything.
struct ProgramEnd {
  int status;
};

[[noreturn]] void EndProgram(int status = 0);

// Thrown when a program must end with the error report: no handler, an error
// inside the handler, or error 19.
struct FatalError {
  int number;
  long location;
  std::string detail = {};  // the host's words, as HostError::detail
};

using ErrorHandler = std::function<void()>;
void InstallErrorHandler(ErrorHandler handler);
[[noreturn]] void ResumeFailedStep();

// While an instance lives, a step that fails passes its HostError on to the
// caller, untouched, instead of to the handler: for steps whose failure the
// caller answers itself. Instances nest.
class StepErrorsToCaller {
 public:
  StepErrorsToCaller();
  ~StepErrorsToCaller();
  StepErrorsToCaller(const StepErrorsToCaller&) = delete;
  StepErrorsToCaller& operator=(const StepErrorsToCaller&) = delete;
};

int ErrorNumber();
int ErrorLineMark();
long ErrorLocation();
// The host wording of the failure being handled (HostError::detail), for
// hints after the numbered messages; empty when there is none.
const std::string& ErrorDetail();

void SetLineMark(int mark);
int LineMark();

// The report text for a fatal error: "Error", the number and, when location
// is not 0, " at pgm-ctr:" and the location, in number text form. The
// leading line end is the caller's.
std::string ErrorReportText(int number, long location);

namespace detail {
// Records the error and runs the handler. Returns when the handler resumed;
// throws FatalError or ProgramEnd otherwise, and the error itself while a
// StepErrorsToCaller lives.
void HandleFailure(const HostError& error, long location);
}  // namespace detail

// Runs one step of a program's logic; performs it again when the handler
// resumes after a failure. `location` is the step's fixed call-site number.
template <class StepBody>
decltype(auto) Step(long location, StepBody&& body) {
  for (;;) {
    try {
      return body();
    } catch (const HostError& error) {
      detail::HandleFailure(error, location);
    }
  }
}

// For tests: forget the handler and the error state.
void ResetErrorStateForTesting();

}  // namespace coco
